// SPDX-License-Identifier: BSD-3-Clause
// The line path's offer: on-cells equally spaced along one step, doubled along it.
#include "planner.hpp"

namespace zrengine {

namespace {

// The on-cells, in row-major order, are equally spaced: cell k at (col + k step_col, row + k step_row).
bool cells_form_line(const mask_view &mask, line_detail *line) {
    int64_t cells = 0;
    int32_t first_col = 0, first_row = 0, step_col = 0, step_row = 0, prev_col = 0, prev_row = 0;
    for (int32_t q = 0; q < mask.size.height; ++q) {
        for (int32_t p = 0; p < mask.size.width; ++p) {
            if (!mask.on(p, q)) continue;
            if (cells == 0) {
                first_col = p;
                first_row = q;
            } else if (cells == 1) {
                step_col = p - prev_col;
                step_row = q - prev_row;
            } else if (p - prev_col != step_col || q - prev_row != step_row) {
                return false;
            }
            prev_col = p;
            prev_row = q;
            ++cells;
        }
    }
    if (cells < 2) return false;
    *line = line_detail{int32_t(cells), first_col, first_row, step_col, step_row, floor_log2(cells)};
    return true;
}

bool offer_line(const planning &ctx, path_offer *offer) {
    line_detail d{};
    if (ctx.runs.count < 2 || !cells_form_line(ctx.mask, &d)) return false;
    const int64_t slots = line_slots(d.cells, d.step_row, d.max_level);
    if (slots > ctx.geometry.slot_count) return false;
    offer->planned.kind = path::line;
    fit_strip(&offer->planned, slots);
    offer->cost = d.max_level * ctx.level_cost + 2;
    store_head(offer->head, d);
    return true;
}

}  // namespace

const path_entry line_entry{path::line, "line", weighed::by_tables, offer_line, nullptr};

}  // namespace zrengine
