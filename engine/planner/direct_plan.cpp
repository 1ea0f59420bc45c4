// SPDX-License-Identifier: BSD-3-Clause
// The direct path's offer: masks of very few on-cells, each read straight from the source,
// weighed in loads and stores per output pixel against reading them from copied rows.
#include "planner.hpp"

namespace zrengine {

namespace {

// As measured by zrmorphop_path_choice_bench on 2048 x 2048: a vertical line of 5 and a 2 x 2
// square, which both paths serve at nearly equal counts, run faster here for every type.
constexpr double direct_single_pass_saving = 0.5;

// Each output row first finds its cells' source rows and goes through the end columns, where a
// cell falls outside, lane by lane: about this many loads of an output pixel a row, a share that
// narrow images feel. As measured by zrmorphop_path_choice_bench, square 2 on 256 x 256 runs
// 1.5 x faster on the columns path, which sets up a pair of rows at a time and keeps the border
// in its padded rows, while on 2048 x 2048 square 2 and lines of 5 stay faster here.
constexpr double row_setup_cost = 390;

bool offer_direct(const planning &ctx, path_offer *offer) {
    if (ctx.runs.cells > direct_max_cells || ctx.mask.size.width > columns_max_extent ||
        ctx.mask.size.height > columns_max_extent)
        return false;
    direct_detail d{};
    d.min_col = ctx.mask.size.width;
    for (int32_t i = 0; i < ctx.runs.count; ++i) {
        const run r = ctx.runs.at(i);
        for (int32_t c = r.col; c < r.col + r.length; ++c) {
            d.cells[d.count++] = cell_at{c, r.row};
            d.min_col = c < d.min_col ? c : d.min_col;
            d.max_col = c > d.max_col ? c : d.max_col;
        }
    }
    offer->planned.kind = path::direct;
    fit_strip(&offer->planned, 1);
    // Its loads and the store, in one pass over the strip: the columns path's second pass
    // (columns_plan.cpp) is what a mask both serve tells them apart by.
    offer->cost = double(ctx.runs.cells) * source_load_cost(ctx.element) + 1 - direct_single_pass_saving +
                  row_setup_cost / double(ctx.roi.width);
    store_head(offer->head, d);
    return true;
}

}  // namespace

const path_entry direct_entry{path::direct, "direct", weighed::against_copied_rows, offer_direct, nullptr};

}  // namespace zrengine
