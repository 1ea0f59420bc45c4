// SPDX-License-Identifier: BSD-3-Clause
// The element types the engine serves, listed once, with one traits record per type, and the
// operation. Every per-type table (the engine's entry table, the platform functions, the tests'
// type lists) is built from `element_types`.
#pragma once

#include <cstdint>
#include <limits>

namespace zripp {

// Values are stored in plans; 0 is never a valid type.
enum class element_type : int32_t { u8 = 1, s16 = 2, u16 = 3, f32 = 4, s32 = 5, s64 = 6, f64 = 7 };

enum class operation : int32_t { erode = 0, dilate = 1 };

template <class... E>
struct type_list {};

// Per type: its id, the lane type the engine computes in (the real types as order-preserving
// integer keys of their width), whether it is real, and for the real ones the mask of their
// fraction bits, the largest NaN payload, by which their keys are shifted (row_kernels).
template <class E>
struct element_traits;

template <>
struct element_traits<uint8_t> {
    static constexpr element_type id = element_type::u8;
    using lane = uint8_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<int16_t> {
    static constexpr element_type id = element_type::s16;
    using lane = int16_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<uint16_t> {
    static constexpr element_type id = element_type::u16;
    using lane = uint16_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<float> {
    static constexpr element_type id = element_type::f32;
    using lane = int32_t;
    static constexpr bool is_real = true;
    static constexpr lane fraction_mask = 0x7fffff;
};

template <>
struct element_traits<int32_t> {
    static constexpr element_type id = element_type::s32;
    using lane = int32_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<int64_t> {
    static constexpr element_type id = element_type::s64;
    using lane = int64_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<double> {
    static constexpr element_type id = element_type::f64;
    using lane = int64_t;
    static constexpr bool is_real = true;
    static constexpr lane fraction_mask = 0xfffffffffffffll;
};

using element_types = type_list<uint8_t, int16_t, uint16_t, float, int32_t, int64_t, double>;

// The element types of the platform functions (zripp.h) and of the eight entry points, whose
// interfaces are fixed; the engine serves more.
using platform_element_types = type_list<uint8_t, int16_t, uint16_t, float>;

template <class... E>
constexpr int count_of(type_list<E...>) {
    return int(sizeof...(E));
}
constexpr int element_type_count = count_of(element_types{});

// The lowest (dilation's identity) and highest (erosion's) value, infinities counted.
template <class E>
constexpr E lowest_value() {
    return std::numeric_limits<E>::has_infinity ? -std::numeric_limits<E>::infinity() : std::numeric_limits<E>::lowest();
}
template <class E>
constexpr E highest_value() {
    return std::numeric_limits<E>::has_infinity ? std::numeric_limits<E>::infinity() : std::numeric_limits<E>::max();
}

// Position of a type in `element_types`, for tables indexed by type.
constexpr int type_index(element_type id) { return int(id) - 1; }

// Calls f with a value of the element type that `id` names; false for an unknown id.
template <class F, class E, class... Rest>
bool visit_element(element_type id, F &&f, type_list<E, Rest...>) {
    if (element_traits<E>::id == id) {
        f(E{});
        return true;
    }
    if constexpr (sizeof...(Rest) > 0)
        return visit_element(id, f, type_list<Rest...>{});
    else
        return false;
}
template <class F>
bool visit_element(element_type id, F &&f) {
    return visit_element(id, f, element_types{});
}

// Whether the type is real (its lanes are keys), false for an unknown id.
inline bool is_real_type(element_type id) {
    bool real = false;
    visit_element(id, [&](auto element) { real = element_traits<decltype(element)>::is_real; });
    return real;
}

// Bytes of one element, or 0 for an unknown id.
inline int32_t element_bytes(element_type id) {
    int32_t bytes = 0;
    visit_element(id, [&](auto element) { bytes = int32_t(sizeof element); });
    return bytes;
}

}  // namespace zripp
