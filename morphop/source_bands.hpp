// SPDX-License-Identifier: BSD-3-Clause
// Calls whose src and dst share bytes and whose image is too large for one copy through the
// platform allocator's int length: the result is made in bands of rows, each read from a window
// of source rows saved before dst covers them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "element_limits.hpp"
#include "engine/engine.hpp"
#include "platform_stages.hpp"

namespace zrmorphop {

// The source bytes a band's window aims at: enough rows that those computed twice at the band's
// edges stay few, few enough that the window is still in cache when the operation reads it.
constexpr int64_t band_window_bytes = int64_t(4) << 20;

// Every band but the last has `rows` result rows, read from a window of up to `halo` more source
// rows on either side. One band of all the rows means one window holding the whole source.
struct band_layout {
    int64_t rows;
    int64_t halo;
};

// A mask anchored anywhere in its mask_h rows reads at most mask_h - 1 rows above and below a
// result row, so the halo holds whatever anchor the platform library takes. A band has at least
// 16 halos, so rows computed twice stay under an eighth. When the window and the kept rows
// (rows + 3 halos) would not be fewer than the image's, one band it is.
inline band_layout plan_bands(int64_t height, int64_t line_bytes, int32_t mask_h) {
    const int64_t halo = std::min<int64_t>(int64_t(mask_h) - 1, height - 1);
    const int64_t rows = std::max({band_window_bytes / line_bytes, 16 * halo, int64_t(1)});
    if (rows + 3 * halo >= height) return {height, 0};
    return {rows, halo};
}

// A block from the platform allocator when its int length holds the bytes, else from the C
// allocator; free_block takes the same byte count back.
inline uint8_t *allocate_block(uint64_t bytes) {
    if (bytes <= uint64_t(INT32_MAX)) return ippsMalloc_8u(int(bytes));
    return static_cast<uint8_t *>(std::aligned_alloc(64, (bytes + 63) & ~uint64_t(63)));
}

inline void free_block(uint8_t *block, uint64_t bytes) {
    if (bytes <= uint64_t(INT32_MAX))
        ippsFree(block);
    else
        std::free(block);
}

// Makes the window, which held source rows [held_first, held_end), hold rows [from, to): the rows
// it has move to their new place, the others are read from src, which still has them because dst
// has only covered rows that the window held.
inline void hold_rows(uint8_t *window, int64_t held_first, int64_t held_end, int64_t from, int64_t to,
                      const uint8_t *src, int64_t line_bytes) {
    int64_t have_first = std::max(from, held_first), have_end = std::min(to, held_end);
    if (have_first < have_end)
        std::memmove(window + (have_first - from) * line_bytes, window + (have_first - held_first) * line_bytes,
                     size_t((have_end - have_first) * line_bytes));
    else
        have_first = have_end = from;
    std::memcpy(window, src + from * line_bytes, size_t((have_first - from) * line_bytes));
    std::memcpy(window + (have_end - from) * line_bytes, src + have_end * line_bytes,
                size_t((to - have_end) * line_bytes));
}

// Runs the stages once for the window's extent, then for each band fills the window, runs the
// operation from it into dst's rows of the window, and puts back the finished rows of earlier
// bands that this covered. Bands go down the image when dst starts at or before src and up it
// otherwise, so that dst only ever covers source rows the window holds or no band needs again.
// Nothing is written when the block or a platform buffer cannot be had.
template <class T, operation Op>
void run_in_bands(const T *src, T *dst, zripp_size roi, const uint8_t *mask_copy, zripp_size mask_extent,
                  band_layout bands) {
    const int64_t width = roi.width, height = roi.height;
    const int64_t line_bytes = width * int64_t(sizeof(T));
    const int64_t window_rows = std::min(height, bands.rows + 2 * bands.halo);
    const int64_t kept_rows = bands.rows < height ? bands.halo : 0;
    const uint64_t block_bytes = uint64_t(window_rows + kept_rows) * uint64_t(line_bytes);
    uint8_t *block = allocate_block(block_bytes);
    if (block == nullptr) return;
    uint8_t *window = block;
    uint8_t *kept = block + window_rows * line_bytes;
    const auto *source = reinterpret_cast<const uint8_t *>(src);
    auto *target = reinterpret_cast<uint8_t *>(dst);
    const bool upward = reinterpret_cast<uintptr_t>(dst) > reinterpret_cast<uintptr_t>(src);
    const int64_t band_count = (height + bands.rows - 1) / bands.rows;

    const zripp_size window_extent{roi.width, int32_t(window_rows)};
    run_platform_stages<T>(window_extent, mask_copy, mask_extent, [&](const zripp_morph_spec *spec, uint8_t *work) {
        int64_t held_first = 0, held_end = 0;
        for (int64_t k = 0; k < band_count; ++k) {
            const int64_t first = (upward ? band_count - 1 - k : k) * bands.rows;
            const int64_t end = std::min(height, first + bands.rows);
            const int64_t from = std::max<int64_t>(0, first - bands.halo);
            const int64_t to = std::min(height, end + bands.halo);
            hold_rows(window, held_first, held_end, from, to, source, line_bytes);
            held_first = from;
            held_end = to;
            // Rows of earlier bands in the window: above the band going down, below it going up.
            const int64_t done_first = upward ? end : from, done_end = upward ? to : first;
            const size_t done_bytes = size_t((done_end - done_first) * line_bytes);
            std::memcpy(kept, target + done_first * line_bytes, done_bytes);
            run_operation<T, Op>(reinterpret_cast<const T *>(window), dst + from * width,
                                 zripp_size{roi.width, int32_t(to - from)}, spec, work);
            std::memcpy(target + done_first * line_bytes, kept, done_bytes);
            if constexpr (element_limits<T>::restores_infinities)
                zrengine::restore_infinities(dst + first * width, uint64_t(end - first) * uint64_t(width));
        }
    });
    free_block(block, block_bytes);
}

}  // namespace zrmorphop
