// SPDX-License-Identifier: BSD-3-Clause
// Flat structuring elements: disk, square, rectangle, diamond, line, or read from an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Cells at x + y * width, nonzero = on: the library's mask layout with x as the first extent.
struct structuring_element {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;
    int anchor_x = 0, anchor_y = 0;  // the cell the element is centred on
    std::string shape;               // "disk", "square", "rect", "diamond", "line" or "mask"
    std::string description;         // e.g. "disk radius 3 (7x7, 29 cells)"

    int on_cells() const;
    // Whether the anchor is the library's default, ((width - 1) / 2, (height - 1) / 2).
    bool default_anchor() const { return anchor_x == (width - 1) / 2 && anchor_y == (height - 1) / 2; }
};

// scikit-image's definitions, with cells (x, y) relative to the centre:
// disk r: x^2 + y^2 <= r^2 (29 cells for r = 3); diamond r: |x| + |y| <= r; square n: n x n;
// rectangle w x h: w wide, h tall, anchored at ((w - 1) / 2, (h - 1) / 2).
structuring_element make_disk(int radius);
structuring_element make_square(int side);
structuring_element make_rectangle(int width, int height);
structuring_element make_diamond(int radius);
// Exactly `length` cells, one per column (or per row, for lines nearer vertical than horizontal),
// along the angle counter-clockwise from +x, each the cell nearest to the line; the anchor is the
// middle cell (for an even length, the one before the middle).
structuring_element make_line(int length, double angle_degrees);
// Pixels at or above half of the type's full range are on (real32: 0.5). Throws tool_error for a bad
// file, one larger than 1001 x 1001 (found before decoding it) or an empty mask.
structuring_element read_mask_image(const std::string &path);

}  // namespace tool
