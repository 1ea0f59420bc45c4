// Portable one-lane "vectors" for CPUs without a dedicated engine; same interface as the SIMD targets.
#pragma once

#include <cstdint>

namespace zripp::scalar {

inline constexpr const char *target_name = "scalar";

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

// real32 is processed as order-preserving int32 keys (see keys.hpp): bits <-> keys.
inline int32_t keys_from_float_bits(int32_t bits, int32_t nan_key) {
    if ((uint32_t(bits) & 0x7fffffffu) > 0x7f800000u) return nan_key;
    return int32_t(uint32_t(bits) ^ (uint32_t(bits >> 31) >> 1));
}
inline int32_t float_bits_from_keys(int32_t keys) { return int32_t(uint32_t(keys) ^ (uint32_t(keys >> 31) >> 1)); }

}  // namespace zripp::scalar
