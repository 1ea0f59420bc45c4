// SPDX-License-Identifier: BSD-3-Clause
// Test support for the C API: padded images with a sentinel margin, random contents and masks,
// and a brute-force oracle written from the header's definitions (borders folded step by step).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zrmorph.h"

namespace apitest {

template <class E> constexpr zrm_type type_of();
template <> constexpr zrm_type type_of<uint8_t>() { return ZRM_UINT8; }
template <> constexpr zrm_type type_of<int16_t>() { return ZRM_INT16; }
template <> constexpr zrm_type type_of<uint16_t>() { return ZRM_UINT16; }
template <> constexpr zrm_type type_of<float>() { return ZRM_FLOAT32; }
template <> constexpr zrm_type type_of<int32_t>() { return ZRM_INT32; }
template <> constexpr zrm_type type_of<int64_t>() { return ZRM_INT64; }
template <> constexpr zrm_type type_of<double>() { return ZRM_FLOAT64; }
template <> constexpr zrm_type type_of<int8_t>() { return ZRM_INT8; }
template <> constexpr zrm_type type_of<uint32_t>() { return ZRM_UINT32; }
template <> constexpr zrm_type type_of<uint64_t>() { return ZRM_UINT64; }

// An image of w x h elements with `pad` spare elements after each row, the spare ones and the
// rows before and after holding a sentinel, so that writes outside the view show.
template <class E>
struct image {
    int64_t w, h, pad, stride;
    std::vector<E> store;
    image(int64_t w_, int64_t h_, int64_t pad_ = 3, E sentinel = E(77))
        : w(w_), h(h_), pad(pad_), stride(w_ + pad_), store(size_t((h_ + 2) * (w_ + pad_) + 8), sentinel) {}
    E *row(int64_t y) { return store.data() + (y + 1) * stride; }
    const E *row(int64_t y) const { return store.data() + (y + 1) * stride; }
    E &at(int64_t x, int64_t y) { return row(y)[x]; }
    E at(int64_t x, int64_t y) const { return row(y)[x]; }
    zrm_image view() { return zrm_image{row(0), w, h, stride * int64_t(sizeof(E)), type_of<E>()}; }
    std::vector<E> pixels() const {
        std::vector<E> out;
        for (int64_t y = 0; y < h; ++y) out.insert(out.end(), row(y), row(y) + w);
        return out;
    }
};

// Integers over their whole range (64-bit ones with both halves random, so that values differ
// in either half); reals on a grid with repeats.
template <class E>
E random_value(std::mt19937 &rng) {
    if constexpr (std::is_floating_point_v<E>) return E(int(rng() % 201) - 100) * E(0.5) + (rng() % 2 ? E(0.25) : E(0));
    else if constexpr (sizeof(E) == 8) return E(uint64_t(rng()) << 32 | rng());
    else return E(rng());
}

template <class E>
void fill_random(image<E> &img, std::mt19937 &rng) {
    for (int64_t y = 0; y < img.h; ++y)
        for (int64_t x = 0; x < img.w; ++x) img.at(x, y) = random_value<E>(rng);
}

inline std::vector<uint8_t> random_mask(int64_t w, int64_t h, std::mt19937 &rng, int percent_on = 50) {
    std::vector<uint8_t> m(size_t(w * h));
    for (auto &c : m) c = uint8_t(int(rng() % 100) < percent_on ? 1 + rng() % 255 : 0);
    return m;
}

// The source index a border reads for position i on an axis of n, by folding until inside.
inline int64_t fold(int64_t i, int64_t n, zrm_border b) {
    while (i < 0 || i >= n) {
        switch (b) {
            case ZRM_BORDER_NEAREST: i = i < 0 ? 0 : n - 1; break;
            case ZRM_BORDER_WRAP: i = i < 0 ? i + n : i - n; break;
            case ZRM_BORDER_REFLECT: i = i < 0 ? -1 - i : 2 * n - 1 - i; break;
            case ZRM_BORDER_MIRROR: i = n == 1 ? 0 : i < 0 ? -i : 2 * n - 2 - i; break;
            default: return -1;
        }
    }
    return i;
}

template <class E>
E converted(double v) {
    if constexpr (std::is_floating_point_v<E>) return E(v);
    else {
        const double r = std::round(v);
        if (r <= double(std::numeric_limits<E>::lowest())) return std::numeric_limits<E>::lowest();
        if (r >= double(std::numeric_limits<E>::max())) return std::numeric_limits<E>::max();
        return E(r);
    }
}

// Constant border values at and beyond E's extremes, halves next to them, and a mid value: the
// values the oracle tests read outside the image.
template <class E>
std::vector<double> extreme_border_values() {
    const double lowest = double(std::numeric_limits<E>::lowest()), highest = double(std::numeric_limits<E>::max());
    return {lowest, highest, lowest + 0.6, highest - 0.6, lowest - 0.5, highest + 0.5, -1e300, 1e300,
            -INFINITY, INFINITY, 1000.7};
}

template <class E>
E identity(bool dilate) {
    if constexpr (std::is_floating_point_v<E>)
        return dilate ? -std::numeric_limits<E>::infinity() : std::numeric_limits<E>::infinity();
    else return dilate ? std::numeric_limits<E>::lowest() : std::numeric_limits<E>::max();
}

// Dilation or erosion as the header defines it (inputs without NaN or -0).
template <class E>
std::vector<E> oracle(bool dilate, const image<E> &src, const std::vector<uint8_t> &mask, int64_t mw, int64_t mh,
                      const zrm_options &o) {
    const int64_t ax = o.explicit_anchor ? o.anchor_x : (mw - 1) / 2;
    const int64_t ay = o.explicit_anchor ? o.anchor_y : (mh - 1) / 2;
    std::vector<E> out;
    for (int64_t y = 0; y < src.h; ++y)
        for (int64_t x = 0; x < src.w; ++x) {
            E acc = identity<E>(dilate);
            for (int64_t q = 0; q < mh; ++q)
                for (int64_t p = 0; p < mw; ++p) {
                    if (!mask[size_t(q * mw + p)]) continue;
                    int64_t sx = dilate ? x - p + ax : x + p - ax, sy = dilate ? y - q + ay : y + q - ay;
                    E v;
                    if (sx >= 0 && sx < src.w && sy >= 0 && sy < src.h) v = src.at(sx, sy);
                    else if (o.border == ZRM_BORDER_IGNORE) continue;
                    else if (o.border == ZRM_BORDER_CONSTANT) v = converted<E>(o.border_value);
                    else v = src.at(fold(sx, src.w, o.border), fold(sy, src.h, o.border));
                    acc = dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
                }
            out.push_back(acc);
        }
    return out;
}

template <class E>
bool same_bits(const std::vector<E> &a, const std::vector<E> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(E)) == 0;
}

