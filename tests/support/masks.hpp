// SPDX-License-Identifier: BSD-3-Clause
// Structuring elements for every test group: seeded masks of named shapes, random masks of a
// density, filled masks and single cells. Cell (p, q) of a mw x mh mask is at p + q * mw.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "random_engine.hpp"

namespace zrtest {

// On-cells carry assorted nonzero bytes, not only 1, since every nonzero byte selects.
inline uint8_t on_byte(random_engine &rng) {
    static const uint8_t bytes[] = {1, 1, 2, 255, 0x80, 7};
    return bytes[rng() % 6];
}

// Each cell on with the given probability; the mask may select nothing.
inline std::vector<uint8_t> random_mask(random_engine &rng, int mw, int mh, double density) {
    std::vector<uint8_t> mask(size_t(mw) * size_t(mh), 0);
    std::bernoulli_distribution on(density);
    for (uint8_t &b : mask)
        if (on(rng)) b = on_byte(rng);
    return mask;
}

inline std::vector<uint8_t> filled_mask(int mw, int mh, uint8_t byte = 1) {
    return std::vector<uint8_t>(size_t(mw) * size_t(mh), byte);
}

inline std::vector<uint8_t> single_cell_mask(int mw, int mh, int p, int q) {
    std::vector<uint8_t> mask(size_t(mw) * size_t(mh), 0);
    mask[size_t(p) + size_t(q) * size_t(mw)] = 1;
    return mask;
}

inline bool selects_any(const std::vector<uint8_t> &mask) {
    for (const uint8_t b : mask)
        if (b != 0) return true;
    return false;
}

enum class mask_shape {
    full,              // every cell on: a rectangle
    single_cell,       // one on-cell at a random position
    horizontal_line,   // one full row at a random height
    vertical_line,     // one full column at a random position
    diagonal,          // cells (k, k)
    anti_diagonal,     // cells (w - 1 - k, k)
    dotted_line,       // every third cell of a random row, column or diagonal
    frame,             // a rectangle with a hole
    band,              // identical rows with gaps, over a run of rows not touching the mask's top
    disk,              // the inscribed ellipse
    random_sparse,     // about 10% of cells
    random_dense       // about 70% of cells
};

inline const char *mask_shape_name(mask_shape shape) {
    switch (shape) {
        case mask_shape::full: return "full";
        case mask_shape::single_cell: return "single_cell";
        case mask_shape::horizontal_line: return "horizontal_line";
        case mask_shape::vertical_line: return "vertical_line";
        case mask_shape::diagonal: return "diagonal";
        case mask_shape::anti_diagonal: return "anti_diagonal";
        case mask_shape::dotted_line: return "dotted_line";
        case mask_shape::frame: return "frame";
        case mask_shape::band: return "band";
        case mask_shape::disk: return "disk";
        case mask_shape::random_sparse: return "random_sparse";
        case mask_shape::random_dense: return "random_dense";
    }
    return "unknown";
}

constexpr mask_shape all_mask_shapes[] = {
    mask_shape::full,     mask_shape::single_cell, mask_shape::horizontal_line, mask_shape::vertical_line,
    mask_shape::diagonal, mask_shape::anti_diagonal, mask_shape::dotted_line,   mask_shape::frame,
    mask_shape::band,     mask_shape::disk,        mask_shape::random_sparse,   mask_shape::random_dense};

// A mw x mh mask of the given shape. Random shapes always get one on-cell.
inline std::vector<uint8_t> make_mask(mask_shape shape, int mw, int mh, uint64_t seed) {
    random_engine rng(seed);
    std::vector<uint8_t> mask(size_t(mw) * size_t(mh), 0);
    auto on = [&](int p, int q) {
        if (p >= 0 && p < mw && q >= 0 && q < mh) mask[size_t(p) + size_t(q) * size_t(mw)] = on_byte(rng);
    };
    const int shortest = mw < mh ? mw : mh;
    switch (shape) {
        case mask_shape::full:
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p) on(p, q);
            break;
        case mask_shape::single_cell: on(int(rng() % mw), int(rng() % mh)); break;
        case mask_shape::horizontal_line: {
            const int q = int(rng() % mh);
            for (int p = 0; p < mw; ++p) on(p, q);
            break;
        }
        case mask_shape::vertical_line: {
            const int p = int(rng() % mw);
            for (int q = 0; q < mh; ++q) on(p, q);
            break;
        }
        case mask_shape::diagonal:
            for (int k = 0; k < shortest; ++k) on(k, k);
            break;
        case mask_shape::anti_diagonal:
            for (int k = 0; k < shortest; ++k) on(mw - 1 - k, k);
            break;
        case mask_shape::dotted_line: {
            const int direction = int(rng() % 3);
            const int start = int(rng() % 2);
            if (direction == 0) {
                const int q = int(rng() % mh);
                for (int p = start; p < mw; p += 3) on(p, q);
            } else if (direction == 1) {
                const int p = int(rng() % mw);
                for (int q = start; q < mh; q += 3) on(p, q);
            } else {
                for (int k = start; k < shortest; k += 3) on(k, k);
            }
            break;
        }
        case mask_shape::frame:
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p)
                    if (q == 0 || q == mh - 1 || p == 0 || p == mw - 1) on(p, q);
            break;
        case mask_shape::band: {
            const int first = mh > 2 ? 1 + int(rng() % (mh - 1)) : 0;
            const int rows = 1 + int(rng() % (mh - first));
            for (int q = first; q < first + rows; ++q)
                for (int p = 0; p < mw; ++p)
                    if (p % 4 != 2) on(p, q);
            break;
        }
        case mask_shape::disk: {
            const double rx = mw / 2.0, ry = mh / 2.0;
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p) {
                    const double dx = (p + 0.5 - rx) / rx, dy = (q + 0.5 - ry) / ry;
                    if (dx * dx + dy * dy <= 1.0) on(p, q);
                }
            break;
        }
        case mask_shape::random_sparse:
        case mask_shape::random_dense:
            mask = random_mask(rng, mw, mh, shape == mask_shape::random_sparse ? 0.1 : 0.7);
            break;
    }
    if (!selects_any(mask)) on(int(rng() % mw), int(rng() % mh));
    return mask;
}

}  // namespace zrtest
