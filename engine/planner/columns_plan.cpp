// SPDX-License-Identifier: BSD-3-Clause
// The columns path's offer: small masks whose columns are each one vertical run, weighed in loads
// and stores per output pixel against reading every on-cell from copied rows.
#include "planner.hpp"

namespace zrengine {

namespace {

// Real elements whose longest vertical run is at least this long are converted once per source row
// into a ring of rows, not on every vertical load: on 2048 x 2048 real32, squares 6 and 7 took
// 0.87-0.90 and 0.80-0.82 of the time they take converting on load, while square 5, disks 2 and
// 3 (several shorter runs) and square 3 gained nothing or lost (square 3 1.2-1.3 x: it runs at the
// speed of memory, which the separate conversion pass serves worse).
constexpr int32_t real_run_length_to_convert_once = 6;

// Whether every column's on-cells form one vertical run; if so the detail, and the cost in the
// small-mask model: per output row, half the loads of each distinct run's pair of windows
// (converted on load for real elements, or once per row into a ring of rows) and one store, and
// one read per on-column.
bool columns_fit(const mask_view &mask, element_type element, columns_detail *d, double *cost) {
    const extents size = mask.size;
    if (size.width > columns_max_extent || size.height > columns_max_extent) return false;
    *d = columns_detail{};
    d->first_row = size.height;
    int32_t longest = 0;
    for (int32_t p = 0; p < size.width; ++p) {
        int32_t cells = 0;
        for (int32_t q = 0; q < size.height; ++q) cells += mask.on(p, q);
        longest = cells > longest ? cells : longest;
    }
    d->converted = is_real_type(element) && longest >= real_run_length_to_convert_once;
    const double load_cost = d->converted ? 1 : source_load_cost(element);
    // A converted row: one load converted and one store per pixel.
    double vertical = d->converted ? source_load_cost(element) + 1 : 0;
    for (int32_t p = 0; p < size.width; ++p) {
        int32_t first = -1, last = -1, cells = 0;
        for (int32_t q = 0; q < size.height; ++q) {
            if (!mask.on(p, q)) continue;
            if (first < 0) first = q;
            last = q;
            ++cells;
        }
        if (cells == 0) continue;
        if (cells != last - first + 1) return false;
        int32_t k = 0;
        while (k < d->run_count && (d->run_first[k] != first || d->run_length[k] != cells)) ++k;
        if (k == d->run_count) {
            d->run_first[k] = first;
            d->run_length[k] = cells;
            ++d->run_count;
            vertical += (cells + 1) / 2.0 * load_cost + 1;
        }
        d->col[d->on_columns] = p;
        d->run_of[d->on_columns++] = k;
        d->first_row = first < d->first_row ? first : d->first_row;
        d->last_row = last > d->last_row ? last : d->last_row;
    }
    if (d->run_count == 0) return false;
    *cost = vertical + d->on_columns;
    return true;
}

// Real elements pay their conversion on each of this path's loads, a number that grows with the
// stack's height, and on the separable path's once per source row; the vertical loads are shared
// by the stack row's on-columns. As measured by zrmorphop_path_choice_bench (2048 x 2048 real32):
// stacks of 8 rows, and stacks of 6 or 7 rows with few on-columns (a vertical line), are faster on
// the separable path; squares of 6 and 7 on this one.
constexpr int32_t real_stack_rows_for_separable = 8;
constexpr int32_t real_tall_stack_rows = 6;

bool leaves_stack_to_separable(const planning &ctx, const columns_detail &d) {
    if (!is_real_type(ctx.element) || !ctx.stack.is_stack) return false;
    return ctx.stack.rows >= real_stack_rows_for_separable ||
           (ctx.stack.rows >= real_tall_stack_rows && d.on_columns < ctx.stack.rows - 1);
}

// The column-value rows are a second pass over the strip, read back from the first: half a load
// per output pixel more than the loads counted, as the choice between this path and the direct
// one measures (a vertical line of 5 is faster read straight from the source).
constexpr double second_pass_cost = 0.5;

bool offer_columns(const planning &ctx, path_offer *offer) {
    columns_detail d;
    double cost = 0;
    if (!columns_fit(ctx.mask, ctx.element, &d, &cost)) return false;
    // A border row and two rows per distinct vertical run; for real elements converted once, the
    // pair's window rows.
    const int64_t slots = 1 + 2 * int64_t(d.run_count) + (d.converted ? d.last_row - d.first_row + 2 : 0);
    if (slots > ctx.geometry.slot_count) return false;
    offer->planned.kind = path::columns;
    fit_strip(&offer->planned, slots);
    offer->cost = cost + 1 + second_pass_cost;
    offer->competes = !leaves_stack_to_separable(ctx, d);
    store_head(offer->head, d);
    return true;
}

}  // namespace

const path_entry columns_entry{path::columns, "columns", weighed::against_copied_rows, offer_columns, nullptr};

}  // namespace zrengine
