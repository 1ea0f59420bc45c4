// Correct calls at the entry points with src and dst flush against guard pages, at either end:
// results must match the reference and no access may stray past the declared extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "guarded_memory.hpp"
#include "public_api.hpp"
#include "oracle.hpp"
#include "random_inputs.hpp"

namespace hardening {
namespace {

struct extent {
    int width, height;
};

struct mask_case {
    const char *name;
    int width, height;
    double density;  // of random on-cells; 1 is a full rectangle
};

// Widths around the vector widths of every engine (16, 32 and 64 bytes) and their multiples.
const extent images[] = {{1, 1},  {2, 1},  {1, 9},  {3, 2},   {7, 5},   {15, 3},  {16, 4},  {17, 3},
                         {31, 2}, {33, 3}, {63, 2}, {64, 3},  {65, 2},  {127, 2}, {129, 3}, {257, 2}};

const mask_case masks[] = {
    {"1x1", 1, 1, 1.0},          {"3x3 full", 3, 3, 1.0},  {"2x2 full", 2, 2, 1.0}, {"5x1 line", 5, 1, 1.0},
    {"1x5 column", 1, 5, 1.0},   {"4x6 holes", 4, 6, 0.5}, {"9x3 band", 9, 3, 1.0}, {"7x7 sparse", 7, 7, 0.2},
    {"40x12 larger than most images", 40, 12, 0.1},        {"66x1 line", 66, 1, 1.0},
};

template <class T>
void check_guarded_call(morph_op op, extent image, const mask_case &m, flush side, std::mt19937 &rng) {
    const size_t count = size_t(image.width) * image.height;
    guarded_array<T> src(count, side), dst(count, side);
    guarded_array<uint8_t> mask(size_t(m.width) * m.height, side);
    const std::vector<T> pixels = random_image<T>(rng, count);
    std::vector<uint8_t> mask_bytes = random_mask(rng, m.width, m.height, m.density);
    mask_bytes[rng() % mask_bytes.size()] = 1;  // never the empty path here
    std::copy(pixels.begin(), pixels.end(), src.data());
    std::copy(mask_bytes.begin(), mask_bytes.end(), mask.data());
    for (size_t i = 0; i < count; ++i) dst[i] = T(1);

    const double image_size[2] = {double(image.width), double(image.height)};
    const double mask_size[2] = {double(m.width), double(m.height)};
    entry_for<T>(op)(src.data(), image_size, mask.data(), mask_size, dst.data());

    const std::vector<T> expected = public_reference(op, pixels.data(), image.width, image.height, mask_bytes.data(),
                                                     m.width, m.height);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(same_value(dst[i], expected[i]))
            << op_name(op) << "_" << public_api<T>::name << " image " << image.width << "x" << image.height
            << " mask " << m.name << (side == flush::end ? " flush end" : " flush start") << ": element " << i
            << " is " << double(dst[i]) << ", expected " << double(expected[i]);
        ASSERT_TRUE(same_value(src[i], pixels[i])) << "source element " << i << " was written";
    }
}

TEST(GuardedCalls, ResultsMatchReferenceWithBuffersAgainstGuardPages) {
    std::mt19937 rng(2024);
    for_each_element_type([&](auto tag) {
        using T = decltype(tag);
        for (const morph_op op : both_ops)
            for (const flush side : {flush::end, flush::start})
                for (const extent &image : images)
                    for (const mask_case &m : masks) check_guarded_call<T>(op, image, m, side, rng);
    });
}

// Tall masks on tall images shrink the strip of columns that the engines process per pass, so wide
// images cross strip boundaries, each one another place where an access could overrun. The first
// case spans several strips for every element type; the others vary the engine path.
TEST(GuardedCalls, WideImagesCrossingStripsWithLargeMasks) {
    struct wide_case {
        extent image;
        mask_case mask;
    };
    const wide_case cases[] = {{{4500, 63}, {"64x63 sparse", 64, 63, 0.01}},
                               {{2100, 35}, {"31x31 sparse", 31, 31, 0.15}},
                               {{1100, 30}, {"25x25 full", 25, 25, 1.0}},
                               {{2500, 4}, {"64x4 band", 64, 4, 1.0}}};
    std::mt19937 rng(77);
    for_each_element_type([&](auto tag) {
        using T = decltype(tag);
        for (const morph_op op : both_ops)
            for (const wide_case &c : cases) check_guarded_call<T>(op, c.image, c.mask, flush::end, rng);
    });
}

}  // namespace
}  // namespace hardening
