// The eight entry points by element type and operation, for tests that visit them all.
#pragma once

#include <cstdint>

#include "entry_points.hpp"

namespace hardening {

enum class morph_op { dilate, erode };

template <class T>
using entry_point = zrtest::morph_fn<T>;

template <class T>
struct public_api {
    static constexpr const char *name = zrtest::entry_points<T>::type_name;
};

template <class T>
entry_point<T> entry_for(morph_op op) {
    return zrtest::entry_point<T>(op == morph_op::dilate);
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
