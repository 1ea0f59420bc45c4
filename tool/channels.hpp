// SPDX-License-Identifier: BSD-3-Clause
// How every reader turns pixels of several samples into one gray sample: luma, or a chosen channel.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tool {

constexpr const char *colour_note = "colour converted to gray (0.299 R + 0.587 G + 0.114 B)";
// A YCbCr JPEG's gray is its stored Y, made from the colours before compression: it can differ by a
// few levels from the formula applied to the colours the file decodes to.
constexpr const char *jpeg_luma_note =
    "colour JPEG read as its stored luma (Y) channel: 0.299 R + 0.587 G + 0.114 B of the colours before compression";

// Colour inputs become gray by Rec. 601 luma weights, integers rounded to the nearest sample value.
template <typename T>
T luma(T r, T g, T b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    if constexpr (std::is_floating_point_v<T>) return static_cast<T>(y);
    else return static_cast<T>(y + 0.5 - (y < 0));  // half away from zero
}

// The channel a reader keeps: -1 for gray (luma of the first three of three or four channels, the
// first of one or two), or the requested one. Adds the notes the choice needs; throws tool_error
// (naming the file) when the image has no such channel.
int choose_channel(const std::string &path, int channels, int requested, std::vector<std::string> &notes);

// One row of width pixels of `channels` interleaved samples into one gray sample each.
template <typename T>
void gray_row(const T *in, int channels, int pick, int64_t width, T *out) {
    if (channels == 1) {
        std::memcpy(out, in, static_cast<size_t>(width) * sizeof(T));
    } else if (pick >= 0 || channels < 3) {
        const int c = pick >= 0 ? pick : 0;
        for (int64_t x = 0; x < width; ++x) out[x] = in[x * channels + c];
    } else {
        for (int64_t x = 0; x < width; ++x) {
            const T *p = in + x * channels;
            out[x] = luma(p[0], p[1], p[2]);
        }
    }
}

}  // namespace tool
