// SPDX-License-Identifier: BSD-3-Clause
// The side-by-side picture: the original and each result as labelled tiles, plus the structuring element.
#pragma once

#include <string>
#include <vector>

#include "gray_image.hpp"
#include "structuring_element.hpp"

namespace tool {

struct labelled_image {
    std::string label;
    gray_image image;  // a thumbnail
};

struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes per pixel, row-major
};

// An image reduced (box average) or enlarged (nearest) by a whole factor to a comfortable tile size,
// as 8-bit samples.
gray_image make_thumbnail(const gray_image &image);

// Thumbnails in rows of up to four under a header of title lines; the last tile draws the element
// cell by cell with its anchor in red.
rgb_picture make_contact_sheet(const std::vector<std::string> &title, const std::vector<labelled_image> &tiles,
                               const structuring_element &element);

}  // namespace tool
