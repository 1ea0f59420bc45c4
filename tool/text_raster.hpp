// SPDX-License-Identifier: BSD-3-Clause
// Text as filled rectangles, from stb's tiny quad font, for labels and for the generated test image.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct rectangle {
    int x0, y0, x1, y1;  // half-open: x0 <= x < x1, y0 <= y < y1
};

// The rectangles that draw `text` with its top-left corner at (x, y), every font unit scaled by `scale`.
std::vector<rectangle> text_rectangles(const std::string &text, int x, int y, int scale);
int text_width(const std::string &text, int scale);
int text_height(int scale);

}  // namespace tool
