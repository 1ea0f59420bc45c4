// SPDX-License-Identifier: BSD-3-Clause
// The engine's own types, which every face maps its public ones to: the extents of images and
// masks, the element types (listed once, with one traits record per type), the operation, the
// border modes and the anchors. Every per-type table (the targets' kernel tables, the platform
// functions, the tests' type lists) is built from `element_types`. Includes nothing of the engine.
#pragma once

#include <cstdint>
#include <limits>

// The engine's shared library exports its interface (engine.hpp) and the few functions its tests
// and benchmarks call, marked so; the rest stays inside it. The faces export none of these.
#define ZRENGINE_API __attribute__((visibility("default")))

namespace zrengine {

// Extents of an image or mask in elements: width along the contiguous axis, height across rows.
struct extents {
    int32_t width;
    int32_t height;
};

// Values are stored in plans; 0 is never a valid type.
enum class element_type : int32_t { u8 = 1, s16 = 2, u16 = 3, f32 = 4, s32 = 5, s64 = 6, f64 = 7, s8 = 8, u32 = 9, u64 = 10 };

// The values index per-operation tables: erosion 0, dilation 1.
enum class operation : int32_t { erode = 0, dilate = 1 };

// What a NaN of the real types does (the integer types have none); stored in plans.
// propagate: a NaN in view makes the result NaN, one of the NaNs seen.
// omit: a NaN cell is missing: it never changes a result, and a window that holds no other value
// gives the quiet NaN with the sign bit clear and no payload (real32 0x7fc00000, real64
// 0x7ff8000000000000). The border's positions read its value, which is never NaN: under the
// identity border a window of NaN cells and outside positions gives the identity.
enum class nan_policy : int32_t { propagate, omit };

template <class... E>
struct type_list {};

// Per type: its id, the lane type the engine computes in (the real types as order-preserving
// integer keys of their width; a target may compute an integer type in the lanes of the other
// signedness, see paths/lane_keys.hpp), whether it is real, and for the real ones the mask of
// their fraction bits, the largest NaN payload, by which their keys are shifted
// (paths/lane_keys.hpp).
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

template <>
struct element_traits<int8_t> {
    static constexpr element_type id = element_type::s8;
    using lane = int8_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<uint32_t> {
    static constexpr element_type id = element_type::u32;
    using lane = uint32_t;
    static constexpr bool is_real = false;
};

template <>
struct element_traits<uint64_t> {
    static constexpr element_type id = element_type::u64;
    using lane = uint64_t;
    static constexpr bool is_real = false;
};

// In the order of the ids: a type added later takes the next id and goes at the end.
using element_types = type_list<uint8_t, int16_t, uint16_t, float, int32_t, int64_t, double, int8_t, uint32_t, uint64_t>;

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

template <class... E>
constexpr bool listed_in_id_order(type_list<E...>) {
    int position = 0;
    return ((type_index(element_traits<E>::id) == position++) && ...);
}
static_assert(listed_in_id_order(element_types{}), "element_types lists the types in the order of their ids");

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

// How positions outside the image read: the constant border value, or a source pixel by the
// index maps of scipy.ndimage's modes: nearest, the edge pixel; reflect, d c b a | a b c d;
// mirror, d c b | a b c d; wrap, periodic. Only the constant border may crop the mask to the
// image's reach: under the others every cell reads an image pixel.
enum class border_mode : int32_t { constant, nearest, reflect, mirror, wrap };

// A 2-D plan's border mode per axis: along its columns and along its rows.
struct border_modes {
    border_mode col;
    border_mode row;
};

// Whether a mode is one of the five above.
inline bool known_border(border_mode mode) { return int32_t(mode) >= 0 && int32_t(mode) <= int32_t(border_mode::wrap); }

// The index inside an axis of n (n >= 1) that index i reads under a mode other than constant;
// any i, however far outside.
inline int64_t map_index(border_mode mode, int64_t i, int64_t n) {
    if (i >= 0 && i < n) return i;
    auto wrapped = [](int64_t v, int64_t period) { return (v % period + period) % period; };
    switch (mode) {
        case border_mode::nearest: return i < 0 ? 0 : n - 1;
        case border_mode::wrap: return wrapped(i, n);
        case border_mode::reflect: {
            const int64_t m = wrapped(i, 2 * n);
            return m < n ? m : 2 * n - 1 - m;
        }
        case border_mode::mirror: {
            if (n == 1) return 0;
            const int64_t m = wrapped(i, 2 * n - 2);
            return m < n ? m : 2 * n - 2 - m;
        }
        case border_mode::constant: break;
    }
    return i;
}

// How a composite's last pass meets another image of the same extents, row by row: dst - other
// (the gradient, the black top-hat) or other - dst (the white top-hat).
enum class combine_order : int32_t { dst_minus_other, other_minus_dst };

// How a mask gives its on-cells: one byte per cell (nonzero: on), or all its cells on, given by
// the extents alone, so that a box of any extent costs nothing to describe.
enum class mask_kind : int32_t { cells, box };

// A mask cell: column and row.
struct cell_at {
    int32_t col;
    int32_t row;
};

// Where the mask is placed on each output pixel, per operation: output (x, y) reads the cells
// (p, q) at source (x + p - anchor.col, y + q - anchor.row). The platform functions use
// ((w - 1) / 2, (h - 1) / 2) for erosion and (w / 2, h / 2) for dilation; other faces may place
// them anywhere, inside the mask or not.
struct anchors {
    cell_at erode;
    cell_at dilate;
};
inline anchors default_anchors(extents mask) {
    return anchors{cell_at{(mask.width - 1) / 2, (mask.height - 1) / 2}, cell_at{mask.width / 2, mask.height / 2}};
}

}  // namespace zrengine
