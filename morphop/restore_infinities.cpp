// The real32 clean-up pass, done on the bit patterns so that it vectorises without branches.
#include "restore_infinities.hpp"

#include <cstring>

namespace zrmorphop {

void restore_infinities(float *values, uint64_t count) {
    // No float other than +-3.4028235e38 has these bit patterns, so comparing bits is the same as
    // the ordered equality test, and NaN never matches. Adding one to 0x7f7fffff (0xff7fffff)
    // gives 0x7f800000 (0xff800000), the infinity of the same sign.
    constexpr uint32_t largest_finite_magnitude = 0x7f7fffffu;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        bits += (bits & 0x7fffffffu) == largest_finite_magnitude;
        std::memcpy(values + i, &bits, sizeof bits);
    }
}

}  // namespace zrmorphop
