// SPDX-License-Identifier: BSD-3-Clause
// The real32 infinity rule on one target's vectors: results equal to the largest finite magnitude
// become the infinity of their sign, on the bit patterns: a read-only scan that writes only the blocks
// holding one, the last stored first. Internal linkage, like the path kernels: each target
// compiles its own copy.
#pragma once

#include <cstdint>
#include <cstring>

#include "../types.hpp"

namespace zrengine {
namespace {

// No float other than +-3.4028235e38 has these bit patterns, so comparing bits is the same as
// the ordered equality test, and NaN never matches.
constexpr uint32_t magnitude_mask = 0x7fffffffu;
constexpr uint32_t largest_finite_magnitude = 0x7f7fffffu;

// The rule on real32 bits in the int32 lanes of vector type W. Adding one to 0x7f7fffff
// (0xff7fffff) gives 0x7f800000 (0xff800000), the same sign's infinity; a matching lane of the
// comparison is -1.
template <class W>
typename W::reg restored_infinities(typename W::reg bits) {
    const auto magnitude = W::bit_and(bits, W::set1(int32_t(magnitude_mask)));
    return W::sub(bits, W::equal(magnitude, W::set1(int32_t(largest_finite_magnitude))));
}

template <class Target>
struct infinities_pass {
    using V = typename Target::template vec<int32_t>;
    using R = typename V::reg;
    static constexpr int N = V::lanes;

    // Results seldom hold the extremes, so untouched blocks are only read; a block of 1 KiB keeps
    // the test per block rare and the rewrite of a block that holds one short.
    static constexpr uint64_t block = 256;

    static uint32_t bits_of(const float *value) {
        uint32_t bits;
        std::memcpy(&bits, value, sizeof bits);
        return bits;
    }

    // A whole block, a vector of values a load (one by one on the scalar target, which reads the
    // floats' bits by copy).
    static bool block_holds_largest_finite(const float *values) {
        if constexpr (N == 1) {
            uint32_t found = 0;
            for (uint64_t i = 0; i < block; ++i) found |= (bits_of(values + i) & magnitude_mask) == largest_finite_magnitude;
            return found != 0;
        } else {
            const R magnitude = V::set1(int32_t(magnitude_mask));
            const R largest = V::set1(int32_t(largest_finite_magnitude));
            // Two chains of hits, so that each vector's test waits for no other's.
            R hits = V::set1(0), more_hits = V::set1(0);
            for (uint64_t i = 0; i < block; i += 2 * N) {
                const R bits = V::load(reinterpret_cast<const int32_t *>(values + i));
                const R next_bits = V::load(reinterpret_cast<const int32_t *>(values + i + N));
                hits = V::bit_or(hits, V::equal(V::bit_and(bits, magnitude), largest));
                more_hits = V::bit_or(more_hits, V::equal(V::bit_and(next_bits, magnitude), largest));
            }
            return V::any(V::bit_or(hits, more_hits));
        }
    }

    static void restore_block(float *values, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t bits = bits_of(values + i);
            bits += (bits & magnitude_mask) == largest_finite_magnitude;
            std::memcpy(values + i, &bits, sizeof bits);
        }
    }

    // Segments of 256 KiB from the end of the result down, each scanned upwards. The rows an
    // operation stored last are the ones still in the caches when a pass after it starts, so they
    // are read first, before the pass's own reads push them out; within a segment the scan rises,
    // the order the hardware prefetcher streams memory best in (the whole pass from the end down,
    // value by value, measured 10-30 % slower than rising; rising segments from the end 0-10 %
    // faster than one rising scan from the start, on 2048 x 2048 right after the operation, as
    // much of the result as the caches still hold, on a loaded machine a few MiB of 16).
    static constexpr uint64_t segment = 256 * block;

    static void run_segment(float *values, uint64_t count) {
        uint64_t start = 0;
        for (; start + block <= count; start += block)
            if (block_holds_largest_finite(values + start)) restore_block(values + start, block);
        restore_block(values + start, count - start);
    }

    static void run(float *values, uint64_t count) {
        uint64_t end = count;
        for (; end > segment; end -= segment) run_segment(values + (end - segment), segment);
        run_segment(values, end);
    }
};

}  // namespace
}  // namespace zrengine
