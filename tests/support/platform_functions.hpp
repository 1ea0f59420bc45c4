// SPDX-License-Identifier: BSD-3-Clause
// The platform library's size query, Init and operations per element type, as the morphology
// library calls them, with the operation picked by the tests' one word for it.
#pragma once

#include <cstdint>

#include "elements.hpp"
#include "platform_calls.hpp"
#include "zripp.h"

namespace zrtest {

template <class T>
using platform_functions = zrmorphop::platform_calls<T>;

template <class T>
using platform_operation_fn = zripp_status (*)(const T *, int, T *, int, zripp_size, zripp_border_type, T,
                                               const zripp_morph_spec *, uint8_t *);

template <class T>
platform_operation_fn<T> platform_operation(operation op) {
    return op == operation::dilate ? platform_functions<T>::dilate : platform_functions<T>::erode;
}

}  // namespace zrtest
