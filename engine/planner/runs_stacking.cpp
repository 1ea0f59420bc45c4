// SPDX-License-Identifier: BSD-3-Clause
// The runs path's stacking: a run whose columns are on over a stack of rows stands for every run
// of the same columns in the stack (a disk's middle rows, for one), read from one level's tables
// doubled down the rows: 2 reads across and at most 2 down instead of 2 per row.
#include "runs_stacking.hpp"

#include <algorithm>

namespace zrengine {

namespace {

// Whether mask row q is on over `length` columns from `col`.
bool row_covers(const mask_view &mask, int32_t q, int32_t col, int32_t length) {
    if (q < 0 || q >= mask.size.height) return false;
    return mask.box || std::memchr(mask.row(q) + col, 0, size_t(length)) == nullptr;
}

// The rows around r's that are on over r's columns: the rows a stack of r would cover.
void stack_of(const mask_view &mask, const run &r, int32_t *top, int32_t *bottom) {
    *top = *bottom = r.row;
    while (row_covers(mask, *top - 1, r.col, r.length)) --*top;
    while (row_covers(mask, *bottom + 1, r.col, r.length)) ++*bottom;
}

// Per run, the rows a stack of it would cover and the runs of the same columns inside it
// (itself included): `count` of them, from position `first` of the runs sorted by column,
// length and row.
struct run_stack {
    int32_t top;
    int32_t height;
    int32_t first;
    int32_t count;
};

// Sort keys of column, length, row and run index, each field below 2^10 and the index below
// 2^20: stacking is only offered to masks of at most stack_max_extent rows and columns.
static_assert(stack_max_extent < 1024 && int64_t(stack_max_extent) * stack_max_extent < (1 << 20),
              "run keys hold a mask's columns, rows and runs");
uint64_t key_of(const run &r, int32_t index) {
    return ((uint64_t(r.col) << 20 | uint64_t(r.length) << 10 | uint64_t(r.row)) << 20) | uint64_t(index);
}
int32_t run_of(uint64_t key) { return int32_t(key & 0xfffff); }

// Runs of the same columns share their stack when they lie in it, so each stack is found once by
// walking the mask's rows and its runs are counted along the sorted keys. Only runs whose
// columns are on in a neighbouring row have a stack of more than their own row, and only those
// are sorted. Returns the number of keys.
int32_t find_stacks(const mask_view &mask, const mask_runs &runs, uint64_t *keys, run_stack *stacks) {
    int32_t candidates = 0;
    for (int32_t i = 0; i < runs.count; ++i) {
        const run r = runs.at(i);
        stacks[i] = run_stack{r.row, 1, 0, 1};
        if (row_covers(mask, r.row - 1, r.col, r.length) || row_covers(mask, r.row + 1, r.col, r.length))
            keys[candidates++] = key_of(r, i);
    }
    std::sort(keys, keys + candidates);
    for (int32_t k = 0; k < candidates;) {
        const run r = runs.at(run_of(keys[k]));
        int32_t top = 0, bottom = 0;
        stack_of(mask, r, &top, &bottom);
        int32_t end = k + 1;
        for (; end < candidates; ++end) {
            const run next = runs.at(run_of(keys[end]));
            if (next.col != r.col || next.length != r.length || next.row > bottom) break;
        }
        for (int32_t m = k; m < end; ++m) stacks[run_of(keys[m])] = run_stack{top, bottom - top + 1, k, end - k};
        k = end;
    }
    return candidates;
}

}  // namespace

// Taken where the reads saved outweigh the doubled tables to build (a level's cost each per
// output row). Two greedy passes, because a doubling built for one run makes stacking others
// cheaper. A stack's runs are stacked all or none, so a run still single after the first pass
// has all of its stack's runs single too. Absorbed runs are dropped; the rest keep their order.
void stack_runs(planning &ctx, int32_t max_level, int32_t allowance, int32_t *stack_level, int32_t *stack_depth) {
    *stack_level = 0;
    *stack_depth = 0;
    mask_runs &runs = ctx.runs;
    if (allowance <= 0 || runs.count < 2) return;
    auto *stacks = reinterpret_cast<run_stack *>(ctx.scratch);
    auto *keys = reinterpret_cast<uint64_t *>(ctx.scratch + int64_t(runs.count) * int64_t(sizeof(run_stack)));
    find_stacks(ctx.mask, runs, keys, stacks);

    int32_t level = -1, depth = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < runs.count; ++i) {
            const run r = runs.at(i);
            const run_stack &stack = stacks[i];
            if (r.height != 1 || stack.height < 2) continue;
            const int32_t down = floor_log2(stack.height);
            const int32_t across = floor_log2(tile_of(r.length, max_level));
            if (down > allowance || (level >= 0 && across != level)) continue;
            const int32_t reads = reads_for(r.length, max_level);
            const double saving = double(stack.count - ((1 << down) == stack.height ? 1 : 2)) * reads -
                                  (down > depth ? down - depth : 0) * ctx.level_cost;
            if (saving <= 0) continue;
            for (int32_t m = stack.first; m < stack.first + stack.count; ++m) runs.items[run_of(keys[m])].height = 0;
            runs.items[i] = run{stack.top, r.col, r.length, stack.height};
            level = across;
            depth = std::max(depth, down);
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < runs.count; ++i)
        if (runs.at(i).height != 0) runs.items[kept++] = runs.at(i);
    runs.count = kept;
    *stack_level = level < 0 ? 0 : level;
    *stack_depth = depth;
}

}  // namespace zrengine
