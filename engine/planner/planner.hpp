// SPDX-License-Identifier: BSD-3-Clause
// The planner: what Init's planning steps share (the part of the mask it plans, its runs, the
// interface through which each path offers to serve a mask and completes its plan), and the
// planner's two calls, the buffer layout and the plan. It writes the plan record and the paths'
// detail records; it includes no kernel.
#pragma once

#include <cstdint>
#include <cstring>

#include "../path_details.hpp"
#include "../plan.hpp"
#include "../types.hpp"

namespace zrengine {

// The caller's mask: its cells (rows of size.width bytes), or a box of size with no cells.
struct mask_source {
    mask_kind kind;
    const uint8_t *cells;
    extents size;
};

// A rectangle of the caller's mask: `size` cells from `cells`, rows `stride` bytes apart; or
// every cell on (box), with no cells to read.
struct mask_view {
    const uint8_t *cells;
    int64_t stride;
    extents size;
    bool box;
    const uint8_t *row(int32_t q) const { return cells + q * stride; }
    bool on(int32_t p, int32_t q) const { return box || row(q)[p] != 0; }
};

// Whether any of `length` bytes is nonzero.
bool any_on(const uint8_t *bytes, int64_t length);

// The part of the mask within reach of an image of roi (compute_layout sizes for it).
struct mask_rect {
    int32_t col;
    int32_t row;
    extents size;
};
mask_rect reach_of(extents roi, extents mask, const anchors &at, border_modes border);

// The reach along one constant axis: of a mask's `extent` cells placed at anchors a and b on an
// image of `image` elements, those from *first, *size of them (at least 1).
void reach_along(int32_t extent, int32_t image, int32_t a, int32_t b, int32_t *first, int32_t *size);

// The box of the caller's on-cells within reach, recorded in the plan (extents, anchors, whether
// on-cells lie beyond reach).
mask_view planned_part(extents roi, const mask_source &mask, const anchors &at, border_modes border, plan *out);

// A run of on-cells in mask coordinates: `length` columns from `col` on each of `height` rows
// from `row`. Init finds the runs of single rows; the runs path may stack a run that repeats on
// consecutive rows into one.
struct run {
    int32_t row;
    int32_t col;
    int32_t length;
    int32_t height;
};

// The planned part's runs, kept in Init's scratch while it plans.
struct mask_runs {
    run *items;
    int32_t count;
    int32_t longest;
    int32_t shortest;
    int64_t cells;
    run at(int32_t i) const { return items[i]; }
};
mask_runs find_runs(const mask_view &mask, run *storage);

// A stack of equal mask rows: rows first_row .. first_row + rows - 1 hold all runs, each row
// repeating the first's `per_row` runs.
struct row_stack {
    bool is_stack;
    int32_t first_row;
    int32_t rows;
    int32_t per_row;
};
row_stack stack_of_runs(const mask_runs &runs);

struct planning {
    extents roi;
    element_type element;
    border_modes border;
    layout geometry;
    mask_view mask;
    mask_runs runs;
    row_stack stack;
    // Slot stride over strip width at the size query's strips: the cost of building one level
    // of a row, per output pixel, in the runs and separable paths' model.
    double level_cost;
    uint8_t *scratch;  // Init's scratch beyond the runs
    int64_t scratch_bytes;
    // A path the test build forces (test_switches.hpp): a path whose search is dear makes it
    // whenever it is forced, else only where the search can pay.
    bool path_forced;
    path forced;
};

// How a path's cost is weighed. The doubling-table paths count vector operations per output
// pixel; the small-mask paths count loads and stores per output pixel and are taken whenever one
// beats reading every on-cell from copied rows (the runs path without tables), the cheapest first.
enum class weighed { by_tables, against_copied_rows };

struct path_offer {
    plan planned;  // the plan with this path: kind and strips
    unsigned char head[detail_head_bytes];
    double cost;
    bool competes;  // false: the path serves the mask but leaves it to others unless forced
};

// One path: whether it serves the mask within the promised buffers (then its plan, head and
// cost), and the completion of its detail record once it is chosen (arrays after the head),
// returning the record's bytes.
struct path_entry {
    path kind;
    const char *name;
    weighed model;
    bool (*offer)(const planning &, path_offer *);
    int32_t (*complete)(planning &, plan *, unsigned char *detail);
};

// The paths, one entry each (planner/*_plan.cpp).
#define ZRENGINE_DECLARE_ENTRY(name) extern const path_entry name##_entry;
ZRENGINE_PATHS(ZRENGINE_DECLARE_ENTRY)
#undef ZRENGINE_DECLARE_ENTRY

// The doubling level up to which a path builds tables for the first `count` runs: the cheapest
// of 0 .. cap in the tables model (each level built once per source row over the padded strip,
// each read paid once per output row); its cost per output pixel in `cost`.
int32_t cheapest_level(const planning &ctx, int32_t count, int32_t cap, double *cost);

// Cost of a load straight from the source in the small-mask model: the real types convert it to
// a key (an xor and an add, about 0.4 of a load as measured by zrmorphop_path_choice_bench).
inline double source_load_cost(element_type element) { return is_real_type(element) ? 1.4 : 1; }

// Spreads a path's rows over the promised slot bytes: strips as wide as the cache budget allows
// for `slots` rows, and never narrower than the size query's.
void fit_strip(plan *p, int64_t slots);

// The buffer layout for an image of roi and a mask of these extents placed at `at`; fails when a
// buffer would not fit the 32-bit sizes of the size query (layout.cpp).
bool compute_layout(extents roi, mask_kind kind, extents mask, const anchors &at, border_modes border,
                    int element_bytes, layout *out);

// Decomposes the mask and picks the cheapest path that fits the promised buffers, writing the
// plan record and the chosen path's detail (choose_path.cpp).
void build_plan(extents roi, const mask_source &mask, const anchors &at, border_modes border, element_type element,
                const layout &geometry, plan *p, unsigned char *detail, uint8_t *scratch);

}  // namespace zrengine
