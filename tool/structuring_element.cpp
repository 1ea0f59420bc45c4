// SPDX-License-Identifier: BSD-3-Clause
// Builds the structuring elements that the --shape option names, 2-D and 3-D.
#include "structuring_element.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "image_files.hpp"
#include "tool_error.hpp"
#include "zrmorph.hpp"

namespace tool {
namespace {

// Builds the tail of a description, such as " (7x7, 29 cells)". It reads the extents and counts
// the cells, so callers fill both in before calling it.
std::string extent_text(const structuring_element &element) {
    char text[80];
    // A single-plane element leaves its depth out of the text.
    if (element.depth > 1)
        std::snprintf(text, sizeof text, " (%dx%dx%d, %d cells)", element.width, element.height, element.depth,
                      element.on_cells());
    else
        std::snprintf(text, sizeof text, " (%dx%d, %d cells)", element.width, element.height, element.on_cells());
    return text;
}

// A 3-D element from the library's own builders, whose C order (z, y, x) is the element's layout.
structuring_element from_footprint(const zrm::array_footprint &footprint, const std::string &shape,
                                   const std::string &name) {
    structuring_element element;
    // The footprint lists its extents slowest axis first, so index 0 is the depth and index 2 the
    // width. The cells can then be taken over without reordering.
    element.depth = static_cast<int>(footprint.extents()[0]);
    element.height = static_cast<int>(footprint.extents()[1]);
    element.width = static_cast<int>(footprint.extents()[2]);
    // Integer division puts the anchor before the middle of an even extent: a cube of side 4 is
    // anchored at 1 on each axis, which default_anchor() accepts.
    element.anchor_x = (element.width - 1) / 2;
    element.anchor_y = (element.height - 1) / 2;
    element.anchor_z = (element.depth - 1) / 2;
    element.cells = footprint.cells();
    element.shape = shape;
    element.description = name + extent_text(element);
    return element;
}

// Calls on(x, y) once per cell, row by row, with coordinates counted from the top-left corner, so
// a centred shape subtracts its own radius. Depth and anchor_z keep their defaults of 1 and 0.
template <typename Predicate>
structuring_element from_predicate(int width, int height, Predicate on, const std::string &shape,
                                   const std::string &name) {
    structuring_element element;
    element.width = width;
    element.height = height;
    element.anchor_x = (width - 1) / 2;
    element.anchor_y = (height - 1) / 2;
    element.cells.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) element.cells[x + static_cast<size_t>(y) * width] = on(x, y) ? 1 : 0;
    element.shape = shape;
    element.description = name + extent_text(element);
    return element;
}

// Integers are measured from the type's lowest value, so signed types split at the middle of their
// range. For uint8, 128 is on (256 >= 255) and 127 is off (254); for int16, 0 is on (65536 >=
// 65535) and -1 is off.
template <typename T>
bool on_at_half(T value) {
    // Floats use a fixed threshold instead of the type's range, and a NaN compares false, so it is
    // off.
    if constexpr (std::is_floating_point_v<T>) return value >= 0.5f;
    else return 2.0 * (double(value) - std::numeric_limits<T>::lowest()) >=
                double(std::numeric_limits<T>::max()) - std::numeric_limits<T>::lowest();
}

}  // namespace

int structuring_element::on_cells() const {
    return static_cast<int>(std::count_if(cells.begin(), cells.end(), [](uint8_t cell) { return cell != 0; }));
}

// The odd side makes the anchor equal the radius, so dx and dy are offsets from the anchor. Radius
// 3 gives rows of 1, 5, 5, 7, 5, 5 and 1 cells, 29 in all.
structuring_element make_disk(int radius) {
    const int side = 2 * radius + 1;
    return from_predicate(side, side, [radius](int x, int y) {
        const int dx = x - radius, dy = y - radius;
        return dx * dx + dy * dy <= radius * radius;
    }, "disk", "disk radius " + std::to_string(radius));
}

// An even side reaches one cell further right and down than left and up: side 4 has its anchor at
// (1, 1).
structuring_element make_square(int side) {
    return from_predicate(side, side, [](int, int) { return true; }, "square", "square " + std::to_string(side));
}

structuring_element make_rectangle(int width, int height) {
    return from_predicate(width, height, [](int, int) { return true; }, "rect",
                          "rectangle " + std::to_string(width) + "x" + std::to_string(height));
}

