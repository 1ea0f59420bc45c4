// SPDX-License-Identifier: BSD-3-Clause
// Conversions between the pixel types: values kept where they fit, or ranges mapped (--scale).
#pragma once

#include <cstdint>
#include <string>

#include "image.hpp"

namespace tool {

// The real32 values that --scale maps onto an integer type's whole range: low to its lowest value,
// high to its highest, values beyond clamped, NaN to the lowest.
struct real_range {
    double low = 0, high = 1;
};

// The finite range of a real32 image (0 to 0 when it holds no finite value) and its NaN count.
struct real_extent {
    real_range range{0, 0};
    int64_t nans = 0;
};
real_extent finite_extent(const image &img);

// Converts row y of src to type `to` at out. Without scale every value is kept as a number (real32
// rounds to the nearest integer) and the first column whose value does not fit is returned; with
// scale the ranges map onto each other: an integer type's whole range onto another's, an integer
// type's whole range onto 0 to 1 in real32, and real32's `range` onto an integer type's whole range.
// Returns -1 when every value fit.
int64_t convert_row(const image &src, int64_t y, pixel_type to, bool scale, void *out, real_range range = {});

// The whole image in another type; throws tool_error (input) naming the first pixel that does not
// fit when scale is off. The source's memory is released as soon as the copy exists.
image convert_image(image &&src, pixel_type to, bool scale, const char *hint, real_range range = {});

// One line saying what --scale maps from `from` to `to`: the two ranges, and for real32 what NaN
// becomes and how many pixels are NaN.
std::string scale_note(pixel_type from, pixel_type to, real_range range, int64_t nans);

}  // namespace tool
