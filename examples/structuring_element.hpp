// SPDX-License-Identifier: BSD-3-Clause
// Flat structuring elements for the demo: disk, square, rectangle, diamond, line, or read from an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Cells at x + y * width, nonzero = on: the library's mask layout with x as the first extent.
struct structuring_element {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;
    std::string description;  // e.g. "disk radius 3 (7x7, 37 cells)"

    int on_cells() const;
    int anchor_x() const { return (width - 1) / 2; }
    int anchor_y() const { return (height - 1) / 2; }
};

structuring_element make_disk(int radius);
structuring_element make_square(int side);
structuring_element make_rectangle(int width, int height);
structuring_element make_diamond(int radius);
// A digital line of about `length` cells through the anchor, `angle_degrees` counter-clockwise from +x.
structuring_element make_line(int length, double angle_degrees);
// Pixels at or above half of full scale are on. Throws demo_error for a bad file, one larger than
// 1001 x 1001 (found before decoding it) or an empty mask.
structuring_element read_mask_image(const std::string &path);

}  // namespace demo
