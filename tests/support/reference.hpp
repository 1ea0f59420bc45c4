// Brute-force dilation and erosion written straight from the anchor formulas: the oracle that every
// test group compares the libraries against.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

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

// The maximum (dilation) or minimum (erosion) over the given offsets, outside positions reading
// as the border value; for float NaN wins, and restore turns +-3.4028235e38 into +-infinity.
template <class T>
void extremum_over(bool dilate, const T *src, int w, int h, const std::vector<offset> &offsets, bool restore,
                   T *dst) {
    const T border = dilate ? extremes<T>::lowest_finite : extremes<T>::highest_finite;
    const T empty = dilate ? extremes<T>::lowest : extremes<T>::highest;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            T result = empty;
            bool saw_nan = false;
            for (const offset o : offsets) {
                const int x = i + o.dx;
                const int y = j + o.dy;
                const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                const T v = inside ? src[size_t(x) + size_t(y) * size_t(w)] : border;
                if constexpr (std::is_floating_point_v<T>) {
                    if (std::isnan(v)) {
                        saw_nan = true;
                        continue;
                    }
                }
                if (dilate ? v > result : v < result) result = v;
            }
            if constexpr (std::is_floating_point_v<T>) {
                if (saw_nan) result = std::numeric_limits<T>::quiet_NaN();
                if (restore && result == extremes<T>::highest_finite) result = extremes<T>::highest;
                if (restore && result == extremes<T>::lowest_finite) result = extremes<T>::lowest;
            }
            dst[size_t(i) + size_t(j) * size_t(w)] = result;
        }
    }
}

}  // namespace detail

// The public entry points. With cx = (mw - 1) / 2, cy = (mh - 1) / 2 and the on-cells (p, q):
//   erode(f)(i, j)  = min of f(i + p - cx, j + q - cy)
//   dilate(f)(i, j) = max of f(i - p + cx, j - q + cy)
// Outside positions read as the lowest finite value (dilation) or the highest (erosion); a mask
// with no on-cell gives the lowest value with infinities (dilation) or the highest (erosion).
// For float a NaN at any selected position gives NaN, and +-3.4028235e38 become +-infinity.
// src and dst hold w x h elements, element (i, j) at i + j * w; mask holds mw x mh bytes.
template <class T>
void reference_morphology(bool dilate, const T *src, int w, int h, const uint8_t *mask, int mw, int mh, T *dst) {
    std::vector<detail::offset> offsets;
    const int cx = (mw - 1) / 2;
    const int cy = (mh - 1) / 2;
    for (int q = 0; q < mh; ++q)
        for (int p = 0; p < mw; ++p)
            if (mask[size_t(p) + size_t(q) * size_t(mw)] != 0)
                offsets.push_back(dilate ? detail::offset{cx - p, cy - q} : detail::offset{p - cx, q - cy});
    detail::extremum_over(dilate, src, w, h, offsets, true, dst);
}

// The platform library's operations on the mask they are given: no reflection, erosion anchored
// at cell ((mw - 1) / 2, (mh - 1) / 2), dilation at (mw / 2, mh / 2), no infinities restored.
//   erode(f)(i, j)  = min of f(i + p - (mw - 1) / 2, j + q - (mh - 1) / 2)
//   dilate(f)(i, j) = max of f(i + p - mw / 2, j + q - mh / 2)
template <class T>
void reference_platform_morphology(bool dilate, const T *src, int w, int h, const uint8_t *mask, int mw, int mh,
                                   T *dst) {
    std::vector<detail::offset> offsets;
    const int ax = dilate ? mw / 2 : (mw - 1) / 2;
    const int ay = dilate ? mh / 2 : (mh - 1) / 2;
    for (int q = 0; q < mh; ++q)
        for (int p = 0; p < mw; ++p)
            if (mask[size_t(p) + size_t(q) * size_t(mw)] != 0) offsets.push_back(detail::offset{p - ax, q - ay});
    detail::extremum_over(dilate, src, w, h, offsets, false, dst);
}

template <class T>
std::vector<T> reference_morphology(bool dilate, const std::vector<T> &src, int w, int h,
                                    const std::vector<uint8_t> &mask, int mw, int mh) {
    std::vector<T> dst(size_t(w) * size_t(h));
    reference_morphology(dilate, src.data(), w, h, mask.data(), mw, mh, dst.data());
    return dst;
}

}  // namespace zrtest
