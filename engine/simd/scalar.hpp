// SPDX-License-Identifier: BSD-3-Clause
// Portable one-lane "vectors" for CPUs without a dedicated target; same interface as the SIMD targets.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zrengine::scalar {

template <class Lane>
struct vec {
    using lane = Lane;
    using reg = Lane;
    static constexpr int lanes = 1;
    static reg load(const lane *p) { return *p; }
    static void store(lane *p, reg v) { *p = v; }
    static void stream(lane *p, reg v) { *p = v; }
    static reg set1(lane v) { return v; }
    static reg max(reg a, reg b) { return a < b ? b : a; }
    static reg min(reg a, reg b) { return b < a ? b : a; }
    // For the real keys (paths/lane_keys.hpp), in unsigned arithmetic where signed would overflow.
    using bits = std::make_unsigned_t<Lane>;
    static reg add(reg a, reg b) { return reg(bits(a) + bits(b)); }
    static reg sub(reg a, reg b) { return reg(bits(a) - bits(b)); }
    static reg bit_xor(reg a, reg b) { return reg(a ^ b); }
    static reg sign_mask(reg a) { return a < 0 ? reg(-1) : reg(0); }
    static reg shift_right_logical_1(reg a) { return reg(bits(a) >> 1); }
    // For the infinity pass (passes/infinities.hpp).
    static reg bit_and(reg a, reg b) { return reg(a & b); }
    static reg bit_or(reg a, reg b) { return reg(a | b); }
    static reg equal(reg a, reg b) { return a == b ? reg(-1) : reg(0); }
    static bool any(reg a) { return a != 0; }
    // For the real keys' NaN under the omit policy (paths/lane_keys.hpp).
    // Branch-free, as the SIMD targets' are, so that the compiler may vectorise the loops around them.
    static reg greater(reg a, reg b) { return reg(-reg(a > b)); }
    static reg select(reg mask, reg if_set, reg if_clear) { return reg((mask & if_set) | (~mask & if_clear)); }
};

// The kernels reach the vectors through this.
struct target {
    static constexpr const char *name = "scalar";
    // The integer types computed in their own lanes (paths/lane_keys.hpp): all but int8, since the
    // compiler vectorises these lanes for the baseline, which on x86-64 (SSE2) orders bytes only
    // as unsigned.
    template <class E>
    static constexpr bool native_extremes = !std::is_same_v<E, int8_t>;
    template <class Lane>
    using vec = scalar::vec<Lane>;
    static void store_fence() {}
};

}  // namespace zrengine::scalar