// A difference as zrm_arithmetic defines it: integers in 128 bits, where none overflows, then
// saturated or wrapped; reals by IEEE subtraction.
template <class E>
E difference(E a, E b, zrm_arithmetic arithmetic) {
    if constexpr (std::is_floating_point_v<E>) return a - b;
    else if (arithmetic == ZRM_WRAP) return E(std::make_unsigned_t<E>(std::make_unsigned_t<E>(a) - std::make_unsigned_t<E>(b)));
    else {
        const __int128 d = __int128(a) - __int128(b);
        const __int128 low = std::numeric_limits<E>::lowest(), high = std::numeric_limits<E>::max();
        return E(d < low ? low : d > high ? high : d);
    }
}

// Expects each composite to be bit for bit the composition of the single operations, where
// run(op, values) is op on an image or array of f's extents that holds values.
template <class E, class Run>
void expect_compositions(const std::vector<E> &f, zrm_arithmetic arithmetic, Run run, const std::string &what) {
    const std::vector<E> d = run(ZRM_DILATE, f), e = run(ZRM_ERODE, f);
    const std::vector<E> opened = run(ZRM_DILATE, e), closed = run(ZRM_ERODE, d);
    std::vector<E> gradient(f.size()), tophat(f.size()), blackhat(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        gradient[i] = difference(d[i], e[i], arithmetic);
        tophat[i] = difference(f[i], opened[i], arithmetic);
        blackhat[i] = difference(closed[i], f[i], arithmetic);
    }
    const std::pair<zrm_operation, const std::vector<E> *> composites[] = {
        {ZRM_OPEN, &opened}, {ZRM_CLOSE, &closed}, {ZRM_GRADIENT, &gradient}, {ZRM_TOPHAT, &tophat},
        {ZRM_BLACKHAT, &blackhat}};
    for (const auto &[op, expected] : composites)
        EXPECT_TRUE(same_bits(run(op, f), *expected)) << what << ", op " << op;
}

// Expects a refusal with the status and a failure text that holds detail.
inline void expect_refusal(zrm_status got, zrm_status expected, const std::string &detail) {
    EXPECT_EQ(got, expected) << detail;
    EXPECT_NE(std::string(zrm_error_detail()).find(detail), std::string::npos)
        << detail << ": \"" << zrm_error_detail() << "\"";
}

// What a progress callback heard: each call's count done and the total; it asks to stop at the
// call numbered stop_at.
struct progress_log {
    std::vector<int64_t> done;
    int64_t total = 0;
    size_t stop_at = SIZE_MAX;
};
inline int record(int64_t done, int64_t total, void *user) {
    auto *log = static_cast<progress_log *>(user);
    log->done.push_back(done);
    log->total = total;
    return log->done.size() >= log->stop_at;
}

inline zrm_options options(zrm_border border = ZRM_BORDER_IGNORE, int threads = 1) {
    zrm_options o;
    zrm_options_init(&o);
    o.border = border;
    o.threads = threads;
    return o;
}

}  // namespace apitest
