// SPDX-License-Identifier: BSD-3-Clause
// The oracle every test group compares the libraries with: erosion and dilation by brute force,
// written straight from the anchor formulas, for the platform library's operations (its anchors,
// the caller's border value, line steps) and for the entry points (reflected dilation, the
// identity as border, infinities restored).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "elements.hpp"

namespace zrtest {

// The per-type extremes, written out independently of the library's own accessors.
template <class T>
struct extremes {
    static constexpr T lowest = std::numeric_limits<T>::lowest();
    static constexpr T highest = std::numeric_limits<T>::max();
    static constexpr T lowest_finite = std::numeric_limits<T>::lowest();
    static constexpr T highest_finite = std::numeric_limits<T>::max();
};
template <>
struct extremes<float> {
    static constexpr float lowest = -std::numeric_limits<float>::infinity();
    static constexpr float highest = std::numeric_limits<float>::infinity();
    static constexpr float lowest_finite = -3.4028235e38f;
    static constexpr float highest_finite = 3.4028235e38f;
};

namespace detail {

struct offset {
    int dx, dy;
};

// a above b in the operations' order, where -0 lies below +0; false when either is NaN, whose
// rule the caller applies.
template <class T>
bool above(T a, T b) {
    if constexpr (std::is_floating_point_v<T>)
        return (int(a > b) | (int(a == b) & int(!std::signbit(a)) & int(std::signbit(b)))) != 0;
    else
        return a > b;
}

// Takes v into a pixel's running maximum (dilation) or minimum (erosion), noting a NaN.
template <operation Op, class T>
void take(T &result, uint8_t &saw_nan, T v) {
    if constexpr (std::is_floating_point_v<T>) saw_nan |= uint8_t(v != v);
    result = (Op == operation::dilate ? above(v, result) : above(result, v)) ? v : result;
}

// The same over `count` pixels, from `in` or from the one value v; the arrays do not overlap.
// These loops carry the oracle's work: they are left out of the undefined-behaviour checks of a
// sanitized build, which would keep them from vectorising; they index only within the ranges
// their callers give.
template <operation Op, class T>
__attribute__((no_sanitize("undefined"))) void take_values(T *__restrict result, uint8_t *__restrict saw_nan, const T *__restrict in, int count) {
    for (int i = 0; i < count; ++i) take<Op>(result[i], saw_nan[i], in[i]);
}

template <operation Op, class T>
__attribute__((no_sanitize("undefined"))) void take_value(T *__restrict result, uint8_t *__restrict saw_nan, T v, int count) {
    for (int i = 0; i < count; ++i) take<Op>(result[i], saw_nan[i], v);
}

// result(i, j) = the operation over the offsets of src(i + dx, j + dy), positions outside the
// w x h image reading as border; over no offset it is the lowest value (dilation) or the highest,
// infinities counted; a NaN in view gives NaN. src lines are `line` elements apart; the result
// is dense. Offsets are visited one at a time over whole rows, which keeps large cases quick.
template <operation Op, class T>
std::vector<T> extremum_over(const T *src, ptrdiff_t line, int w, int h, const std::vector<offset> &offsets,
                             T border) {
    const T empty = Op == operation::dilate ? extremes<T>::lowest : extremes<T>::highest;
    std::vector<T> result(size_t(w) * size_t(h), empty);
    // Only real32 sees NaN; for the integer types the flags stay unread.
    std::vector<uint8_t> saw_nan(std::is_floating_point_v<T> ? result.size() : size_t(w), 0);
    for (const offset o : offsets) {
        for (int j = 0; j < h; ++j) {
            T *row = result.data() + size_t(j) * size_t(w);
            uint8_t *nan_row = saw_nan.data() + (std::is_floating_point_v<T> ? size_t(j) * size_t(w) : 0);
            const int y = j + o.dy;
            if (y < 0 || y >= h) {
                take_value<Op>(row, nan_row, border, w);
                continue;
            }
            // Pixels i whose position i + dx lies inside the image: first <= i < last.
            const int first = o.dx >= 0 ? 0 : -o.dx < w ? -o.dx : w;
            const int last = o.dx <= 0 ? w : o.dx < w ? w - o.dx : 0;
            if (first >= last) {
                take_value<Op>(row, nan_row, border, w);
                continue;
            }
            take_value<Op>(row, nan_row, border, first);
            take_values<Op>(row + first, nan_row + first, src + (ptrdiff_t(y) * line + o.dx + first), last - first);
            take_value<Op>(row + last, nan_row + last, border, w - last);
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        for (size_t k = 0; k < result.size(); ++k)
            if (saw_nan[k]) result[k] = std::numeric_limits<T>::quiet_NaN();
    }
    return result;
}

template <class T>
std::vector<T> extremum_over(operation op, const T *src, ptrdiff_t line, int w, int h,
                             const std::vector<offset> &offsets, T border) {
    return op == operation::dilate ? extremum_over<operation::dilate>(src, line, w, h, offsets, border)
                                   : extremum_over<operation::erode>(src, line, w, h, offsets, border);
}

}  // namespace detail

// The platform library's operations on the mask they are given: no reflection, erosion anchored
// at cell ((mw - 1) / 2, (mh - 1) / 2), dilation at (mw / 2, mh / 2), outside positions reading as
// the caller's border value, no infinities restored. With the on-cells (p, q):
//   erode(f)(i, j)  = min of f(i + p - (mw - 1) / 2, j + q - (mh - 1) / 2)
//   dilate(f)(i, j) = max of f(i + p - mw / 2, j + q - mh / 2)
// src lines are `line` elements apart; the result is a dense w x h image.
template <class T>
std::vector<T> platform_reference(operation op, const T *src, ptrdiff_t line, int w, int h, const uint8_t *mask,
                                  int mw, int mh, T border) {
    const int ax = op == operation::dilate ? mw / 2 : (mw - 1) / 2;
    const int ay = op == operation::dilate ? mh / 2 : (mh - 1) / 2;
    std::vector<detail::offset> offsets;
    for (int q = 0; q < mh; ++q)
        for (int p = 0; p < mw; ++p)
            if (mask[size_t(p) + size_t(q) * size_t(mw)] != 0) offsets.push_back(detail::offset{p - ax, q - ay});
    return detail::extremum_over(op, src, line, w, h, offsets, border);
}

// The entry points. With cx = (mw - 1) / 2, cy = (mh - 1) / 2 and the on-cells (p, q):
//   erode(f)(i, j)  = min of f(i + p - cx, j + q - cy)
//   dilate(f)(i, j) = max of f(i - p + cx, j - q + cy)
// Outside positions read as the lowest finite value (dilation) or the highest (erosion); a mask
// with no on-cell gives the lowest value with infinities (dilation) or the highest (erosion).
// For real32 a NaN at any selected position gives NaN, and +-3.4028235e38 become +-infinity.
// src and the result hold w x h elements, element (i, j) at i + j * w.
template <class T>
std::vector<T> entry_point_reference(operation op, const T *src, int w, int h, const uint8_t *mask, int mw, int mh) {
    const int cx = (mw - 1) / 2;
    const int cy = (mh - 1) / 2;
    std::vector<detail::offset> offsets;
    for (int q = 0; q < mh; ++q)
        for (int p = 0; p < mw; ++p)
            if (mask[size_t(p) + size_t(q) * size_t(mw)] != 0)
                offsets.push_back(op == operation::dilate ? detail::offset{cx - p, cy - q} : detail::offset{p - cx, q - cy});
    const T border = op == operation::dilate ? extremes<T>::lowest_finite : extremes<T>::highest_finite;
    std::vector<T> result = detail::extremum_over(op, src, w, w, h, offsets, border);
    if constexpr (std::is_floating_point_v<T>) {
        for (T &v : result) {
            if (v == extremes<T>::highest_finite) v = extremes<T>::highest;
            if (v == extremes<T>::lowest_finite) v = extremes<T>::lowest;
        }
    }
    return result;
}

template <class T>
std::vector<T> entry_point_reference(operation op, const std::vector<T> &src, int w, int h,
                                     const std::vector<uint8_t> &mask, int mw, int mh) {
    return entry_point_reference(op, src.data(), w, h, mask.data(), mw, mh);
}

}  // namespace zrtest
