// SPDX-License-Identifier: BSD-3-Clause
// Flat structuring elements: disk, square, rectangle, diamond, line, ball, cube, octahedron, or read
// from an image or a stack of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Cells at x + y * width + z * width * height, nonzero = on: the library's 2-D mask layout with x as
// the first extent, and for depth > 1 the C order (z, y, x) of its array masks.
struct structuring_element {
    int width = 0;
    int height = 0;
    int depth = 1;  // planes; above 1 the element is 3-D and the input is read as a volume
    std::vector<uint8_t> cells;
    int anchor_x = 0, anchor_y = 0, anchor_z = 0;  // the cell the element is centred on
    std::string shape;        // "disk", "square", "rect", "diamond", "line", "ball", "cube", "octahedron" or "mask"
    std::string description;  // e.g. "disk radius 3 (7x7, 29 cells)", "ball radius 2 (5x5x5, 33 cells)"

    int on_cells() const;
    bool three_d() const { return depth > 1 || shape == "ball" || shape == "cube" || shape == "octahedron"; }
    // Whether the anchor is the library's default, (extent - 1) / 2 on every axis.
    bool default_anchor() const {
        return anchor_x == (width - 1) / 2 && anchor_y == (height - 1) / 2 && anchor_z == (depth - 1) / 2;
    }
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
// scikit-image's 3-D definitions, cells (x, y, z) relative to the centre: ball r: x^2 + y^2 + z^2 <= r^2
// (ball 1 is the 7 cells of a 3-D cross); octahedron r: |x| + |y| + |z| <= r; cube n: n x n x n.
structuring_element make_ball(int radius);
structuring_element make_octahedron(int radius);
structuring_element make_cube(int side);
// Pixels at or above half of the type's full range are on (real32: 0.5); a TIFF of several pages is a
// 3-D element, a page per plane. Throws tool_error for a bad file, one larger than 1001 x 1001 (x 1001)
// or of more than 1001 x 1001 cells in all (found before decoding it), or an empty mask.
structuring_element read_mask_image(const std::string &path);

}  // namespace tool
