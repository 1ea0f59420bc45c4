// SPDX-License-Identifier: BSD-3-Clause
// The one table of the eight exported functions, by element type and operation: typed for generic
// tests, and type-erased rows for tests that walk all eight with the same code.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "elements.hpp"
#include "oracle.hpp"
#include "value_bits.hpp"
#include "zrmorphop.h"

namespace zrtest {

template <class T>
using morph_fn = void (*)(const T *, const double *, const uint8_t *, const double *, T *);

template <class T>
struct entry_points;
template <>
struct entry_points<uint8_t> {
    static constexpr const char *type_name = element_name<uint8_t>();
    static constexpr const char *suffix = "8u";
    static constexpr morph_fn<uint8_t> dilate = dilate_uint8_ipp;
    static constexpr morph_fn<uint8_t> erode = erode_uint8_ipp;
};
template <>
struct entry_points<int16_t> {
    static constexpr const char *type_name = element_name<int16_t>();
    static constexpr const char *suffix = "16s";
    static constexpr morph_fn<int16_t> dilate = dilate_int16_ipp;
    static constexpr morph_fn<int16_t> erode = erode_int16_ipp;
};
template <>
struct entry_points<uint16_t> {
    static constexpr const char *type_name = element_name<uint16_t>();
    static constexpr const char *suffix = "16u";
    static constexpr morph_fn<uint16_t> dilate = dilate_uint16_ipp;
    static constexpr morph_fn<uint16_t> erode = erode_uint16_ipp;
};
template <>
struct entry_points<float> {
    static constexpr const char *type_name = element_name<float>();
    static constexpr const char *suffix = "32f";
    static constexpr morph_fn<float> dilate = dilate_real32_ipp;
    static constexpr morph_fn<float> erode = erode_real32_ipp;
};

template <class T>
morph_fn<T> entry_point(operation op) {
    return op == operation::dilate ? entry_points<T>::dilate : entry_points<T>::erode;
}

// e.g. dilate_uint8_ipp
template <class T>
std::string entry_point_name(operation op) {
    return std::string(operation_name(op)) + "_" + entry_points<T>::type_name + "_ipp";
}

// One call on a dense width x height image with a mask_w x mask_h mask.
template <class T>
void run_entry_point(operation op, const T *src, int width, int height, const uint8_t *mask, int mask_w, int mask_h,
                     T *dst) {
    const double image_size[2] = {double(width), double(height)};
    const double mask_size[2] = {double(mask_w), double(mask_h)};
    entry_point<T>(op)(src, image_size, mask, mask_size, dst);
}

using erased_fn = void (*)(const void *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                           void *dst);

template <class T, operation Op>
void call_erased(const void *src, const double *image_size, const uint8_t *mask, const double *mask_size, void *dst) {
    entry_point<T>(Op)(static_cast<const T *>(src), image_size, mask, mask_size, static_cast<T *>(dst));
}

// One row per entry point, with what it must hand the platform library and write on an empty mask.
struct entry_point_row {
    std::string name;          // e.g. dilate_uint8_ipp
    const char *suffix;        // the platform functions' suffix, e.g. 8u
    operation op;
    int element_size;
    uint32_t border_bits;      // the border value handed over, as value_bits
    uint32_t empty_bits;       // the value written for a mask that selects nothing
    erased_fn call;
};

template <class T, operation Op>
entry_point_row make_row() {
    const T border = Op == operation::dilate ? extremes<T>::lowest_finite : extremes<T>::highest_finite;
    const T empty = Op == operation::dilate ? extremes<T>::lowest : extremes<T>::highest;
    return {entry_point_name<T>(Op), entry_points<T>::suffix, Op,           int(sizeof(T)),
            value_bits<T>(border),   value_bits<T>(empty),    call_erased<T, Op>};
}

inline void PrintTo(const entry_point_row &row, std::ostream *out) { *out << row.name; }

// Dilations first, then erosions, each over the element types in the engine's order.
inline const std::vector<entry_point_row> &all_entry_points() {
    static const std::vector<entry_point_row> rows = [] {
        std::vector<entry_point_row> made;
        for_each_element_type([&](auto element) { made.push_back(make_row<decltype(element), operation::dilate>()); });
        for_each_element_type([&](auto element) { made.push_back(make_row<decltype(element), operation::erode>()); });
        return made;
    }();
    return rows;
}

}  // namespace zrtest
