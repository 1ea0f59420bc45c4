// SPDX-License-Identifier: BSD-3-Clause
// The part of a mask that Init plans: the reach of the image, the box of the on-cells within it,
// and its runs and their stack of equal rows.
#include <algorithm>

#include "planner.hpp"

namespace zrengine {

// Eight bytes at a time.
bool any_on(const uint8_t *bytes, int64_t length) {
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word != 0) return true;
    }
    for (; i < length; ++i)
        if (bytes[i] != 0) return true;
    return false;
}

// Along an axis of the constant border, a cell farther from the anchor than the image reaches
// reads the border for every output pixel: for anchor column a only the columns p with
// |p - a| < image width matter, likewise rows; along the other axes every cell reads a pixel.
// Init does not know which operation follows, and the anchors may differ (for even extents,
// (w - 1) / 2 for erosion and w / 2 for dilation), so the reach holds the cells within reach of
// either anchor. It is never empty: with both anchors beyond the mask, one cell at its edge
// stands for the box of nothing.
void reach_along(int32_t extent, int32_t image, int32_t a, int32_t b, int32_t *first, int32_t *size) {
    const int64_t low = std::max<int64_t>(0, int64_t(std::min(a, b)) - (int64_t(image) - 1));
    const int64_t high = std::min<int64_t>(int64_t(extent) - 1, int64_t(std::max(a, b)) + (int64_t(image) - 1));
    *first = int32_t(std::min<int64_t>(low, int64_t(extent) - 1));
    *size = int32_t(std::max<int64_t>(high - low + 1, 1));
}

mask_rect reach_of(extents roi, extents mask, const anchors &at, border_modes border) {
    mask_rect reach{0, 0, mask};
    if (border.col == border_mode::constant)
        reach_along(mask.width, roi.width, at.erode.col, at.dilate.col, &reach.col, &reach.size.width);
    if (border.row == border_mode::constant)
        reach_along(mask.height, roi.height, at.erode.row, at.dilate.row, &reach.row, &reach.size.height);
    return reach;
}

namespace {

// The anchors in the coordinates of the planned box at (left, top).
void place_anchors(const anchors &at, int64_t left, int64_t top, plan *out) {
    out->erode_anchor = box_anchor{int64_t(at.erode.col) - left, int64_t(at.erode.row) - top};
    out->dilate_anchor = box_anchor{int64_t(at.dilate.col) - left, int64_t(at.dilate.row) - top};
}

// A box is on over its whole reach, and beyond it wherever the reach is smaller.
mask_view planned_box(const mask_rect &reach, extents mask_size, const anchors &at, plan *out) {
    out->mask = reach.size;
    place_anchors(at, reach.col, reach.row, out);
    out->beyond_reach = reach.size.width != mask_size.width || reach.size.height != mask_size.height;
    return mask_view{nullptr, 0, reach.size, true};
}

}  // namespace

mask_view planned_part(extents roi, const mask_source &source, const anchors &at, border_modes border, plan *out) {
    const extents mask_size = source.size;
    const mask_rect reach = reach_of(roi, mask_size, at, border);
    if (source.kind == mask_kind::box) return planned_box(reach, mask_size, at, out);
    const uint8_t *const mask = source.cells;
    const int64_t width = mask_size.width;
    const uint8_t *const first_row = mask + int64_t(reach.row) * width;
    bool beyond = any_on(mask, int64_t(reach.row) * width) ||
                  any_on(first_row + int64_t(reach.size.height) * width,
                         (int64_t(mask_size.height) - reach.row - reach.size.height) * width);
    int32_t col0 = reach.size.width, col1 = -1, row0 = reach.size.height, row1 = -1;
    for (int32_t q = 0; q < reach.size.height; ++q) {
        const uint8_t *row = first_row + int64_t(q) * width;
        beyond = beyond || any_on(row, reach.col) ||
                 any_on(row + reach.col + reach.size.width, width - reach.col - reach.size.width);
        row += reach.col;
        if (!any_on(row, reach.size.width)) continue;
        int32_t first = 0, last = reach.size.width - 1;
        while (row[first] == 0) ++first;
        while (row[last] == 0) --last;
        col0 = std::min(col0, first);
        col1 = std::max(col1, last);
        row0 = std::min(row0, q);
        row1 = q;
    }
    if (col1 < 0) col0 = col1 = row0 = row1 = 0;  // no on-cell within reach: an empty 1 x 1 box
    const int32_t left = reach.col + col0, top = reach.row + row0;
    out->mask = extents{col1 - col0 + 1, row1 - row0 + 1};
    place_anchors(at, left, top, out);
    out->beyond_reach = beyond;
    return mask_view{first_row + int64_t(row0) * width + reach.col + col0, width, out->mask, false};
}

mask_runs find_runs(const mask_view &mask, run *storage) {
    mask_runs runs{storage, 0, 0, 0, 0};
    if (mask.box) {
        // One run over every row.
        for (int32_t q = 0; q < mask.size.height; ++q) storage[q] = run{q, 0, mask.size.width, 1};
        return mask_runs{storage, mask.size.height, mask.size.width, mask.size.width,
                         int64_t(mask.size.width) * mask.size.height};
    }
    for (int32_t q = 0; q < mask.size.height; ++q) {
        const uint8_t *row = mask.row(q);
        for (int32_t p = 0; p < mask.size.width;) {
            if (row[p] == 0) {
                ++p;
                continue;
            }
            int32_t end = p;
            while (end < mask.size.width && row[end] != 0) ++end;
            storage[runs.count++] = run{q, p, end - p, 1};
            runs.longest = std::max(runs.longest, end - p);
            runs.shortest = runs.count == 1 ? end - p : std::min(runs.shortest, end - p);
            runs.cells += end - p;
            p = end;
        }
    }
    return runs;
}

row_stack stack_of_runs(const mask_runs &runs) {
    row_stack stack{false, 0, 0, 0};
    if (runs.count == 0) return stack;
    const run first = runs.at(0);
    int32_t per_row = 0;
    while (per_row < runs.count && runs.at(per_row).row == first.row) ++per_row;
    if (runs.count % per_row != 0) return stack;
    for (int32_t i = per_row; i < runs.count; ++i) {
        const run r = runs.at(i), above = runs.at(i - per_row);
        if (r.row != above.row + 1 || r.col != above.col || r.length != above.length) return stack;
    }
    return row_stack{true, first.row, runs.count / per_row, per_row};
}

}  // namespace zrengine
