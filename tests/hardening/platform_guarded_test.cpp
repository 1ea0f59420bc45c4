// SPDX-License-Identifier: BSD-3-Clause
// Correct platform calls with the specification and work buffer of exactly the reported sizes, and
// src and dst ending at the last byte their steps declare, each against a guard page: results must
// match the oracle and no access may stray outside.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "oracle.hpp"
#include "platform_functions.hpp"
#include "test_data.hpp"

namespace {

using zrtest::flush;
using zrtest::operation;

struct platform_case {
    zripp_size init_roi;  // what the size query and Init see
    zripp_size roi;       // what the operation runs on: Init's or smaller
    int line_padding;     // elements between the end of one line and the start of the next
    zripp_size mask;
    double density;
};

const platform_case cases[] = {
    {{1, 1}, {1, 1}, 0, {1, 1}, 1.0},       {{1, 1}, {1, 1}, 3, {5, 5}, 0.5},       {{7, 3}, {7, 3}, 0, {3, 3}, 1.0},
    {{16, 5}, {16, 5}, 1, {2, 2}, 1.0},     {{17, 4}, {17, 4}, 0, {4, 1}, 1.0},     {{33, 9}, {33, 9}, 5, {1, 6}, 1.0},
    {{64, 3}, {64, 3}, 0, {7, 7}, 0.3},     {{65, 7}, {65, 7}, 64, {9, 3}, 1.0},    {{129, 2}, {129, 2}, 0, {13, 1}, 0.6},
    {{40, 40}, {23, 17}, 0, {5, 5}, 1.0},   {{40, 40}, {40, 1}, 2, {3, 9}, 0.7},    {{30, 20}, {1, 20}, 0, {6, 4}, 0.5},
    {{12, 12}, {12, 12}, 0, {40, 30}, 0.05}, {{300, 6}, {300, 6}, 0, {61, 1}, 1.0}, {{300, 6}, {299, 5}, 7, {1, 61}, 1.0},
    {{800, 40}, {800, 40}, 0, {31, 31}, 0.1}, {{2500, 4}, {2500, 4}, 0, {64, 4}, 1.0},
    // A smaller operation than Init's image, with the work buffer sized for Init's image.
    {{4000, 50}, {40, 50}, 0, {9, 9}, 0.5},  {{4000, 50}, {40, 50}, 0, {5, 5}, 1.0},  {{4000, 50}, {1, 1}, 0, {25, 25}, 0.3},
    // Masks reaching past the image: cells beyond reach read the border for every pixel.
    {{6, 5}, {6, 5}, 0, {40, 41}, 0.05},    {{3, 2}, {3, 2}, 1, {64, 8}, 0.1},      {{1, 1}, {1, 1}, 0, {2, 2}, 1.0},
    {{5, 5}, {4, 5}, 0, {20, 20}, 0.02},    {{2, 7}, {2, 7}, 0, {5, 3}, 0.3},
};

// Border values: half of them special (the type's extremes; for real32 the infinities, both
// zeros and NaN), the others ordinary.
template <class T>
T pick_border(zrtest::random_engine &rng) {
    zrtest::value_mix mix = zrtest::hardening_mix();
    if (rng() % 2 == 0) {
        mix.special_fraction = 7.0 / 8;
        mix.nan_fraction = 1.0 / 8;
    }
    return zrtest::random_value<T>(rng, mix);
}

template <class T>
void check_case(const platform_case &c, flush side, zrtest::random_engine &rng) {
    std::vector<uint8_t> mask = zrtest::random_mask(rng, c.mask.width, c.mask.height, c.density);
    mask[rng() % mask.size()] = 1;
    const int element = int(sizeof(T));
    const int line = c.roi.width + c.line_padding;
    const int step = line * element;
    // The last line needs only its width: nothing after it belongs to the image.
    const size_t elements = size_t(c.roi.height - 1) * line + c.roi.width;
    zrtest::guarded_array<T> src(elements, side), dst(elements, side);
    const std::vector<T> pixels = zrtest::random_image<T>(rng, elements, zrtest::hardening_mix());
    std::memcpy(src.data(), pixels.data(), elements * sizeof(T));

    int spec_size = 0, buffer_size = 0;
    ASSERT_EQ(zrtest::platform_functions<T>::get_size(c.init_roi, c.mask, &spec_size, &buffer_size), zripp_ok);
    zrtest::guarded_bytes spec{size_t(spec_size), side}, work{size_t(buffer_size), side};
    std::memset(work.data(), 0xcd, work.size());
    auto *spec_handle = reinterpret_cast<zripp_morph_spec *>(spec.data());
    ASSERT_EQ(zrtest::platform_functions<T>::init(c.init_roi, mask.data(), c.mask, spec_handle, work.data()),
              zripp_ok);

    // One specification serves both operations, one after the other, on a work buffer the previous
    // call left dirty.
    for (const operation op : zrtest::both_operations) {
        const T border = pick_border<T>(rng);
        std::vector<T> fill(elements, T(9));
        std::memcpy(dst.data(), fill.data(), elements * sizeof(T));
        ASSERT_EQ(zrtest::platform_operation<T>(op)(src.data(), step, dst.data(), step, c.roi, zripp_border_const, border,
                                            spec_handle, work.data()),
                  zripp_ok);
        const std::vector<T> expected = zrtest::platform_reference(
            op, pixels.data(), line, c.roi.width, c.roi.height, mask.data(), c.mask.width, c.mask.height, border);
        for (int y = 0; y < c.roi.height; ++y)
            for (int x = 0; x < line && size_t(y) * line + x < elements; ++x) {
                const size_t i = size_t(y) * line + x;
                const T want = x < c.roi.width ? expected[size_t(y) * c.roi.width + x] : T(9);
                ASSERT_TRUE(x < c.roi.width ? zrtest::same_value(dst[i], want) : zrtest::same_bits(dst[i], want))
                    << zrtest::operation_name(op) << " " << zrtest::entry_points<T>::type_name << " roi " << c.roi.width << "x" << c.roi.height
                    << " (Init " << c.init_roi.width << "x" << c.init_roi.height << ") mask " << c.mask.width << "x"
                    << c.mask.height << " padding " << c.line_padding << ": (" << x << ", " << y << ") is "
                    << zrtest::describe(dst[i]) << ", expected " << zrtest::describe(want) << " (border "
                    << zrtest::describe(border) << ")";
            }
        ASSERT_EQ(std::memcmp(src.data(), pixels.data(), elements * sizeof(T)), 0) << "src was written";
    }
}

TEST(PlatformGuarded, ExactBuffersAgainstGuardPagesGiveReferenceResults) {
    zrtest::random_engine rng(99);
    zrtest::for_each_element_type([&](auto element) {
        for (const flush side : {flush::end, flush::start})
            for (const platform_case &c : cases) check_case<decltype(element)>(c, side, rng);
    });
}

}  // namespace
