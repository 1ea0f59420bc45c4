// Seeded random images and masks for the hardening and fuzz tests, rich in the values where results go wrong:
// type extremes, and for real32 NaN, infinities, the largest finite magnitudes and their neighbours.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace hardening {

template <class T>
T special_value(unsigned which) {
    if constexpr (std::is_floating_point_v<T>) {
        const uint32_t patterns[] = {0x7fc00000u, 0x7f800000u, 0xff800000u, 0x7f7fffffu,
                                     0xff7fffffu, 0x7f7ffffeu, 0x80000000u, 0x00000001u};
        T v;
        std::memcpy(&v, &patterns[which % 8], sizeof v);
        return v;
    } else {
        const T values[] = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                            T(std::numeric_limits<T>::lowest() + 1), T(std::numeric_limits<T>::max() - 1)};
        return values[which % 4];
    }
}

// About one element in sixteen is a special value; the rest spread over the type's range.
template <class T>
std::vector<T> random_image(std::mt19937 &rng, size_t count) {
    std::vector<T> image(count);
    std::uniform_int_distribution<int> pick(0, 15);
    for (T &v : image) {
        if (pick(rng) == 0) {
            v = special_value<T>(unsigned(rng()));
        } else if constexpr (std::is_floating_point_v<T>) {
            v = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
        } else {
            v = T(std::uniform_int_distribution<long>(std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max())(rng));
        }
    }
    return image;
}

// On-bytes take the values 1, 2 and 255, which must all count the same.
inline std::vector<uint8_t> random_mask(std::mt19937 &rng, int width, int height, double density) {
    std::vector<uint8_t> mask(size_t(width) * size_t(height));
    std::bernoulli_distribution on(density);
    const uint8_t on_values[] = {1, 2, 255};
    for (uint8_t &b : mask) b = on(rng) ? on_values[rng() % 3] : 0;
    return mask;
}

}  // namespace hardening
