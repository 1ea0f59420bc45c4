// SPDX-License-Identifier: BSD-3-Clause
// Conversions between the pixel types: values kept where they fit, or full ranges mapped (--scale).
#pragma once

#include <cstdint>

#include "image.hpp"

namespace tool {

// Converts row y of src to type `to` at out. Without scale every value is kept as a number (real32
// rounds to the nearest integer) and the first column whose value does not fit is returned; with
// scale the full ranges map onto each other: an integer type's whole range, and 0 to 1 for real32
// (values beyond clamp, NaN becomes the lowest). Returns -1 when every value fit.
int64_t convert_row(const image &src, int64_t y, pixel_type to, bool scale, void *out);

// The whole image in another type; throws tool_error (input) naming the first pixel that does not
// fit when scale is off. The source's memory is released as soon as the copy exists.
image convert_image(image &&src, pixel_type to, bool scale, const char *hint);

}  // namespace tool
