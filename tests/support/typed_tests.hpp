// SPDX-License-Identifier: BSD-3-Clause
// GoogleTest's type lists for typed tests over the element types of the platform functions and
// entry points, over all the engine's types and over its narrow ones, made from the engine's lists.
#pragma once

#include <gtest/gtest.h>

#include "elements.hpp"

namespace zrtest {

template <class List>
struct gtest_types_of;
template <class... E>
struct gtest_types_of<zrengine::type_list<E...>> {
    using type = ::testing::Types<E...>;
};

using gtest_element_types = gtest_types_of<zrengine::platform_element_types>::type;
using gtest_narrow_types = gtest_types_of<narrow_element_types>::type;
using gtest_engine_types = gtest_types_of<zrengine::element_types>::type;

}  // namespace zrtest
