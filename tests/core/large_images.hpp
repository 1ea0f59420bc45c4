// SPDX-License-Identifier: BSD-3-Clause
// For the tests on images of 2^31 bytes or more: the memory the system can still give, and a
// pixel value that is a function of its position, so that no copy of such an image is needed to
// know what it held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "compare.hpp"

namespace zrtest {

// MemAvailable from /proc/meminfo in bytes, or 0 when it cannot be read.
inline uint64_t available_memory() {
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    std::fclose(f);
    return uint64_t(kib) * 1024;
}

// The value at (x, y) of image `seed`: every bit pattern of the integer types; for real32 about
// one value in 32 is +-3.4028235e38 (which the entry points return as infinities), one in 128 a
// NaN, the rest within +-2^16.
template <class T>
T position_value(uint64_t x, uint64_t y, uint64_t seed) {
    uint64_t h = (x * 0x9e3779b97f4a7c15ull) ^ (y * 0xc2b2ae3d27d4eb4full) ^ (seed * 0x165667b19e3779f9ull);
    h = (h ^ (h >> 29)) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    if constexpr (std::is_floating_point_v<T>) {
        const unsigned pick = unsigned(h >> 57);  // 0 .. 127
        if (pick < 4) return float_from_bits((pick & 1) != 0 ? 0xff7fffffu : 0x7f7fffffu);
        if (pick == 4) return float_from_bits(0x7fc00000u);
        return float(int32_t(uint32_t(h)) >> 15) * 0.5f;
    } else {
        T v;
        std::memcpy(&v, &h, sizeof v);
        return v;
    }
}

}  // namespace zrtest
