// SPDX-License-Identifier: BSD-3-Clause
// The N-D oracle: erosion and dilation of a dense array of rank 1 to 8 by brute force, cell by
// cell, from the anchor formula, with a border mode per axis unfolded step by step; and the
// engine's order of values it takes the extremes in.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "engine/types.hpp"

namespace zrtest {

// Border modes, unfolded step by step (not by the library's periodic formula).
inline int64_t unfold(zrengine::border_mode mode, int64_t i, int64_t n) {
    using zrengine::border_mode;
    if (mode == border_mode::nearest) return i < 0 ? 0 : i >= n ? n - 1 : i;
    if (mode == border_mode::mirror && n == 1) return 0;
    while (i < 0 || i >= n) {
        if (mode == border_mode::wrap) i += i < 0 ? n : -n;
        if (mode == border_mode::reflect) i = i < 0 ? -i - 1 : i >= n ? 2 * n - 1 - i : i;
        if (mode == border_mode::mirror) i = i < 0 ? -i : i >= n ? 2 * n - 2 - i : i;
    }
    return i;
}

// The operation over a window with the engine's order: -0 below +0, a NaN winning.
template <class E>
E extreme_of(zrengine::operation op, E acc, E v) {
    using zrengine::operation;
    if constexpr (std::is_floating_point_v<E>) {
        if (acc != acc) return acc;
        if (v != v) return v;
        if (acc == v) return op == operation::dilate ? (std::signbit(acc) ? v : acc) : (std::signbit(acc) ? acc : v);
    }
    return op == operation::dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
}

// Results agree: the same bits, or both NaN (which NaN of those in view is the engine's choice).
template <class E>
bool same_bits_or_both_nan(E a, E b) {
    if constexpr (std::is_floating_point_v<E>)
        if (a != a && b != b) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An N-D problem as the oracle reads it: extents, the mask's on-cells in C order (empty: every
// cell on), the operation's anchors and a border mode per axis.
struct volume_reference_case {
    int32_t rank;
    std::vector<int32_t> extent;
    std::vector<int32_t> mask_extent;
    std::vector<uint8_t> cells;
    std::vector<int32_t> anchor;
    std::vector<zrengine::border_mode> border;
};

// Output i reads mask cell p at source i + p - anchor; outside along a constant axis, the border
// value; over no cell, the lowest value (dilation) or the highest, infinities counted. src and the
// result are dense, in C order.
template <class E>
std::vector<E> volume_reference(zrengine::operation op, const volume_reference_case &c, const std::vector<E> &src,
                                E border_value) {
    const int32_t rank = c.rank;
    std::vector<std::vector<int64_t>> cells;
    std::vector<int64_t> p(size_t(rank), 0);
    int64_t mask_count = 1, count = 1;
    for (int32_t a = 0; a < rank; ++a) mask_count *= c.mask_extent[size_t(a)], count *= c.extent[size_t(a)];
    for (int64_t flat = 0; flat < mask_count; ++flat) {
        if (c.cells.empty() || c.cells[size_t(flat)] != 0) cells.push_back(p);
        for (int32_t a = rank - 1; a >= 0 && ++p[size_t(a)] == c.mask_extent[size_t(a)]; --a) p[size_t(a)] = 0;
    }
    const E identity = op == zrengine::operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
    std::vector<E> out(size_t(count), identity);
    std::vector<int64_t> i(size_t(rank), 0);
    for (int64_t flat = 0; flat < count; ++flat) {
        E acc = identity;
        for (const std::vector<int64_t> &cell : cells) {
            int64_t at = 0;
            bool outside = false;
            for (int32_t a = 0; a < rank && !outside; ++a) {
                const int64_t n = c.extent[size_t(a)];
                int64_t j = i[size_t(a)] + cell[size_t(a)] - c.anchor[size_t(a)];
                if (j < 0 || j >= n) {
                    if (c.border[size_t(a)] == zrengine::border_mode::constant) outside = true;
                    else j = unfold(c.border[size_t(a)], j, n);
                }
                at = at * n + j;
            }
            acc = extreme_of(op, acc, outside ? border_value : src[size_t(at)]);
        }
        out[size_t(flat)] = acc;
        for (int32_t a = rank - 1; a >= 0 && ++i[size_t(a)] == c.extent[size_t(a)]; --a) i[size_t(a)] = 0;
    }
    return out;
}

}  // namespace zrtest
