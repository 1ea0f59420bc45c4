// SPDX-License-Identifier: BSD-3-Clause
// A single-channel image of 8- or 16-bit samples as the demo shows and writes it; row-major, x fastest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tool {

struct gray_image {
    int width = 0;
    int height = 0;
    int bits = 8;  // 8 or 16
    std::vector<uint16_t> pixels;  // width * height samples from 0 to full_scale()

    int full_scale() const { return bits == 16 ? 65535 : 255; }
    uint16_t &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

}  // namespace tool