// Radius 2 gives rows of 1, 3, 5, 3 and 1 cells, 13 in all.
structuring_element make_diamond(int radius) {
    const int side = 2 * radius + 1;
    return from_predicate(side, side, [radius](int x, int y) { return std::abs(x - radius) + std::abs(y - radius) <= radius; },
                          "diamond", "diamond radius " + std::to_string(radius));
}

structuring_element make_ball(int radius) {
    return from_footprint(zrm::ball(radius), "ball", "ball radius " + std::to_string(radius));
}

structuring_element make_octahedron(int radius) {
    return from_footprint(zrm::octahedron(radius), "octahedron", "octahedron radius " + std::to_string(radius));
}

// The shape name matters beyond messages: three_d() tests it, so a cube of side 1 still counts as
// 3-D although its depth is 1.
structuring_element make_cube(int side) {
    return from_footprint(zrm::cube(side), "cube", "cube " + std::to_string(side));
}

// Needs a length of at least 1 and a finite angle. Length 5 at 30 degrees takes x from -2 to 2
// with y = 1, 1, 0, -1, -1, which gives a 5x3 element anchored at (2, 1).
structuring_element make_line(int length, double angle_degrees) {
    // Whole turns come off first (exactly), so that every finite angle gives finite coordinates.
    const double angle = std::fmod(angle_degrees, 360.0) * std::acos(-1.0) / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // Steps of one cell along the major axis give `length` distinct cells. Rows grow downwards, so a
    // counter-clockwise angle has a negative y component; rounding halves away from zero keeps the
    // line symmetric through its middle cell.
    const bool horizontal = std::abs(c) >= std::abs(s);
    // Length 4 starts at -1 and runs to 2, so step 0 is the second cell.
    const int first = -((length - 1) / 2);
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < length; ++k) {
        const int m = first + k;
        // The divisor is the larger of the two components, so it is never near zero and the minor
        // offset never exceeds the major one.
        if (horizontal) points.emplace_back(m, static_cast<int>(std::round(-m * s / c)));
        else points.emplace_back(static_cast<int>(std::round(-m * c / s)), m);
    }
    // Starting from 0 keeps the origin, which becomes the anchor, inside the bounding box.
    int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (auto [x, y] : points) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    structuring_element element;
    element.width = max_x - min_x + 1;
    element.height = max_y - min_y + 1;
    element.cells.assign(static_cast<size_t>(element.width) * element.height, 0);
    for (auto [x, y] : points) element.cells[(x - min_x) + static_cast<size_t>(y - min_y) * element.width] = 1;
    // Step 0 lies at (0, 0) and moves with the box. This can differ from the default anchor:
    // length 6 at 30 degrees spans y from -2 to 1, so anchor_y is 2 where (4 - 1) / 2 gives 1.
    element.anchor_x = -min_x;
    element.anchor_y = -min_y;
    element.shape = "line";
    char name[64];
    std::snprintf(name, sizeof name, "line length %d at %g degrees", length, angle_degrees);
    element.description = name + extent_text(element);
    return element;
}

structuring_element read_mask_image(const std::string &path) {
    read_options options;
    options.limit = size_limit{1001 * 1001, 1001, "mask image "};
    options.volume = true;  // every page of a TIFF: several make a 3-D element
    const decoded_image file = read_image(path, options);
    const image &pixels = file.pixels;
    structuring_element element;
    element.width = static_cast<int>(pixels.width);
    element.height = static_cast<int>(pixels.height);
    element.depth = static_cast<int>(pixels.depth);
    element.anchor_x = (element.width - 1) / 2;
    element.anchor_y = (element.height - 1) / 2;
    element.anchor_z = (element.depth - 1) / 2;
    element.cells.resize(pixels.pixel_count());
    // The pointer only carries the pixel type into the lambda; the values come from pixels.
    with_type(pixels.type, [&](auto *type) {
        using T = std::remove_pointer_t<decltype(type)>;
        for (size_t k = 0; k < element.cells.size(); ++k) element.cells[k] = on_at_half(pixels.pixels<T>()[k]);
        return 0;
    });
    // Must follow the thresholding. An 8-bit mask stored as 0 and 1 ends here, since 1 is far
    // below half of 255.
    if (element.on_cells() == 0)
        throw io_error("mask image '" + path + "' has no pixel at or above half of full scale, so it selects nothing");
    element.shape = "mask";
    element.description = "mask image " + path + extent_text(element);
    return element;
}

}  // namespace tool
