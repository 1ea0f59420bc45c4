// SPDX-License-Identifier: BSD-3-Clause
// The runs path's stacking: a run whose columns are on over a stack of rows stands for every run
// of the same columns in the stack (a disk's middle rows, for one), read from one level's tables
// doubled down the rows: its tiles across and at most 2 down instead of its tiles on every row.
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
// 2^20: stacking is only offered to masks of at most stack_max_extent rows and columns. The top
// bit of a stack's first key marks the stack taken.
static_assert(stack_max_extent < 1024 && int64_t(stack_max_extent) * stack_max_extent < (1 << 20),
              "run keys hold a mask's columns, rows and runs");
constexpr uint64_t taken_bit = uint64_t(1) << 63;
uint64_t key_of(const run &r, int32_t index) {
    return ((uint64_t(r.col) << 20 | uint64_t(r.length) << 10 | uint64_t(r.row)) << 20) | uint64_t(index);
}
int32_t run_of(uint64_t key) { return int32_t(key & 0xfffff); }

// The stacks and sort keys in Init's scratch.
struct stacks_view {
    run_stack *stacks;
    uint64_t *keys;
    int32_t candidates;
};

// Runs of the same columns share their stack when they lie in it, so each stack is found once by
// walking the mask's rows and its runs are counted along the sorted keys. Only runs whose
// columns are on in a neighbouring row have a stack of more than their own row, and only those
// are sorted.
stacks_view find_stacks(const planning &ctx) {
    const mask_view &mask = ctx.mask;
    const mask_runs &runs = ctx.runs;
    stacks_view v{reinterpret_cast<run_stack *>(ctx.scratch),
                  reinterpret_cast<uint64_t *>(ctx.scratch + int64_t(runs.count) * int64_t(sizeof(run_stack))), 0};
    for (int32_t i = 0; i < runs.count; ++i) {
        const run r = runs.at(i);
        v.stacks[i] = run_stack{r.row, 1, 0, 1};
        if (row_covers(mask, r.row - 1, r.col, r.length) || row_covers(mask, r.row + 1, r.col, r.length))
            v.keys[v.candidates++] = key_of(r, i);
    }
    std::sort(v.keys, v.keys + v.candidates);
    for (int32_t k = 0; k < v.candidates;) {
        const run r = runs.at(run_of(v.keys[k]));
        int32_t top = 0, bottom = 0;
        stack_of(mask, r, &top, &bottom);
        int32_t end = k + 1;
        for (; end < v.candidates; ++end) {
            const run next = runs.at(run_of(v.keys[end]));
            if (next.col != r.col || next.length != r.length || next.row > bottom) break;
        }
        for (int32_t m = k; m < end; ++m) v.stacks[run_of(v.keys[m])] = run_stack{top, bottom - top + 1, k, end - k};
        k = end;
    }
    return v;
}

// Reads of a stacked run: its tiles at the stacked level, once or twice down.
int32_t stacked_reads(int32_t length, int32_t height, int32_t level) {
    return reads_for(length, level) * ((1 << floor_log2(height)) == height ? 1 : 2);
}

// Marks the stacks taken at `level` where the reads saved outweigh the doubled tables to build
// (a level's cost each per output row). Two greedy passes, because a doubling built for one stack
// makes others cheaper. Returns what the taken stacks save per output pixel, their tables'
// cost deducted, against reading every run on its own row.
double take_stacks(const planning &ctx, const stacks_view &v, int32_t max_level, int32_t level, int32_t allowance,
                   int32_t *depth_out) {
    const mask_runs &runs = ctx.runs;
    for (int32_t k = 0; k < v.candidates; ++k) v.keys[k] &= ~taken_bit;
    int32_t depth = 0;
    double saved = 0;
    for (int pass = 0; pass < 2 && allowance > 0; ++pass)
        for (int32_t k = 0; k < v.candidates; ++k) {
            const run_stack &stack = v.stacks[run_of(v.keys[k])];
            if (stack.first != k || (v.keys[k] & taken_bit) || stack.height < 2) continue;
            const run r = runs.at(run_of(v.keys[k]));
            const int32_t down = floor_log2(stack.height);
            if (down > allowance || floor_log2(r.length) < level) continue;
            const double reads_saved =
                double(stack.count) * reads_for(r.length, max_level) - stacked_reads(r.length, stack.height, level);
            if (reads_saved - (down > depth ? down - depth : 0) * ctx.level_cost <= 0) continue;
            v.keys[k] |= taken_bit;
            saved += reads_saved;
            depth = std::max(depth, down);
        }
    *depth_out = depth;
    return saved - depth * ctx.level_cost;
}

}  // namespace

