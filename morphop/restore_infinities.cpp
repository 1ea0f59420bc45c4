// SPDX-License-Identifier: BSD-3-Clause
// The real32 clean-up pass, done on the bit patterns: a read-only vectorisable scan that
// writes only the blocks holding a largest finite magnitude.
#include "restore_infinities.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrmorphop {

namespace {

// No float other than +-3.4028235e38 has these bit patterns, so comparing bits is the same as
// the ordered equality test, and NaN never matches.
constexpr uint32_t magnitude_mask = 0x7fffffffu;
constexpr uint32_t largest_finite_magnitude = 0x7f7fffffu;

uint32_t bits_of(const float *value) {
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return bits;
}

// Reads the values straight from the array, four at a time where SSE2 (every x86-64) has them,
// so the scan runs at the speed of the cache rather than of the arithmetic. It reads from the
// end down, like the pass over the blocks: a block read upwards inside a pass going downwards
// defeats the hardware prefetcher and made the pass about twice as slow.
bool holds_largest_finite(const float *values, uint64_t count) {
    uint64_t rest = count;
#if defined(__SSE2__)
    const __m128i magnitude = _mm_set1_epi32(int(magnitude_mask));
    const __m128i largest = _mm_set1_epi32(int(largest_finite_magnitude));
    __m128i hits = _mm_setzero_si128();
    for (; rest >= 4; rest -= 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + rest - 4));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi32(_mm_and_si128(bits, magnitude), largest));
    }
    if (_mm_movemask_epi8(hits) != 0) return true;
#endif
    uint32_t found = 0;
    for (uint64_t i = 0; i < rest; ++i) found |= (bits_of(values + i) & magnitude_mask) == largest_finite_magnitude;
    return found != 0;
}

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
    // Results seldom hold the extremes, so untouched blocks are only read. The pass runs from
    // the end, where the rows written last are still in cache.
    constexpr uint64_t block = 64;
    uint64_t end = count;
    for (; end >= block; end -= block)
        if (holds_largest_finite(values + end - block, block)) restore_block(values + end - block, block);
    restore_block(values, end);
}

}  // namespace zrmorphop
