// SPDX-License-Identifier: BSD-3-Clause
// The side-by-side picture: the original and each result as labelled tiles, plus the structuring element.
#pragma once

#include <string>
#include <vector>

#include "gray_image.hpp"
#include "structuring_element.hpp"

namespace demo {

struct labelled_image {
    std::string label;
    gray_image image;
};

struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes per pixel, row-major
};

// Tiles in rows of up to four, each scaled to a comfortable size, under a header of title lines; the
// last tile draws the element cell by cell with its anchor in red.
rgb_picture make_contact_sheet(const std::vector<std::string> &title, const std::vector<labelled_image> &tiles,
                               const structuring_element &element);

}  // namespace demo
