// SPDX-License-Identifier: BSD-3-Clause
// The real32 clean-up pass, done on the bit patterns: a read-only vectorisable scan that
// writes only the blocks holding a largest finite magnitude.
#include "restore_infinities.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZRMORPHOP_X86 1
#endif

namespace zrmorphop {

namespace {

// No float other than +-3.4028235e38 has these bit patterns, so comparing bits is the same as
// the ordered equality test, and NaN never matches.
constexpr uint32_t magnitude_mask = 0x7fffffffu;
constexpr uint32_t largest_finite_magnitude = 0x7f7fffffu;

// Results seldom hold the extremes, so untouched blocks are only read; a block of 1 KiB keeps the
// test per block rare and the rewrite of a block that holds one short.
constexpr uint64_t block = 256;

uint32_t bits_of(const float *value) {
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return bits;
}

// A whole block, four values a load where SSE2 (every x86-64) has them.
bool block_holds_largest_finite(const float *values) {
#if defined(__SSE2__)
    const __m128i magnitude = _mm_set1_epi32(int(magnitude_mask));
    const __m128i largest = _mm_set1_epi32(int(largest_finite_magnitude));
    __m128i hits = _mm_setzero_si128();
    for (uint64_t i = 0; i < block; i += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi32(_mm_and_si128(bits, magnitude), largest));
    }
    return _mm_movemask_epi8(hits) != 0;
#else
    uint32_t found = 0;
    for (uint64_t i = 0; i < block; ++i) found |= (bits_of(values + i) & magnitude_mask) == largest_finite_magnitude;
    return found != 0;
#endif
}

#if ZRMORPHOP_X86
// A whole block, eight values a load, for CPUs with AVX2 (chosen at run time).
__attribute__((target("avx2"))) bool block_holds_largest_finite_avx2(const float *values) {
    const __m256i magnitude = _mm256_set1_epi32(int(magnitude_mask));
    const __m256i largest = _mm256_set1_epi32(int(largest_finite_magnitude));
    __m256i hits = _mm256_setzero_si256();
    for (uint64_t i = 0; i < block; i += 8) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i));
        hits = _mm256_or_si256(hits, _mm256_cmpeq_epi32(_mm256_and_si256(bits, magnitude), largest));
    }
    return _mm256_testz_si256(hits, hits) == 0;
}

// AVX2 unless the CPU lacks it or ZRIPP_TARGET, the engine's test switch, asks for sse2 or scalar.
bool scan_with_avx2() {
    static const bool chosen = [] {
        const char *target = std::getenv("ZRIPP_TARGET");
        if (target != nullptr && (std::strcmp(target, "sse2") == 0 || std::strcmp(target, "scalar") == 0))
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return chosen;
}
#endif

// Adding one to 0x7f7fffff (0xff7fffff) gives 0x7f800000 (0xff800000), the same sign's infinity.
void restore_block(float *values, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t bits = bits_of(values + i);
        bits += (bits & magnitude_mask) == largest_finite_magnitude;
        std::memcpy(values + i, &bits, sizeof bits);
    }
}

}  // namespace

void restore_infinities(float *values, uint64_t count) {
    // The pass runs upwards: most of a large result has left the caches by the time the
    // operation ends, and the hardware prefetcher streams memory best in rising order (the same
    // pass from the end down, where the last rows are still cached, measured 10-30 % slower).
    uint64_t start = 0;
#if ZRMORPHOP_X86
    if (scan_with_avx2()) {
        for (; start + block <= count; start += block)
            if (block_holds_largest_finite_avx2(values + start)) restore_block(values + start, block);
    }
#endif
    for (; start + block <= count; start += block)
        if (block_holds_largest_finite(values + start)) restore_block(values + start, block);
    restore_block(values + start, count - start);
}

}  // namespace zrmorphop
