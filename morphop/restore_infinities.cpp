// The real32 clean-up pass, done on the bit patterns: a read-only vectorisable scan that
// writes only the blocks holding a largest finite magnitude.
#include "restore_infinities.hpp"

#include <cstring>

namespace zrmorphop {

namespace {

// No float other than +-3.4028235e38 has these bit patterns, so comparing bits is the same as
// the ordered equality test, and NaN never matches.
constexpr uint32_t magnitude_mask = 0x7fffffffu;
constexpr uint32_t largest_finite_magnitude = 0x7f7fffffu;

// Adding one to 0x7f7fffff (0xff7fffff) gives 0x7f800000 (0xff800000), the same sign's infinity.
void restore_block(float *values, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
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
    for (; end >= block; end -= block) {
        uint32_t bits[block];
        std::memcpy(bits, values + end - block, sizeof bits);
        uint32_t hits = 0;
        for (uint64_t i = 0; i < block; ++i) hits |= uint32_t((bits[i] & magnitude_mask) == largest_finite_magnitude);
        if (hits) restore_block(values + end - block, block);
    }
    restore_block(values, end);
}

}  // namespace zrmorphop
