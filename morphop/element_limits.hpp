// SPDX-License-Identifier: BSD-3-Clause
// The entry points' one record per element type: the lowest and highest value (infinities
// counted) and the lowest and highest finite value, from which the empty-mask value and the
// border value of each operation follow, and whether results need the infinities restored.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/types.hpp"

namespace zrmorphop {

template <class T>
struct element_limits {
    static constexpr T lowest() { return std::numeric_limits<T>::lowest(); }
    static constexpr T highest() { return std::numeric_limits<T>::max(); }
    static constexpr T lowest_finite() { return std::numeric_limits<T>::lowest(); }
    static constexpr T highest_finite() { return std::numeric_limits<T>::max(); }
    static constexpr bool restores_infinities = false;
};

template <>
struct element_limits<float> {
    static constexpr float lowest() { return -std::numeric_limits<float>::infinity(); }
    static constexpr float highest() { return std::numeric_limits<float>::infinity(); }
    static constexpr float lowest_finite() { return std::numeric_limits<float>::lowest(); }
    static constexpr float highest_finite() { return std::numeric_limits<float>::max(); }
    // The platform library sees only the finite extremes; a result equal to one stands for the
    // infinity of its sign.
    static constexpr bool restores_infinities = true;
};

// The entry points' names map to the engine's operation.
using zrengine::operation;

// The value of a maximum (dilation) or minimum (erosion) over no elements.
template <class T, operation Op>
constexpr T empty_value() {
    return Op == operation::dilate ? element_limits<T>::lowest() : element_limits<T>::highest();
}

// What the platform library substitutes for pixels outside the image. Finite for real32 because
// the platform library only deals in finite extremes; the infinities are restored afterwards.
template <class T, operation Op>
constexpr T border_value() {
    return Op == operation::dilate ? element_limits<T>::lowest_finite() : element_limits<T>::highest_finite();
}

}  // namespace zrmorphop
