// SPDX-License-Identifier: BSD-3-Clause
// The tests' seeded random bit generator: SplitMix64, quick enough to fill images of many millions
// of pixels, and usable with the standard distributions.
#pragma once

#include <cstdint>

namespace zrtest {

class random_engine {
public:
    using result_type = uint64_t;
    explicit random_engine(uint64_t seed) : state_(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type(0); }
    result_type operator()() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

}  // namespace zrtest
