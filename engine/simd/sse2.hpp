// SPDX-License-Identifier: BSD-3-Clause
// SSE2 vectors, the x86-64 baseline: 16-byte registers, with the unsigned 16-bit and signed 32-
// and 64-bit extremes that SSE2 lacks built from saturating and compare instructions; it has no
// signed 8-bit, unsigned 32-bit or unsigned 64-bit ones either, and computes int8 as uint8, uint32
// as int32 and uint64 as int64 (paths/lane_keys.hpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace zrengine::sse2 {

template <class Lane>
struct vec_base {
    using lane = Lane;
    using reg = __m128i;
    static constexpr int lanes = 16 / sizeof(Lane);
    static reg load(const lane *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(lane *p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    // A store past the caches to a vector-aligned p (a row that is not read again soon).
    static void stream(lane *p, reg v) { _mm_stream_si128(reinterpret_cast<__m128i *>(p), v); }
    // Lanes of if_set where mask is set, of if_clear elsewhere: the extremes SSE2 lacks.
    static reg select(reg mask, reg if_set, reg if_clear) {
        return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
    }
    // For int8 computed as uint8 (paths/lane_keys.hpp) and the real keys.
    static reg bit_xor(reg a, reg b) { return _mm_xor_si128(a, b); }
    // The lanes moved Count lanes up (lane i takes lane i - Count) or down (lane i + Count), zeros
    // shifted in.
    template <int Count>
    static reg shift_up(reg v) { return _mm_slli_si128(v, Count * int(sizeof(Lane))); }
    template <int Count>
    static reg shift_down(reg v) { return _mm_srli_si128(v, Count * int(sizeof(Lane))); }
};

template <class Lane>
struct vec;

template <>
struct vec<uint8_t> : vec_base<uint8_t> {
    static reg set1(lane v) { return _mm_set1_epi8(char(v)); }
    static reg max(reg a, reg b) { return _mm_max_epu8(a, b); }
    static reg min(reg a, reg b) { return _mm_min_epu8(a, b); }
    // For the combination (passes/combine.hpp): wrapping and saturating differences.
    static reg sub(reg a, reg b) { return _mm_sub_epi8(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm_subs_epu8(a, b); }
};

// int8 only for the combination: the kernels compute it as uint8 with the sign bit flipped
// (paths/lane_keys.hpp), since SSE2 orders bytes only as unsigned.
template <>
struct vec<int8_t> : vec_base<int8_t> {
    static reg sub(reg a, reg b) { return _mm_sub_epi8(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm_subs_epi8(a, b); }
};

template <>
struct vec<int16_t> : vec_base<int16_t> {
    static reg set1(lane v) { return _mm_set1_epi16(v); }
    static reg max(reg a, reg b) { return _mm_max_epi16(a, b); }
    static reg min(reg a, reg b) { return _mm_min_epi16(a, b); }
    static reg sub(reg a, reg b) { return _mm_sub_epi16(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm_subs_epi16(a, b); }
};

template <>
struct vec<uint16_t> : vec_base<uint16_t> {
    static reg set1(lane v) { return _mm_set1_epi16(short(v)); }
    // max(a, b) = b + (a - b saturated at 0); min(a, b) = a - (a - b saturated at 0).
    static reg max(reg a, reg b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); }
    static reg min(reg a, reg b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
    static reg sub(reg a, reg b) { return _mm_sub_epi16(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm_subs_epu16(a, b); }
};

template <>
struct vec<int32_t> : vec_base<int32_t> {
    static reg set1(lane v) { return _mm_set1_epi32(v); }
    static reg greater(reg a, reg b) { return _mm_cmpgt_epi32(a, b); }
    static reg max(reg a, reg b) { return select(greater(a, b), a, b); }
    static reg min(reg a, reg b) { return select(greater(a, b), b, a); }
    // For the real32 keys (paths/lane_keys.hpp).
    static reg add(reg a, reg b) { return _mm_add_epi32(a, b); }
    static reg sub(reg a, reg b) { return _mm_sub_epi32(a, b); }
    static reg sign_mask(reg a) { return _mm_srai_epi32(a, 31); }
    static reg shift_right_logical_1(reg a) { return _mm_srli_epi32(a, 1); }
    // For the infinity pass (passes/infinities.hpp): lanes of all ones where a == b, and a test
    // for any bit set.
    static reg bit_and(reg a, reg b) { return _mm_and_si128(a, b); }
    static reg bit_or(reg a, reg b) { return _mm_or_si128(a, b); }
    static reg equal(reg a, reg b) { return _mm_cmpeq_epi32(a, b); }
    static bool any(reg a) { return _mm_movemask_epi8(a) != 0; }
};

// 64-bit lanes: SSE2 has no 64-bit compare. a > b (signed) is the high halves' signed compare,
// or equal high halves and the low halves' unsigned compare (signed after flipping their top
// bit), spread over both halves of the lane.
template <>
struct vec<int64_t> : vec_base<int64_t> {
    static reg set1(lane v) { return _mm_set1_epi64x(v); }
    static reg greater(reg a, reg b) {
        const reg low_sign = _mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u));
        const reg x = _mm_xor_si128(a, low_sign), y = _mm_xor_si128(b, low_sign);
        const reg gt = _mm_cmpgt_epi32(x, y), eq = _mm_cmpeq_epi32(x, y);
        const reg gt_high = _mm_shuffle_epi32(gt, _MM_SHUFFLE(3, 3, 1, 1));
        const reg eq_high = _mm_shuffle_epi32(eq, _MM_SHUFFLE(3, 3, 1, 1));
        const reg gt_low = _mm_shuffle_epi32(gt, _MM_SHUFFLE(2, 2, 0, 0));
        return _mm_or_si128(gt_high, _mm_and_si128(eq_high, gt_low));
    }
    static reg max(reg a, reg b) { return select(greater(a, b), a, b); }
    static reg min(reg a, reg b) { return select(greater(a, b), b, a); }
    // For the real keys (paths/lane_keys.hpp); the sign from the high halves' arithmetic shift.
    static reg add(reg a, reg b) { return _mm_add_epi64(a, b); }
    static reg sub(reg a, reg b) { return _mm_sub_epi64(a, b); }
    static reg sign_mask(reg a) { return _mm_shuffle_epi32(_mm_srai_epi32(a, 31), _MM_SHUFFLE(3, 3, 1, 1)); }
    static reg shift_right_logical_1(reg a) { return _mm_srli_epi64(a, 1); }
    static reg bit_and(reg a, reg b) { return _mm_and_si128(a, b); }
};

// The reals as numbers, for the combination alone (every other kernel takes them as keys).
template <>
struct vec<float> {
    using lane = float;
    using reg = __m128;
    static constexpr int lanes = 4;
    static reg load(const lane *p) { return _mm_loadu_ps(p); }
    static void store(lane *p, reg v) { _mm_storeu_ps(p, v); }
    static reg sub(reg a, reg b) { return _mm_sub_ps(a, b); }
};

template <>
struct vec<double> {
    using lane = double;
    using reg = __m128d;
    static constexpr int lanes = 2;
    static reg load(const lane *p) { return _mm_loadu_pd(p); }
    static void store(lane *p, reg v) { _mm_storeu_pd(p, v); }
    static reg sub(reg a, reg b) { return _mm_sub_pd(a, b); }
};

// The kernels reach the vectors through this.
struct target {
    static constexpr const char *name = "sse2";
    // The integer types computed in their own lanes (paths/lane_keys.hpp).
    template <class E>
    static constexpr bool native_extremes =
        !std::is_same_v<E, int8_t> && !std::is_same_v<E, uint32_t> && !std::is_same_v<E, uint64_t>;
    template <class Lane>
    using vec = sse2::vec<Lane>;
    // Orders the streamed stores before every store after it (and before the call returns).
    static void store_fence() { _mm_sfence(); }
};

}  // namespace zrengine::sse2
