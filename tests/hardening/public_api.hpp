// The eight entry points as a table over element type and operation, for tests that visit them all.
#pragma once

#include <cstdint>

#include "zrmorphop.h"

namespace hardening {

enum class morph_op { dilate, erode };

template <class T>
using entry_point = void (*)(const T *, const double *, const uint8_t *, const double *, T *);

template <class T>
struct public_api;

template <>
struct public_api<uint8_t> {
    static constexpr const char *name = "uint8";
    static constexpr entry_point<uint8_t> dilate = dilate_uint8_ipp;
    static constexpr entry_point<uint8_t> erode = erode_uint8_ipp;
};
template <>
struct public_api<int16_t> {
    static constexpr const char *name = "int16";
    static constexpr entry_point<int16_t> dilate = dilate_int16_ipp;
    static constexpr entry_point<int16_t> erode = erode_int16_ipp;
};
template <>
struct public_api<uint16_t> {
    static constexpr const char *name = "uint16";
    static constexpr entry_point<uint16_t> dilate = dilate_uint16_ipp;
    static constexpr entry_point<uint16_t> erode = erode_uint16_ipp;
};
template <>
struct public_api<float> {
    static constexpr const char *name = "real32";
    static constexpr entry_point<float> dilate = dilate_real32_ipp;
    static constexpr entry_point<float> erode = erode_real32_ipp;
};

template <class T>
entry_point<T> entry_for(morph_op op) {
    return op == morph_op::dilate ? public_api<T>::dilate : public_api<T>::erode;
}

inline const char *op_name(morph_op op) { return op == morph_op::dilate ? "dilate" : "erode"; }

// Calls visit(T{}) once for each of the four element types.
template <class Visitor>
void for_each_element_type(Visitor &&visit) {
    visit(uint8_t{});
    visit(int16_t{});
    visit(uint16_t{});
    visit(float{});
}

constexpr morph_op both_ops[] = {morph_op::dilate, morph_op::erode};

}  // namespace hardening
