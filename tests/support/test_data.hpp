// SPDX-License-Identifier: BSD-3-Clause
// Seeded random images, rich in the values where results go wrong, for every test group; the
// masks are in masks.hpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "compare.hpp"
#include "masks.hpp"
#include "random_engine.hpp"

namespace zrtest {

// The extremes, their neighbours and 0 where integer results go wrong; for real32 also the
// infinities, the largest finite magnitudes (which the entry points return as infinities) and
// their neighbours (which they must not), both zeros, subnormals and the smallest normal. No NaN:
// nan_patterns has those. The fuzz target decodes input bytes into this list, so new values go
// at the end.
template <class T>
const std::vector<T> &special_values() {
    static const std::vector<T> values = [] {
        if constexpr (std::is_floating_point_v<T>) {
            const uint32_t patterns[] = {0x7f800000u, 0xff800000u, 0x7f7fffffu, 0xff7fffffu,
                                         0x7f7ffffeu, 0x80000000u, 0x00000001u, 0xff7ffffeu,
                                         0x00000000u, 0x80000001u, 0x00800000u};
            std::vector<T> floats;
            for (const uint32_t bits : patterns) floats.push_back(float_from_bits(bits));
            return floats;
        } else {
            return std::vector<T>{std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                                  T(std::numeric_limits<T>::lowest() + 1), T(std::numeric_limits<T>::max() - 1)};
        }
    }();
    return values;
}

// NaNs of both signs, quiet and signalling, with the smallest and largest payloads: the engine
// orders floats by their bits, where these sit at both ends of the range.
inline constexpr uint32_t nan_patterns[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff800001u,
                                            0x7fffffffu, 0xffffffffu, 0x7fa5a5a5u, 0xffa5a5a5u};

// How an image's values are drawn: a fraction of special values, for real32 a fraction of NaN,
// the rest spread over the whole range of an integer type or over (-real_range, real_range).
struct value_mix {
    double special_fraction = 0.05;
    double nan_fraction = 0.0;
    bool negative_zero = true;  // -0 among the special values (OpenCV's order of zeros is its own)
    double real_range = 1.0e6;
};

// The hardening tests' mix: about one value in sixteen special, an eighth of those NaN, the rest
// within +-1000 for real32.
inline value_mix hardening_mix() {
    value_mix mix;
    mix.special_fraction = 7.0 / 128;
    mix.nan_fraction = 1.0 / 128;
    mix.real_range = 1000;
    return mix;
}

// A draw in [0, 1).
inline double unit_draw(random_engine &rng) { return double(rng() >> 11) * 0x1.0p-53; }

template <class T>
T random_value(random_engine &rng, const value_mix &mix) {
    const double pick = unit_draw(rng);
    if constexpr (std::is_floating_point_v<T>) {
        if (pick < mix.nan_fraction) return float_from_bits(nan_patterns[rng() % std::size(nan_patterns)]);
    }
    if (pick < mix.nan_fraction + mix.special_fraction) {
        const std::vector<T> &specials = special_values<T>();
        while (true) {
            const T v = specials[rng() % specials.size()];
            if (mix.negative_zero || value_bits(v) != 0x80000000u) return v;
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        const T v = T((2 * unit_draw(rng) - 1) * mix.real_range);
        return v == T(0) ? T(0) : v;  // a product of rounding, not a choice: never -0
    } else {
        // The low bits of a draw: uniform over the whole range, since every type fills its bits.
        const auto bits = std::make_unsigned_t<T>(rng());
        T v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
}

template <class T>
std::vector<T> random_image(random_engine &rng, size_t count, const value_mix &mix = {}) {
    std::vector<T> image(count);
    for (T &v : image) v = random_value<T>(rng, mix);
    return image;
}

// The same from a seed of its own.
template <class T>
std::vector<T> random_image(size_t count, uint64_t seed, double special_fraction = 0.05, double nan_fraction = 0.0) {
    random_engine rng(seed);
    value_mix mix;
    mix.special_fraction = special_fraction;
    mix.nan_fraction = nan_fraction;
    return random_image<T>(rng, count, mix);
}

}  // namespace zrtest
