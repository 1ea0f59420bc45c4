// SPDX-License-Identifier: BSD-3-Clause
// The element types and operations the tests visit: the engine's list of the types the platform
// functions and entry points serve, and its word for the operation, so that a type added there
// reaches every test that walks the types.
#pragma once

#include "engine/types.hpp"

namespace zrtest {

using zrengine::operation;

constexpr operation both_operations[] = {operation::dilate, operation::erode};

inline const char *operation_name(operation op) { return op == operation::dilate ? "dilate" : "erode"; }

template <class Visitor, class... E>
void for_each_in(zrengine::type_list<E...>, Visitor &&visit) {
    (visit(E{}), ...);
}

// Calls visit(E{}) once for each element type of the platform functions, in the engine's order.
template <class Visitor>
void for_each_element_type(Visitor &&visit) {
    for_each_in(zrengine::platform_element_types{}, visit);
}

}  // namespace zrtest
