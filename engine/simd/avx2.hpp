// SPDX-License-Identifier: BSD-3-Clause
// AVX2 vectors: 32-byte registers with native minimum and maximum for every lane type up to 32
// bits; the signed 64-bit ones select by a comparison, and uint64 is computed as int64
// (paths/lane_keys.hpp).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace zrengine::avx2 {

template <class Lane>
struct vec_base {
    using lane = Lane;
    using reg = __m256i;
    static constexpr int lanes = 32 / sizeof(Lane);
    static reg load(const lane *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(lane *p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    // A store past the caches to a vector-aligned p (a row that is not read again soon).
    static void stream(lane *p, reg v) { _mm256_stream_si256(reinterpret_cast<__m256i *>(p), v); }
    // Lanes of if_set where mask (all ones or none per lane) is set, of if_clear elsewhere.
    static reg select(reg mask, reg if_set, reg if_clear) { return _mm256_blendv_epi8(if_clear, if_set, mask); }
    static reg bit_xor(reg a, reg b) { return _mm256_xor_si256(a, b); }
    // The lanes moved Count lanes up (lane i takes lane i - Count) or down (lane i + Count), zeros
    // shifted in: across the two 128-bit halves by a permute, then a byte alignment in each.
    template <int Count>
    static reg shift_up(reg v) {
        constexpr int bytes = Count * int(sizeof(Lane));
        const reg low_to_high = _mm256_permute2x128_si256(v, v, 0x08);
        if constexpr (bytes == 16) return low_to_high;
        else return _mm256_alignr_epi8(v, low_to_high, 16 - bytes);
    }
    template <int Count>
    static reg shift_down(reg v) {
        constexpr int bytes = Count * int(sizeof(Lane));
        const reg high_to_low = _mm256_permute2x128_si256(v, v, 0x81);
        if constexpr (bytes == 16) return high_to_low;
        else return _mm256_alignr_epi8(high_to_low, v, bytes);
    }
};

template <class Lane>
struct vec;

template <>
struct vec<uint8_t> : vec_base<uint8_t> {
    static reg set1(lane v) { return _mm256_set1_epi8(char(v)); }
    static reg max(reg a, reg b) { return _mm256_max_epu8(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epu8(a, b); }
    // For the combination (passes/combine.hpp): wrapping and saturating differences.
    static reg sub(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm256_subs_epu8(a, b); }
};

template <>
struct vec<int8_t> : vec_base<int8_t> {
    static reg set1(lane v) { return _mm256_set1_epi8(v); }
    static reg max(reg a, reg b) { return _mm256_max_epi8(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epi8(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm256_subs_epi8(a, b); }
};

template <>
struct vec<int16_t> : vec_base<int16_t> {
    static reg set1(lane v) { return _mm256_set1_epi16(v); }
    static reg max(reg a, reg b) { return _mm256_max_epi16(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epi16(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_epi16(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm256_subs_epi16(a, b); }
};

template <>
struct vec<uint16_t> : vec_base<uint16_t> {
    static reg set1(lane v) { return _mm256_set1_epi16(short(v)); }
    static reg max(reg a, reg b) { return _mm256_max_epu16(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epu16(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_epi16(a, b); }
    static reg sub_saturated(reg a, reg b) { return _mm256_subs_epu16(a, b); }
};

template <>
struct vec<int32_t> : vec_base<int32_t> {
    static reg set1(lane v) { return _mm256_set1_epi32(v); }
    static reg greater(reg a, reg b) { return _mm256_cmpgt_epi32(a, b); }
    static reg max(reg a, reg b) { return _mm256_max_epi32(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epi32(a, b); }
    // For the real32 keys (paths/lane_keys.hpp).
    static reg add(reg a, reg b) { return _mm256_add_epi32(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_epi32(a, b); }
    static reg sign_mask(reg a) { return _mm256_srai_epi32(a, 31); }
    static reg shift_right_logical_1(reg a) { return _mm256_srli_epi32(a, 1); }
    // For the infinity pass (passes/infinities.hpp): lanes of all ones where a == b, and a test
    // for any bit set.
    static reg bit_and(reg a, reg b) { return _mm256_and_si256(a, b); }
    static reg bit_or(reg a, reg b) { return _mm256_or_si256(a, b); }
    static reg equal(reg a, reg b) { return _mm256_cmpeq_epi32(a, b); }
    static bool any(reg a) { return _mm256_testz_si256(a, a) == 0; }
    // The magnitude bits flipped where the sign bit is set, by a select on the sign bit.
    static reg flip_magnitude_if_negative(reg a) {
        const __m256 flipped = _mm256_castsi256_ps(_mm256_xor_si256(a, _mm256_set1_epi32(0x7fffffff)));
        return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(a), flipped, _mm256_castsi256_ps(a)));
    }
};

template <>
struct vec<uint32_t> : vec_base<uint32_t> {
    static reg set1(lane v) { return _mm256_set1_epi32(int(v)); }
    static reg max(reg a, reg b) { return _mm256_max_epu32(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_epu32(a, b); }
};

// 64-bit lanes: AVX2 compares them (signed) but has no 64-bit minimum or maximum; they select by
// the comparison.
template <>
struct vec<int64_t> : vec_base<int64_t> {
    static reg set1(lane v) { return _mm256_set1_epi64x(v); }
    static reg greater(reg a, reg b) { return _mm256_cmpgt_epi64(a, b); }
    static reg max(reg a, reg b) { return select(greater(a, b), a, b); }
    static reg min(reg a, reg b) { return select(greater(a, b), b, a); }
    // For the real keys (paths/lane_keys.hpp); no 64-bit arithmetic shift, so the sign by a comparison.
    static reg add(reg a, reg b) { return _mm256_add_epi64(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_epi64(a, b); }
    static reg sign_mask(reg a) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), a); }
    static reg shift_right_logical_1(reg a) { return _mm256_srli_epi64(a, 1); }
    static reg flip_magnitude_if_negative(reg a) {
        const __m256d flipped = _mm256_castsi256_pd(_mm256_xor_si256(a, _mm256_set1_epi64x(0x7fffffffffffffffll)));
        return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(a), flipped, _mm256_castsi256_pd(a)));
    }
    static reg bit_and(reg a, reg b) { return _mm256_and_si256(a, b); }
};

// The reals as numbers, for the combination alone (every other kernel takes them as keys).
template <>
struct vec<float> {
    using lane = float;
    using reg = __m256;
    static constexpr int lanes = 8;
    static reg load(const lane *p) { return _mm256_loadu_ps(p); }
    static void store(lane *p, reg v) { _mm256_storeu_ps(p, v); }
    static reg sub(reg a, reg b) { return _mm256_sub_ps(a, b); }
};

template <>
struct vec<double> {
    using lane = double;
    using reg = __m256d;
    static constexpr int lanes = 4;
    static reg load(const lane *p) { return _mm256_loadu_pd(p); }
    static void store(lane *p, reg v) { _mm256_storeu_pd(p, v); }
    static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
};

// The kernels reach the vectors through this.
struct target {
    static constexpr const char *name = "avx2";
    // The integer types computed in their own lanes (paths/lane_keys.hpp).
    template <class E>
    static constexpr bool native_extremes = !std::is_same_v<E, uint64_t>;
    template <class Lane>
    using vec = avx2::vec<Lane>;
    // Orders the streamed stores before every store after it (and before the call returns).
    static void store_fence() { _mm_sfence(); }
};

}  // namespace zrengine::avx2
