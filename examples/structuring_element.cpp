// SPDX-License-Identifier: BSD-3-Clause
// Builds the structuring elements that the demo's --shape option names.
#include "structuring_element.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "demo_error.hpp"
#include "image_io.hpp"

namespace demo {
namespace {

std::string extent_text(const structuring_element &element) {
    char text[64];
    std::snprintf(text, sizeof text, " (%dx%d, %d cells)", element.width, element.height, element.on_cells());
    return text;
}

template <typename Predicate>
structuring_element from_predicate(int width, int height, Predicate on, const std::string &name) {
    structuring_element element;
    element.width = width;
    element.height = height;
    element.cells.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) element.cells[x + static_cast<size_t>(y) * width] = on(x, y) ? 1 : 0;
    element.description = name + extent_text(element);
    return element;
}

// Half rounds up, so a line of even length has as many cells as it is long.
int round_half_up(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// Only a line of length 2 off the axes spans less than a cell. It still has two cells, its anchor and
// the neighbour towards the eighth of a turn nearest to its angle (half a turn more is the same line).
// A rising diagonal takes a 3 x 3 box, since the anchor of a 2 x 2 box is its top left cell.
structuring_element two_cell_line(int length, double angle_degrees, double turn_degrees) {
    const int eighth = ((round_half_up(turn_degrees / 45.0) % 4) + 4) % 4;
    static const int box[4][2] = {{2, 1}, {3, 3}, {1, 2}, {2, 2}};
    static const int second_cell[4][2] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}};
    const int first = eighth == 1 ? 1 : 0;  // the anchor
    char name[64];
    std::snprintf(name, sizeof name, "line length %d at %g degrees", length, angle_degrees);
    return from_predicate(box[eighth][0], box[eighth][1], [&](int x, int y) {
        return (x == first && y == first) || (x == second_cell[eighth][0] && y == second_cell[eighth][1]);
    }, name);
}

}  // namespace

int structuring_element::on_cells() const {
    return static_cast<int>(std::count_if(cells.begin(), cells.end(), [](uint8_t cell) { return cell != 0; }));
}

structuring_element make_disk(int radius) {
    const int side = 2 * radius + 1;
    // r*r + r rounds the rim outward by half a cell, so small disks look round rather than like crosses.
    return from_predicate(side, side, [radius](int x, int y) {
        const int dx = x - radius, dy = y - radius;
        return dx * dx + dy * dy <= radius * radius + radius;
    }, "disk radius " + std::to_string(radius));
}

structuring_element make_square(int side) {
    return from_predicate(side, side, [](int, int) { return true; }, "square " + std::to_string(side));
}

structuring_element make_rectangle(int width, int height) {
    return from_predicate(width, height, [](int, int) { return true; },
                          "rectangle " + std::to_string(width) + "x" + std::to_string(height));
}

structuring_element make_diamond(int radius) {
    const int side = 2 * radius + 1;
    return from_predicate(side, side, [radius](int x, int y) { return std::abs(x - radius) + std::abs(y - radius) <= radius; },
                          "diamond radius " + std::to_string(radius));
}

structuring_element make_line(int length, double angle_degrees) {
    // Whole turns come off first (exactly), so that every finite angle gives finite coordinates.
    const double turn_degrees = std::fmod(angle_degrees, 360.0);
    const double angle = turn_degrees * std::acos(-1.0) / 180.0;
    const double half = (length - 1) / 2.0;
    // Image rows grow downwards, so a counter-clockwise angle has a negative y component.
    const int x0 = round_half_up(-half * std::cos(angle)), y0 = round_half_up(half * std::sin(angle));
    const int x1 = round_half_up(half * std::cos(angle)), y1 = round_half_up(-half * std::sin(angle));
    if (length > 1 && x0 == x1 && y0 == y1) return two_cell_line(length, angle_degrees, turn_degrees);
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    std::vector<std::pair<int, int>> points;
    for (int s = 0; s <= steps; ++s) {
        const double t = steps ? static_cast<double>(s) / steps : 0.0;
        points.emplace_back(round_half_up(x0 + t * (x1 - x0)), round_half_up(y0 + t * (y1 - y0)));
    }
    const int min_x = std::min(x0, x1), min_y = std::min(y0, y1);
    structuring_element element;
    element.width = std::abs(x1 - x0) + 1;
    element.height = std::abs(y1 - y0) + 1;
    element.cells.assign(static_cast<size_t>(element.width) * element.height, 0);
    for (auto [x, y] : points) element.cells[(x - min_x) + static_cast<size_t>(y - min_y) * element.width] = 1;
    char name[64];
    std::snprintf(name, sizeof name, "line length %d at %g degrees", length, angle_degrees);
    element.description = name + extent_text(element);
    return element;
}

structuring_element read_mask_image(const std::string &path) {
    std::vector<std::string> notes;
    const gray_image image = read_gray_image(path, notes, size_limit{1001 * 1001, 1001, "mask image "});
    structuring_element element;
    element.width = image.width;
    element.height = image.height;
    element.cells.resize(image.pixels.size());
    for (size_t k = 0; k < image.pixels.size(); ++k) element.cells[k] = 2 * image.pixels[k] >= image.full_scale();
    if (element.on_cells() == 0)
        throw io_error("mask image '" + path + "' has no pixel at or above half of full scale, so it selects nothing");
    element.description = "mask image " + path + extent_text(element);
    return element;
}

}  // namespace demo
