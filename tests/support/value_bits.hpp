// SPDX-License-Identifier: BSD-3-Clause
// The raw bits of an element value, zero-extended, so values of every type compare as one integer.
#pragma once

#include <cstdint>
#include <cstring>

namespace zrtest {

template <class T>
uint32_t value_bits(T v) {
    static_assert(sizeof(T) <= 4, "elements are at most 32 bits");
    if constexpr (sizeof(T) == 1) {
        uint8_t b;
        std::memcpy(&b, &v, 1);
        return b;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t b;
        std::memcpy(&b, &v, 2);
        return b;
    } else {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    }
}

}  // namespace zrtest
