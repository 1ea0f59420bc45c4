// SPDX-License-Identifier: BSD-3-Clause
// The platform library's four morphology stages, selected by element type so that the generic
// procedure can call them by one name.
#pragma once

#include "zripp.h"

namespace zrmorphop {

// Gives generic morphology code one set of names for the IPP functions of an element type,
// resolved at compile time. The primary template is declared but has no body, so a type without a
// specialization stops the build. run_platform_stages calls get_size first, since its sizes decide
// the two allocations, then init; run_operation then picks dilate or erode with the spec that init
// filled.
template <class T>
struct platform_calls;

template <>
struct platform_calls<uint8_t> {
    // All four pointers share one type suffix, so the spec is sized, filled and used for the same
    // element type.
    static constexpr auto get_size = ippiMorphologyBorderGetSize_8u_C1R;
    static constexpr auto init = ippiMorphologyBorderInit_8u_C1R;
    static constexpr auto dilate = ippiDilateBorder_8u_C1R;
    static constexpr auto erode = ippiErodeBorder_8u_C1R;
};

template <>
struct platform_calls<int16_t> {
    static constexpr auto get_size = ippiMorphologyBorderGetSize_16s_C1R;
    static constexpr auto init = ippiMorphologyBorderInit_16s_C1R;
    static constexpr auto dilate = ippiDilateBorder_16s_C1R;
    static constexpr auto erode = ippiErodeBorder_16s_C1R;
};

template <>
struct platform_calls<uint16_t> {
    static constexpr auto get_size = ippiMorphologyBorderGetSize_16u_C1R;
    static constexpr auto init = ippiMorphologyBorderInit_16u_C1R;
    static constexpr auto dilate = ippiDilateBorder_16u_C1R;
    static constexpr auto erode = ippiErodeBorder_16u_C1R;
};

template <>
struct platform_calls<float> {
    static constexpr auto get_size = ippiMorphologyBorderGetSize_32f_C1R;
    static constexpr auto init = ippiMorphologyBorderInit_32f_C1R;
    static constexpr auto dilate = ippiDilateBorder_32f_C1R;
    static constexpr auto erode = ippiErodeBorder_32f_C1R;
};

}  // namespace zrmorphop
