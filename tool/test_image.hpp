// SPDX-License-Identifier: BSD-3-Clause
// The image the demo works on when it is given none: shapes, strokes of text and noise.
#pragma once

#include "gray_image.hpp"

namespace tool {

// 8-bit, the same for every run (fixed seed), with details on either side of a small element's size.
gray_image make_test_image(int width = 384, int height = 256);

}  // namespace tool
