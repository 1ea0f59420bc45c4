// SPDX-License-Identifier: BSD-3-Clause
// The random source images of the benchmark programs that compare with OpenCV.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace zrmorph_bench {

// Full-range integers; reals in +-1e6 and never zero, so that neither the order of -0 and +0 nor the
// real32 entry points' rule for the largest magnitude can make OpenCV's result differ from ours.
template <class T>
std::vector<T> random_image(uint64_t count, uint32_t seed) {
    std::vector<T> values(static_cast<size_t>(count));
    std::mt19937 rng(seed);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> value(T(-1.0e6), T(1.0e6));
        for (auto &v : values)
            do v = value(rng);
            while (v == T(0));
    } else {
        std::uniform_int_distribution<int> value(std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
        for (auto &v : values) v = T(value(rng));
    }
    return values;
}

}  // namespace zrmorph_bench
