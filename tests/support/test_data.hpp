// Seeded random images and structuring elements, and exact comparison of results (NaN equal to
// NaN, everything else bit for bit), shared by the test groups.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace zrtest {

inline float float_from_bits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline uint32_t bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Equal when both are NaN (any payload) or when the bit patterns agree, so +0 and -0 differ.
template <class T>
bool same_value(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return bits_of(a) == bits_of(b);
    } else {
        return a == b;
    }
}

template <class T>
std::string describe(T v) {
    std::ostringstream out;
    if constexpr (std::is_floating_point_v<T>)
        out << v << " (0x" << std::hex << bits_of(v) << ")";
    else
        out << int64_t(v);
    return out.str();
}

// Empty when the images agree; otherwise the first differing pixel and how many differ.
template <class T>
std::string first_difference(const std::vector<T> &got, const std::vector<T> &want, int width) {
    if (got.size() != want.size()) return "sizes differ";
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < got.size(); ++k)
        if (!same_value(got[k], want[k]) && differing++ == 0) first = k;
    if (differing == 0) return {};
    std::ostringstream out;
    out << differing << " of " << got.size() << " pixels differ; first at (" << first % size_t(width) << ", "
        << first / size_t(width) << "): got " << describe(got[first]) << ", want " << describe(want[first]);
    return out.str();
}

// Values where results go wrong: the extremes, and for float the infinities, the largest finite
// magnitudes and their neighbours, signed zero's positive side, subnormals.
template <class T>
T special_value(std::mt19937_64 &rng) {
    if constexpr (std::is_floating_point_v<T>) {
        static const uint32_t patterns[] = {0x7f800000u, 0xff800000u, 0x7f7fffffu, 0xff7fffffu,
                                            0x7f7ffffeu, 0xff7ffffeu, 0x00000000u, 0x00000001u,
                                            0x80000001u, 0x00800000u};
        return float_from_bits(patterns[rng() % (sizeof patterns / sizeof patterns[0])]);
    } else {
        const T values[] = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                            T(std::numeric_limits<T>::lowest() + 1), T(std::numeric_limits<T>::max() - 1), T(0)};
        return values[rng() % (sizeof values / sizeof values[0])];
    }
}

// NaNs of both signs, quiet and signalling, with the smallest and largest payloads: the engine
// orders floats by their bits, where these sit at both ends of the range.
inline constexpr uint32_t nan_patterns[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff800001u,
                                            0x7fffffffu, 0xffffffffu, 0x7fa5a5a5u, 0xffa5a5a5u};

