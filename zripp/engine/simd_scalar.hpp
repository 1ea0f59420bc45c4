// Portable one-lane "vectors" for CPUs without a dedicated engine; same interface as the SIMD targets.
#pragma once

#include <cstdint>

namespace zripp::scalar {

template <class Lane>
struct vec {
    using lane = Lane;
    using reg = Lane;
    static constexpr int lanes = 1;
    static reg load(const lane *p) { return *p; }
    static void store(lane *p, reg v) { *p = v; }
    static reg set1(lane v) { return v; }
    static reg max(reg a, reg b) { return a < b ? b : a; }
    static reg min(reg a, reg b) { return b < a ? b : a; }
};

// The engine template reaches the vectors and the real32 key conversion through this.
struct target {
    static constexpr const char *name = "scalar";
    template <class Lane>
    using vec = scalar::vec<Lane>;

    // real32 is processed as order-preserving int32 keys: negative floats get their magnitude
    // bits flipped, then all keys move by `shift` (row_kernels explains the NaN placement).
    static int32_t keys_from_float_bits(int32_t bits, int32_t shift) {
        return int32_t((uint32_t(bits) ^ (uint32_t(bits >> 31) >> 1)) + uint32_t(shift));
    }
    static int32_t float_bits_from_keys(int32_t keys, int32_t shift) {
        const uint32_t flipped = uint32_t(keys) - uint32_t(shift);
        return int32_t(flipped ^ (uint32_t(int32_t(flipped) >> 31) >> 1));
    }
};

}  // namespace zripp::scalar
