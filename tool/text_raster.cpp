// SPDX-License-Identifier: BSD-3-Clause
// Rasterises stb_easy_font's quads; the font is drawn with axis-aligned quads, so each quad is a rectangle.
#include "text_raster.hpp"

#include <cmath>

#include <stb_easy_font.h>

namespace tool {
namespace {

struct font_vertex {
    float x, y, z;
    unsigned char colour[4];
};

// The font indexes a table by character code from ' ' to '~'; anything else (UTF-8 in a file name,
// control characters) would read outside it, so it is drawn as '?'.
std::string printable(const std::string &text) {
    std::string result = text;
    for (char &c : result)
        if (c < ' ' || c > '~') c = '?';
    return result;
}

}  // namespace

std::vector<rectangle> text_rectangles(const std::string &text, int x, int y, int scale) {
    std::string writable = printable(text);  // also a copy: the font's interface takes a non-const string
    std::vector<font_vertex> vertices(4 * 64 * (text.size() + 1));
    const int quads = stb_easy_font_print(0, 0, writable.data(), nullptr, vertices.data(),
                                          static_cast<int>(vertices.size() * sizeof(font_vertex)));
    std::vector<rectangle> rectangles;
    for (int q = 0; q < quads; ++q) {
        const font_vertex &a = vertices[4 * q], &c = vertices[4 * q + 2];
        rectangles.push_back({x + static_cast<int>(std::lround(a.x * scale)), y + static_cast<int>(std::lround(a.y * scale)),
                              x + static_cast<int>(std::lround(c.x * scale)), y + static_cast<int>(std::lround(c.y * scale))});
    }
    return rectangles;
}

int text_width(const std::string &text, int scale) {
    std::string writable = printable(text);
    return stb_easy_font_width(writable.data()) * scale;
}

// Capitals and digits span 7 units from the top; descenders reach 2 more.
int text_height(int scale) { return 9 * scale; }

}  // namespace tool