inline float nan_value(std::mt19937_64 &rng) {
    const uint32_t bits = nan_patterns[rng() % (sizeof nan_patterns / sizeof nan_patterns[0])];
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Values spread over the whole range of T, a fraction of them special; for float also a fraction
// of NaN. No -0.0: which of two equal zeros a maximum keeps is not part of the contract.
template <class T>
std::vector<T> random_image(size_t count, uint64_t seed, double special_fraction = 0.05, double nan_fraction = 0.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<T> image(count);
    for (T &v : image) {
        const double pick = unit(rng);
        if constexpr (std::is_floating_point_v<T>) {
            if (pick < nan_fraction) {
                v = nan_value(rng);
                continue;
            }
        }
        if (pick < nan_fraction + special_fraction) {
            v = special_value<T>(rng);
        } else if constexpr (std::is_floating_point_v<T>) {
            v = float(std::uniform_real_distribution<double>(-1.0e6, 1.0e6)(rng));
            if (v == 0.0f) v = 0.0f;
        } else {
            v = T(std::uniform_int_distribution<int64_t>(std::numeric_limits<T>::lowest(),
                                                         std::numeric_limits<T>::max())(rng));
        }
    }
    return image;
}

enum class mask_shape {
    full,              // every cell on: a rectangle
    single_cell,       // one on-cell at a random position
    horizontal_line,   // one full row at a random height
    vertical_line,     // one full column at a random position
    diagonal,          // cells (k, k)
    anti_diagonal,     // cells (w - 1 - k, k)
    dotted_line,       // every third cell of a random row, column or diagonal
    frame,             // a rectangle with a hole
    band,              // identical rows with gaps, over a run of rows not touching the mask's top
    disk,              // the inscribed ellipse
    random_sparse,     // about 10% of cells
    random_dense       // about 70% of cells
};

inline const char *mask_shape_name(mask_shape shape) {
    switch (shape) {
        case mask_shape::full: return "full";
        case mask_shape::single_cell: return "single_cell";
        case mask_shape::horizontal_line: return "horizontal_line";
        case mask_shape::vertical_line: return "vertical_line";
        case mask_shape::diagonal: return "diagonal";
        case mask_shape::anti_diagonal: return "anti_diagonal";
        case mask_shape::dotted_line: return "dotted_line";
        case mask_shape::frame: return "frame";
        case mask_shape::band: return "band";
        case mask_shape::disk: return "disk";
        case mask_shape::random_sparse: return "random_sparse";
        case mask_shape::random_dense: return "random_dense";
    }
    return "unknown";
}

constexpr mask_shape all_mask_shapes[] = {
    mask_shape::full,     mask_shape::single_cell, mask_shape::horizontal_line, mask_shape::vertical_line,
    mask_shape::diagonal, mask_shape::anti_diagonal, mask_shape::dotted_line,   mask_shape::frame,
    mask_shape::band,     mask_shape::disk,        mask_shape::random_sparse,   mask_shape::random_dense};

// A mw x mh mask of the given shape (cell (p, q) at p + q * mw). On-cells carry assorted nonzero
// bytes, not only 1, since every nonzero byte selects. Random shapes always get one on-cell.
inline std::vector<uint8_t> make_mask(mask_shape shape, int mw, int mh, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> mask(size_t(mw) * size_t(mh), 0);
    auto on = [&](int p, int q) {
        static const uint8_t bytes[] = {1, 1, 2, 255, 0x80, 7};
        if (p >= 0 && p < mw && q >= 0 && q < mh) mask[size_t(p) + size_t(q) * size_t(mw)] = bytes[rng() % 6];
    };
    const int shortest = mw < mh ? mw : mh;
    switch (shape) {
        case mask_shape::full:
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p) on(p, q);
            break;
        case mask_shape::single_cell: on(int(rng() % mw), int(rng() % mh)); break;
        case mask_shape::horizontal_line: {
            const int q = int(rng() % mh);
            for (int p = 0; p < mw; ++p) on(p, q);
            break;
        }
        case mask_shape::vertical_line: {
            const int p = int(rng() % mw);
            for (int q = 0; q < mh; ++q) on(p, q);
            break;
        }
        case mask_shape::diagonal:
            for (int k = 0; k < shortest; ++k) on(k, k);
            break;
        case mask_shape::anti_diagonal:
            for (int k = 0; k < shortest; ++k) on(mw - 1 - k, k);
            break;
        case mask_shape::dotted_line: {
            const int direction = int(rng() % 3);
            const int start = int(rng() % 2);
            if (direction == 0) {
                const int q = int(rng() % mh);
                for (int p = start; p < mw; p += 3) on(p, q);
            } else if (direction == 1) {
                const int p = int(rng() % mw);
                for (int q = start; q < mh; q += 3) on(p, q);
            } else {
                for (int k = start; k < shortest; k += 3) on(k, k);
            }
            break;
        }
        case mask_shape::frame:
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p)
                    if (q == 0 || q == mh - 1 || p == 0 || p == mw - 1) on(p, q);
            break;
        case mask_shape::band: {
            const int first = mh > 2 ? 1 + int(rng() % (mh - 1)) : 0;
            const int rows = 1 + int(rng() % (mh - first));
            for (int q = first; q < first + rows; ++q)
                for (int p = 0; p < mw; ++p)
                    if (p % 4 != 2) on(p, q);
            break;
        }
        case mask_shape::disk: {
            const double rx = mw / 2.0, ry = mh / 2.0;
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p) {
                    const double dx = (p + 0.5 - rx) / rx, dy = (q + 0.5 - ry) / ry;
                    if (dx * dx + dy * dy <= 1.0) on(p, q);
                }
            break;
        }
        case mask_shape::random_sparse:
        case mask_shape::random_dense: {
            const double density = shape == mask_shape::random_sparse ? 0.1 : 0.7;
            std::bernoulli_distribution pick(density);
            for (int q = 0; q < mh; ++q)
                for (int p = 0; p < mw; ++p)
                    if (pick(rng)) on(p, q);
            break;
        }
    }
    bool any = false;
    for (uint8_t b : mask) any = any || b != 0;
    if (!any) on(int(rng() % mw), int(rng() % mh));
    return mask;
}

}  // namespace zrtest
