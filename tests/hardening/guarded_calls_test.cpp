// SPDX-License-Identifier: BSD-3-Clause
// Correct calls at the entry points with src and dst flush against guard pages, at either end:
// results must match the oracle and no access may stray past the declared extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_plans.hpp"
#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "oracle.hpp"
#include "test_data.hpp"

namespace {

using zrtest::flush;
using zrtest::operation;

struct extent {
    int width, height;
};

struct mask_case {
    const char *name;
    int width, height;
    double density;  // of random on-cells; 1 is a full rectangle
};

// Widths around the vector widths of every target (16, 32 and 64 bytes) and their multiples.
const extent images[] = {{1, 1},  {2, 1},  {1, 9},  {3, 2},   {7, 5},   {15, 3},  {16, 4},  {17, 3},
                         {31, 2}, {33, 3}, {63, 2}, {64, 3},  {65, 2},  {127, 2}, {129, 3}, {257, 2}};

const mask_case masks[] = {
    {"1x1", 1, 1, 1.0},          {"3x3 full", 3, 3, 1.0},  {"2x2 full", 2, 2, 1.0}, {"5x1 line", 5, 1, 1.0},
    {"1x5 column", 1, 5, 1.0},   {"4x6 holes", 4, 6, 0.5}, {"9x3 band", 9, 3, 1.0}, {"7x7 sparse", 7, 7, 0.2},
    {"40x12 larger than most images", 40, 12, 0.1},        {"66x1 line", 66, 1, 1.0},
};

// The mask of a case, with at least one on-cell: never the empty path here.
std::vector<uint8_t> case_mask(const mask_case &m, zrtest::random_engine &rng) {
    std::vector<uint8_t> mask = zrtest::random_mask(rng, m.width, m.height, m.density);
    mask[rng() % mask.size()] = 1;
    return mask;
}

template <class T>
void check_guarded_call(operation op, extent image, const mask_case &m, const std::vector<uint8_t> &mask_bytes,
                        flush side, zrtest::random_engine &rng) {
    const size_t count = size_t(image.width) * image.height;
    zrtest::guarded_array<T> src(count, side), dst(count, side);
    zrtest::guarded_array<uint8_t> mask(mask_bytes.size(), side);
    const std::vector<T> pixels = zrtest::random_image<T>(rng, count, zrtest::hardening_mix());
    std::copy(pixels.begin(), pixels.end(), src.data());
    std::copy(mask_bytes.begin(), mask_bytes.end(), mask.data());
    for (size_t i = 0; i < count; ++i) dst[i] = T(1);

    const double image_size[2] = {double(image.width), double(image.height)};
    const double mask_size[2] = {double(m.width), double(m.height)};
    zrtest::entry_point<T>(op)(src.data(), image_size, mask.data(), mask_size, dst.data());

    const std::vector<T> expected = zrtest::entry_point_reference(op, pixels.data(), image.width, image.height,
                                                                  mask_bytes.data(), m.width, m.height);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(zrtest::same_value(dst[i], expected[i]))
            << zrtest::entry_point_name<T>(op) << " image " << image.width << "x" << image.height << " mask "
            << m.name << (side == flush::end ? " flush end" : " flush start") << ": element " << i << " is "
            << zrtest::describe(dst[i]) << ", expected " << zrtest::describe(expected[i]);
        ASSERT_TRUE(zrtest::same_bits(src[i], pixels[i])) << "source element " << i << " was written";
    }
}

TEST(GuardedCalls, ResultsMatchReferenceWithBuffersAgainstGuardPages) {
    zrtest::random_engine rng(2024);
    zrtest::for_each_element_type([&](auto element) {
        using T = decltype(element);
        for (const operation op : zrtest::both_operations)
            for (const flush side : {flush::end, flush::start})
                for (const extent &image : images)
                    for (const mask_case &m : masks) check_guarded_call<T>(op, image, m, case_mask(m, rng), side, rng);
    });
}

// Tall masks on tall images shrink the strip of columns that the targets process per pass, so wide
// images cross strip boundaries, each one another place where an access could overrun. The widths
// come from the engine's plans: three strips or more for every element type, the last one partial.
TEST(GuardedCalls, WideImagesCrossingStripsWithLargeMasks) {
    struct wide_case {
        int height;
        mask_case mask;
    };
    const wide_case cases[] = {{63, {"64x63 sparse", 64, 63, 0.01}},
                               {35, {"31x31 sparse", 31, 31, 0.15}},
                               {30, {"25x25 full", 25, 25, 1.0}},
                               {4, {"64x4 band", 64, 4, 1.0}}};
    zrtest::random_engine rng(77);
    zrtest::for_each_element_type([&](auto element) {
        using T = decltype(element);
        for (const wide_case &c : cases) {
            const std::vector<uint8_t> mask = case_mask(c.mask, rng);
            const int width = zrtest::width_crossing_strips<T>(c.height, mask, c.mask.width, c.mask.height, 3, 29);
            ASSERT_GE(zrtest::fewest_strips<T>(width, c.height, mask, c.mask.width, c.mask.height), 3)
                << zrtest::entry_points<T>::type_name << " " << c.mask.name << " on " << width << " x " << c.height;
            for (const operation op : zrtest::both_operations)
                check_guarded_call<T>(op, {width, c.height}, c.mask, mask, flush::end, rng);
        }
    });
}

}  // namespace
