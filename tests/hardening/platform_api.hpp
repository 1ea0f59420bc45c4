// The platform library's four morphology stages for each element type, as one table, so that tests
// of the platform functions can visit all sixteen of them.
#pragma once

#include <cstdint>

#include "platform_calls.hpp"
#include "public_api.hpp"
#include "zripp.h"

namespace hardening {

template <class T>
struct platform_api {
    using get_size_fn = zripp_status (*)(zripp_size, zripp_size, int *, int *);
    using init_fn = zripp_status (*)(zripp_size, const uint8_t *, zripp_size, zripp_morph_spec *, uint8_t *);
    using operation_fn = zripp_status (*)(const T *, int, T *, int, zripp_size, zripp_border_type, T,
                                          const zripp_morph_spec *, uint8_t *);
};

// The sixteen functions, as the morphology library calls them.
template <class T>
using platform_functions = zrmorphop::platform_calls<T>;

template <class T>
typename platform_api<T>::operation_fn platform_operation(morph_op op) {
    return op == morph_op::dilate ? platform_functions<T>::dilate : platform_functions<T>::erode;
}

}  // namespace hardening
