// SPDX-License-Identifier: BSD-3-Clause
// The runs path's offer and plan: the doubling level, then stacked runs and the reads of every
// output row, in window-row order, as offsets from the window's first ring row.
#include <algorithm>

#include "planner.hpp"
#include "runs_stacking.hpp"

namespace zrengine {

int32_t cheapest_level(const planning &ctx, int32_t count, int32_t cap, double *cost) {
    // Counted over the runs' lengths, not over the runs, once per level.
    auto *length_count = reinterpret_cast<int32_t *>(ctx.scratch);
    for (int32_t length = 0; length <= ctx.runs.longest; ++length) length_count[length] = 0;
    for (int32_t i = 0; i < count; ++i) ++length_count[ctx.runs.at(i).length];
    double best = -1;
    int32_t level = 0;
    // A box's spec has room for two reads per run (layout.cpp): its runs read the top level.
    for (int32_t candidate = ctx.mask.box ? cap : 0; candidate <= cap; ++candidate) {
        double total = candidate * ctx.level_cost;
        for (int32_t length = 1; length <= ctx.runs.longest; ++length)
            if (length_count[length] != 0) total += double(length_count[length]) * reads_for(length, candidate);
        if (best < 0 || total < best) {
            best = total;
            level = candidate;
        }
    }
    *cost = best;
    return level;
}

namespace {

// The runs path computes output rows in pairs: its ring holds both windows.
int64_t ring_rows(const mask_runs &runs) {
    return int64_t(runs.at(runs.count - 1).row) - runs.at(0).row + 2;
}

// The offer weighs the doubling levels alone (the stacking only lowers the cost, and finding the
// stacks sorts the runs, which Init spends only on the path it takes). A box's spec has room for
// two reads per run (layout.cpp): its runs read the top level.
bool offer_runs(const planning &ctx, path_offer *offer) {
    runs_detail d{};
    d.max_level = cheapest_level(ctx, ctx.runs.count, floor_log2(ctx.runs.longest), &offer->cost);
    // Its ring of tables per window row, on top of the reads: a stack of equal rows is cheaper on
    // the separable path, which builds the row once.
    offer->cost += 1;
    offer->planned.kind = path::runs;
    fit_strip(&offer->planned, ring_rows(ctx.runs) * (d.max_level + 1));
    store_head(offer->head, d);
    return true;
}

// Every read of run r, as (window row, offset from that row's tables): tiles across, times one
// or two tiles down for a stacked run.
template <class Take>
void for_each_read(const run &r, const runs_detail &d, int64_t stride, Take take) {
    const int32_t levels = d.max_level + 1;
    const int64_t row_stride = int64_t(levels + d.stack_depth) * stride;
    const int32_t down = floor_log2(r.height);
    const int32_t tile = tile_of(r.length, down == 0 ? d.max_level : d.stack_level);
    const int64_t table = (down == 0 ? floor_log2(tile) : levels + down - 1) * stride;
    const int32_t first = r.row - d.first_row;
    const int32_t last = first + r.height - (1 << down);
    for (int32_t row = first;; row = last) {
        for (int32_t covered = tile; covered < r.length; covered += tile)
            take(row, row * row_stride + table + r.col + covered - tile);
        take(row, row * row_stride + table + r.col + r.length - tile);
        if (row == last) break;
    }
}

int32_t complete_runs(planning &ctx, plan *out, unsigned char *detail) {
    // The doubling level and the stacking chosen together: a level that lets a disk's middle rows
    // stack may beat one with fewer reads across.
    runs_detail d = load_head<runs_detail>(detail);
    const int64_t ring = ring_rows(ctx.runs);
    const int32_t cap = floor_log2(ctx.runs.longest);
    const levels_choice chosen = choose_levels(ctx, ctx.mask.box ? cap : 0, cap, ring);
    d.max_level = chosen.max_level;
    d.stack_level = chosen.stack.level;
    d.stack_depth = chosen.stack.depth;
    stack_runs(ctx, d.max_level, allowance_for(ctx, d.max_level, ring), stacking{d.stack_level, d.stack_depth, 0});
    fit_strip(out, ring * (d.max_level + 1 + d.stack_depth));

    const mask_runs &runs = ctx.runs;
    int32_t first_row = runs.at(0).row, end_row = first_row + 1;
    for (int32_t i = 0; i < runs.count; ++i) {
        first_row = std::min(first_row, runs.at(i).row);
        end_row = std::max(end_row, runs.at(i).row + runs.at(i).height);
    }
    d.first_row = first_row;
    d.span = end_row - first_row;
    // Reads counted into place by window row: first_read[row] is the index of the first read on
    // window row `row` or below (the read count for row = span). Reads never outnumber the mask's
    // cells, at most two per run of the capacity; stacking only removes reads. Their number
    // follows from each run's tiles and rows, so first_read can be placed after them at once.
    auto *reads = reinterpret_cast<int64_t *>(detail + detail_head_bytes);
    int32_t count = 0;
    for (int32_t i = 0; i < runs.count; ++i) {
        const run r = runs.at(i);
        count += r.height == 1 ? reads_for(r.length, d.max_level)
                               : reads_for(r.length, d.stack_level) * ((1 << floor_log2(r.height)) == r.height ? 1 : 2);
    }
    d.read_count = count;
    auto *first_read = reinterpret_cast<int32_t *>(reads + count);
    for (int32_t row = 0; row <= d.span; ++row) first_read[row] = 0;
    for (int32_t i = 0; i < runs.count; ++i)
        for_each_read(runs.at(i), d, out->slot_stride, [&](int32_t row, int64_t) { ++first_read[row + 1]; });
    for (int32_t row = 0; row < d.span; ++row) first_read[row + 1] += first_read[row];
    for (int32_t i = 0; i < runs.count; ++i)
        for_each_read(runs.at(i), d, out->slot_stride,
                      [&](int32_t row, int64_t offset) { reads[first_read[row]++] = offset; });
    for (int32_t row = d.span; row > 0; --row) first_read[row] = first_read[row - 1];
    first_read[0] = 0;
    store_head(detail, d);
    return detail_head_bytes + count * int32_t(sizeof(int64_t)) + (d.span + 1) * int32_t(sizeof(int32_t));
}

}  // namespace

const path_entry runs_entry{path::runs, "runs", weighed::by_tables, offer_runs, complete_runs};

}  // namespace zrengine