levels_choice choose_levels(const planning &ctx, int32_t first, int32_t cap, int64_t ring_rows) {
    // Without stacking, per doubling level, counted over the runs' lengths (in Init's scratch,
    // before the stacks take it).
    double plain[32];
    auto *length_count = reinterpret_cast<int32_t *>(ctx.scratch);
    for (int32_t length = 0; length <= ctx.runs.longest; ++length) length_count[length] = 0;
    for (int32_t i = 0; i < ctx.runs.count; ++i) ++length_count[ctx.runs.at(i).length];
    levels_choice best{first, stacking{0, 0, -1}};
    for (int32_t max_level = first; max_level <= cap; ++max_level) {
        plain[max_level] = max_level * ctx.level_cost;
        for (int32_t length = 1; length <= ctx.runs.longest; ++length)
            if (length_count[length] != 0) plain[max_level] += double(length_count[length]) * reads_for(length, max_level);
        if (best.stack.cost < 0 || plain[max_level] < best.stack.cost) best = levels_choice{max_level, stacking{0, 0, plain[max_level]}};
    }
    if (ctx.geometry.stack_allowance <= 0 || ctx.runs.count < 2) return best;
    // Stacks are found once, then weighed for doubling levels within one of the cheapest without
    // them, and for stacked levels down to two below the doubling level: a stack read further down
    // takes more tiles across than the rows it stands for save.
    const stacks_view v = find_stacks(ctx);
    const int32_t last = std::min(cap, best.max_level + 1);
    for (int32_t max_level = std::max(first, best.max_level - 1); max_level <= last; ++max_level) {
        const int32_t allowance = allowance_for(ctx, max_level, ring_rows);
        if (allowance <= 0) continue;
        for (int32_t level = std::max(0, max_level - 2); level <= max_level; ++level) {
            int32_t depth = 0;
            const double cost = plain[max_level] - take_stacks(ctx, v, max_level, level, allowance, &depth);
            if (cost < best.stack.cost) best = levels_choice{max_level, stacking{level, depth, cost}};
        }
    }
    return best;
}

int32_t allowance_for(const planning &ctx, int32_t max_level, int64_t ring_rows) {
    return int32_t(std::min<int64_t>(ctx.geometry.stack_allowance, ctx.geometry.slot_count / ring_rows - (max_level + 1)));
}

void stack_runs(planning &ctx, int32_t max_level, int32_t allowance, const stacking &chosen) {
    mask_runs &runs = ctx.runs;
    if (chosen.depth == 0) return;
    const stacks_view v = find_stacks(ctx);
    int32_t depth = 0;
    take_stacks(ctx, v, max_level, chosen.level, allowance, &depth);
    // A taken stack's first run stands for it; its other runs are dropped, the rest keep their order.
    for (int32_t k = 0; k < v.candidates; ++k) {
        const int32_t i = run_of(v.keys[k]);
        const run_stack stack = v.stacks[i];
        if (stack.height < 2 || !(v.keys[stack.first] & taken_bit)) continue;
        runs.items[i] = stack.first == k ? run{stack.top, runs.at(i).col, runs.at(i).length, stack.height}
                                         : run{0, 0, 0, 0};
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < runs.count; ++i)
        if (runs.at(i).height != 0) runs.items[kept++] = runs.at(i);
    runs.count = kept;
}

}  // namespace zrengine
