// The platform library's four morphology stages for each element type, as one table, so that tests
// of the platform functions can visit all sixteen of them.
#pragma once

#include <cstdint>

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

template <class T>
struct platform_functions;

template <>
struct platform_functions<uint8_t> : platform_api<uint8_t> {
    static constexpr get_size_fn get_size = ippiMorphologyBorderGetSize_8u_C1R;
    static constexpr init_fn init = ippiMorphologyBorderInit_8u_C1R;
    static constexpr operation_fn dilate = ippiDilateBorder_8u_C1R;
    static constexpr operation_fn erode = ippiErodeBorder_8u_C1R;
};
template <>
struct platform_functions<int16_t> : platform_api<int16_t> {
    static constexpr get_size_fn get_size = ippiMorphologyBorderGetSize_16s_C1R;
    static constexpr init_fn init = ippiMorphologyBorderInit_16s_C1R;
    static constexpr operation_fn dilate = ippiDilateBorder_16s_C1R;
    static constexpr operation_fn erode = ippiErodeBorder_16s_C1R;
};
template <>
struct platform_functions<uint16_t> : platform_api<uint16_t> {
    static constexpr get_size_fn get_size = ippiMorphologyBorderGetSize_16u_C1R;
    static constexpr init_fn init = ippiMorphologyBorderInit_16u_C1R;
    static constexpr operation_fn dilate = ippiDilateBorder_16u_C1R;
    static constexpr operation_fn erode = ippiErodeBorder_16u_C1R;
};
template <>
struct platform_functions<float> : platform_api<float> {
    static constexpr get_size_fn get_size = ippiMorphologyBorderGetSize_32f_C1R;
    static constexpr init_fn init = ippiMorphologyBorderInit_32f_C1R;
    static constexpr operation_fn dilate = ippiDilateBorder_32f_C1R;
    static constexpr operation_fn erode = ippiErodeBorder_32f_C1R;
};

template <class T>
typename platform_api<T>::operation_fn platform_operation(morph_op op) {
    return op == morph_op::dilate ? platform_functions<T>::dilate : platform_functions<T>::erode;
}

}  // namespace hardening
