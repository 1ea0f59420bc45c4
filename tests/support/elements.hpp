// SPDX-License-Identifier: BSD-3-Clause
// The element types and operations the tests visit: the engine's lists of the types it serves and
// of those the platform functions and entry points serve, and its word for the operation, so that a
// type added there reaches every test that walks the types.
#pragma once

#include <type_traits>

#include "engine/types.hpp"

namespace zrtest {

using zrengine::operation;

constexpr operation both_operations[] = {operation::dilate, operation::erode};

inline const char *operation_name(operation op) { return op == operation::dilate ? "dilate" : "erode"; }

template <class Visitor, class... E>
void for_each_in(zrengine::type_list<E...>, Visitor &&visit) {
    (visit(E{}), ...);
}

// The types of both lists, one after the other.
template <class... A, class... B>
constexpr zrengine::type_list<A..., B...> operator+(zrengine::type_list<A...>, zrengine::type_list<B...>) {
    return {};
}

// The engine's element types of at most 32 bits, in its order: those the oracle and the value
// mixes (test_data.hpp) serve.
template <class... E>
constexpr auto narrow_types_of(zrengine::type_list<E...>) {
    return (zrengine::type_list<>{} + ... +
            std::conditional_t<(sizeof(E) <= 4), zrengine::type_list<E>, zrengine::type_list<>>{});
}
using narrow_element_types = decltype(narrow_types_of(zrengine::element_types{}));

// The tests' name of an element type (real32 and real64 for the reals, as the entry points say).
template <class T>
constexpr const char *element_name() {
    if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
    else if constexpr (std::is_same_v<T, int8_t>) return "int8";
    else if constexpr (std::is_same_v<T, int16_t>) return "int16";
    else if constexpr (std::is_same_v<T, uint16_t>) return "uint16";
    else if constexpr (std::is_same_v<T, float>) return "real32";
    else if constexpr (std::is_same_v<T, int32_t>) return "int32";
    else if constexpr (std::is_same_v<T, int64_t>) return "int64";
    else if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
    else if constexpr (std::is_same_v<T, uint64_t>) return "uint64";
    else return "real64";
}

// Calls visit(E{}) once for each element type of the platform functions, in the engine's order.
template <class Visitor>
void for_each_element_type(Visitor &&visit) {
    for_each_in(zrengine::platform_element_types{}, visit);
}

}  // namespace zrtest
