// SPDX-License-Identifier: BSD-3-Clause
// Exact comparison of element values and images. Results compare bit for bit, so +0 and -0
// differ (the operations order -0 below +0), except that any NaN equals any NaN: a NaN in view
// makes the result "a NaN", of no promised sign or payload. Data that must stay as it was (a
// source, a destination that must not be written) compares by its bits alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "value_bits.hpp"

namespace zrtest {

inline float float_from_bits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline uint32_t bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

template <class T>
bool is_nan(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

template <class T>
bool same_bits(T a, T b) {
    return value_bits(a) == value_bits(b);
}

// The comparison of results: bit for bit, with every NaN equal to every other NaN.
template <class T>
bool same_value(T a, T b) {
    if (is_nan(a) || is_nan(b)) return is_nan(a) && is_nan(b);
    return same_bits(a, b);
}

template <class T>
std::string describe(T v) {
    std::ostringstream out;
    if constexpr (std::is_floating_point_v<T>) {
        out.precision(9);
        out << v << " (0x" << std::hex << bits_of(v) << ")";
    } else {
        out << int64_t(v);
    }
    return out.str();
}

// Empty when the images agree by same_value; otherwise the first differing pixel and how many
// differ.
template <class T>
std::string first_difference(const std::vector<T> &got, const std::vector<T> &want, int width) {
    if (got.size() != want.size()) return "sizes differ";
    if (std::memcmp(got.data(), want.data(), got.size() * sizeof(T)) == 0) return {};
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < got.size(); ++k)
        if (!same_value(got[k], want[k]) && differing++ == 0) first = k;
    if (differing == 0) return {};
    std::ostringstream out;
    out << differing << " of " << got.size() << " pixels differ; first at (" << first % size_t(width) << ", "
        << first / size_t(width) << "): got " << describe(got[first]) << ", want " << describe(want[first]);
    return out.str();
}

}  // namespace zrtest
