// The oracles of the hardening and fuzz tests: the shared brute-force reference for the entry points,
// and its counterpart for the platform library's own anchors and caller-chosen border value.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "public_api.hpp"
#include "reference.hpp"

namespace hardening {

struct offset {
    int dx;
    int dy;
};

template <class T>
bool is_nan(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::isnan(v);
    return false;
}

// Exact equality, with every NaN equal to every other NaN. +0 and -0 count as equal: they compare
// equal, so a maximum or minimum over both may be either, depending on the order of the visit.
template <class T>
bool same_value(T a, T b) {
    if (is_nan(a) || is_nan(b)) return is_nan(a) && is_nan(b);
    return a == b;
}

// Maximum (dilate) or minimum (erode) of src at (x + dx, y + dy) over the offsets; positions outside
// the image read as border; a NaN anywhere gives NaN.
template <class T>
T extreme_at(morph_op op, const T *src, ptrdiff_t stride, int width, int height, int x, int y,
             const std::vector<offset> &offsets, T border) {
    T result = op == morph_op::dilate ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
    if constexpr (std::is_floating_point_v<T>)
        result = op == morph_op::dilate ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    for (const offset o : offsets) {
        const int sx = x + o.dx, sy = y + o.dy;
        const bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
        const T v = inside ? src[ptrdiff_t(sy) * stride + sx] : border;
        if (is_nan(v)) return v;
        if (op == morph_op::dilate ? v > result : v < result) result = v;
    }
    return result;
}

template <class T>
std::vector<T> apply_offsets(morph_op op, const T *src, ptrdiff_t stride, int width, int height,
                             const std::vector<offset> &offsets, T border) {
    std::vector<T> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y) * width + x] = extreme_at(op, src, stride, width, height, x, y, offsets, border);
    return out;
}

// What an entry point must write for a dense width x height image, from the shared reference.
template <class T>
std::vector<T> public_reference(morph_op op, const T *src, int width, int height, const uint8_t *mask, int mask_w,
                                int mask_h) {
    std::vector<T> out(size_t(width) * size_t(height));
    zrtest::reference_morphology(op == morph_op::dilate, src, width, height, mask, mask_w, mask_h, out.data());
    return out;
}

// What the platform library's operation must write, with its own anchors (erosion at cell
// ((mask_w - 1) / 2, (mask_h - 1) / 2), dilation at (mask_w / 2, mask_h / 2), no reflection) and the
// caller's border value; src has a line stride in elements. The mask must select something.
template <class T>
std::vector<T> platform_reference(morph_op op, const T *src, ptrdiff_t stride, int width, int height,
                                  const uint8_t *mask, int mask_w, int mask_h, T border) {
    const int ax = op == morph_op::erode ? (mask_w - 1) / 2 : mask_w / 2;
    const int ay = op == morph_op::erode ? (mask_h - 1) / 2 : mask_h / 2;
    std::vector<offset> offsets;
    for (int q = 0; q < mask_h; ++q)
        for (int p = 0; p < mask_w; ++p)
            if (mask[size_t(q) * mask_w + p] != 0) offsets.push_back(offset{p - ax, q - ay});
    return apply_offsets(op, src, stride, width, height, offsets, border);
}

}  // namespace hardening
