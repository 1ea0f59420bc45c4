// SPDX-License-Identifier: BSD-3-Clause
// Results of the C API against the brute-force oracle (every element type, anchors, steps, every
// border, constant border values at the types' extremes, masks odd, even and larger than the
// image, images down to 1 x 1) and against the entry points.
#include <gtest/gtest.h>

#include <cfloat>

#include "api_support.hpp"
#include "typed_tests.hpp"
#include "zrmorphop.h"

using namespace apitest;

namespace {

// A width and height in elements, used for masks and images alike.
struct mask_case {
    int64_t w, h;
};
// Paired with each image below, so that a 12 x 11 mask also meets a 1 x 1 image, where nearly the
// whole window lies outside.
const mask_case masks[] = {{1, 1}, {3, 3}, {4, 2}, {2, 5}, {7, 9}, {12, 11}};
const mask_case images[] = {{1, 1}, {1, 5}, {5, 1}, {3, 4}, {17, 13}};
const zrm_border borders[] = {ZRM_BORDER_IGNORE, ZRM_BORDER_CONSTANT, ZRM_BORDER_NEAREST,
                              ZRM_BORDER_REFLECT, ZRM_BORDER_MIRROR, ZRM_BORDER_WRAP};

// Runs each combination of 6 masks, 5 images, 6 borders and 4 anchors by erosion and dilation,
// 1440 calls for one element type. All random data comes from one generator, so a seed repeats the
// same cases, and adding or reordering cases changes the data of those after them.
template <class E>
void check_against_oracle(uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<double> constants = extreme_border_values<E>();
    // Moves on by one for each anchor case, whatever the border, and wraps round the list of
    // constants.
    size_t next_constant = 0;
    for (const mask_case &m : masks)
        for (const mask_case &im : images)
            for (zrm_border border : borders)
                for (int anchor = 0; anchor < 4; ++anchor) {
                    image<E> src(im.w, im.h);
                    fill_random(src, rng);
                    const std::vector<uint8_t> mask = random_mask(m.w, m.h, rng);
                    zrm_options o = options(border);
                    o.border_value = constants[next_constant++ % constants.size()];
                    // Case 0 leaves the anchor at its default, 1 takes the first cell, 2 the last
                    // cell, and 3 a point outside the mask. For a 3 x 3 mask these last three are
                    // (0, 0), (2, 2) and (-2, 4).
                    const int64_t ax[] = {0, 0, m.w - 1, -2}, ay[] = {0, 0, m.h - 1, m.h + 1};
                    o.explicit_anchor = anchor > 0;
                    o.anchor_x = ax[anchor];
                    o.anchor_y = ay[anchor];
                    const zrm_mask zm{mask.data(), m.w, m.h};
                    for (bool dilate : {false, true}) {
                        image<E> dst(im.w, im.h, 5);
                        // The cast to a const reference allows taking the address of the temporary
                        // view, which lives until the end of the full expression and so outlasts
                        // the call.
                        ASSERT_EQ(zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &(const zrm_image &)src.view(),
                                            &(const zrm_image &)dst.view(), &zm, &o),
                                  ZRM_OK);
                        // The oracle gets the same options as the call, so border, constant and
                        // anchor agree on both sides.
                        EXPECT_TRUE(same_bits(dst.pixels(), oracle(dilate, src, mask, m.w, m.h, o)))
                            << zrtest::element_name<E>() << " mask " << m.w << "x" << m.h << " image " << im.w << "x"
                            << im.h << " border " << border << " value " << o.border_value << " anchor " << anchor
                            << (dilate ? " dilate" : " erode");
                        image<E> untouched(im.w, im.h, 5);
                        // Builds the expected store from a newly made image with the result's own
                        // rows copied in, so that a difference can only come from elements outside
                        // the view. Row y starts at (y + 1) * stride because one row of the store
                        // precedes the view.
                        EXPECT_TRUE(same_bits(dst.store, [&] {
                            auto s = untouched.store;
                            for (int64_t y = 0; y < im.h; ++y)
                                std::copy(dst.row(y), dst.row(y) + im.w, s.begin() + (y + 1) * dst.stride);
                            return s;
                        }())) << "wrote outside the view";
                    }
                }
}

}  // namespace

// Every element type the library serves, from the engine's list.
template <class E>
class ApiOracle : public ::testing::Test {};
TYPED_TEST_SUITE(ApiOracle, zrtest::gtest_engine_types);
TYPED_TEST(ApiOracle, EveryBorderAnchorAndMaskMatches) {
    // The type's id is the seed, so a failure for one type can be repeated without running the
    // others.
    check_against_oracle<TypeParam>(uint32_t(zrengine::element_traits<TypeParam>::id));
}

namespace {

// Overloads on the element type let the template below call one name for all four types; dilate
// picks between the two functions of that type.
void entry_point(bool dilate, const uint8_t *s, const double *is, const uint8_t *m, const double *ms, uint8_t *d) {
    (dilate ? dilate_uint8_ipp : erode_uint8_ipp)(s, is, m, ms, d);
}
void entry_point(bool dilate, const int16_t *s, const double *is, const uint8_t *m, const double *ms, int16_t *d) {
    (dilate ? dilate_int16_ipp : erode_int16_ipp)(s, is, m, ms, d);
}
void entry_point(bool dilate, const uint16_t *s, const double *is, const uint8_t *m, const double *ms, uint16_t *d) {
    (dilate ? dilate_uint16_ipp : erode_uint16_ipp)(s, is, m, ms, d);
}
void entry_point(bool dilate, const float *s, const double *is, const uint8_t *m, const double *ms, float *d) {
    (dilate ? dilate_real32_ipp : erode_real32_ipp)(s, is, m, ms, d);
}

// Ignore border, default anchor: the entry points' results, theirs turning +-FLT_MAX into +-inf.
template <class E>
void check_against_entry_points(uint32_t seed) {
    // The entry points take packed pixels and sizes as doubles, with no stride, border or anchor,
    // so only the default options can be compared with them.
    std::mt19937 rng(seed);
    const mask_case sizes[] = {{1, 1}, {3, 3}, {4, 6}, {15, 1}, {1, 8}, {21, 21}, {40, 3}};
    for (const mask_case &m : sizes)
        for (const mask_case im : {mask_case{1, 1}, mask_case{31, 7}, mask_case{64, 45}}) {
            image<E> src(im.w, im.h);
            fill_random(src, rng);
            if constexpr (std::is_floating_point_v<E>) {
                // Puts the largest finite values at opposite corners. In a 1 x 1 image both writes
                // hit the same pixel, and -FLT_MAX is the one that stays.
                src.at(0, 0) = FLT_MAX;
                src.at(im.w - 1, im.h - 1) = -FLT_MAX;
            }
            const std::vector<uint8_t> mask = random_mask(m.w, m.h, rng, 60);
            const zrm_mask zm{mask.data(), m.w, m.h};
            const zrm_options o = options();
            // A copy without the stride's gaps, since the entry points are told only width and
            // height.
            const std::vector<E> packed = src.pixels();
            const double is[2] = {double(im.w), double(im.h)}, ms[2] = {double(m.w), double(m.h)};
            for (bool dilate : {false, true}) {
                image<E> dst(im.w, im.h);
                ASSERT_EQ(zrm_morph(dilate ? ZRM_DILATE : ZRM_ERODE, &(const zrm_image &)src.view(),
                                    &(const zrm_image &)dst.view(), &zm, &o),
                          ZRM_OK);
                // Only our side is converted before the comparison: where it holds FLT_MAX the
                // entry points give infinity, and a bitwise comparison would otherwise fail there.
                std::vector<E> ours = dst.pixels(), theirs(packed.size());
                entry_point(dilate, packed.data(), is, mask.data(), ms, theirs.data());
                if constexpr (std::is_floating_point_v<E>)
                    for (E &v : ours)
                        if (v == FLT_MAX || v == -FLT_MAX) v = v > 0 ? INFINITY : -INFINITY;
                EXPECT_TRUE(same_bits(ours, theirs)) << "mask " << m.w << "x" << m.h << " image " << im.w << "x"
                                                     << im.h << (dilate ? " dilate" : " erode");
            }
        }
}

}  // namespace

TEST(ApiResults, Uint8AgainstEntryPoints) { check_against_entry_points<uint8_t>(11); }
TEST(ApiResults, Int16AgainstEntryPoints) { check_against_entry_points<int16_t>(12); }
TEST(ApiResults, Uint16AgainstEntryPoints) { check_against_entry_points<uint16_t>(13); }
TEST(ApiResults, Float32AgainstEntryPoints) { check_against_entry_points<float>(14); }

// float32: a finite pixel stays finite, a window with no image value gets the identity, NaN spreads.
TEST(ApiResults, Float32Specials) {
    image<float> src(6, 5);
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < 6; ++x) src.at(x, y) = float(x + y);
    src.at(0, 0) = FLT_MAX;
    src.at(5, 4) = -FLT_MAX;
    // A single cell at the default anchor makes each pixel its own result, so the extremes must
    // come back unchanged and not as infinities.
    const uint8_t one = 1;
    const zrm_mask point{&one, 1, 1};
    zrm_options o = options();
    image<float> dst(6, 5);
    ASSERT_EQ(zrm_morph(ZRM_DILATE, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &point, &o), ZRM_OK);
    EXPECT_EQ(dst.at(0, 0), FLT_MAX);
    EXPECT_EQ(dst.at(5, 4), -FLT_MAX);
    o.explicit_anchor = 1;
    // The image is 6 wide, so a shift of 10 clears it from any column, whichever way the operation
    // reads.
    o.anchor_x = -10;  // every cell reads outside the image
    for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE}) {
        ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &point, &o), ZRM_OK);
        // The maximum of no values is -inf and the minimum of none is +inf, so later values could
        // still replace either.
        EXPECT_EQ(dst.at(2, 2), op == ZRM_DILATE ? -INFINITY : INFINITY);
    }
    // The 3 x 3 box reaches one pixel each way, so this NaN must show from (1, 1) to (3, 3).
    src.at(2, 2) = NAN;
    const uint8_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const zrm_mask square{box, 3, 3};
    // Drops the anchor of -10, with which the box would read nothing but outside pixels.
    o = options();
    for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE}) {
        ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)dst.view(), &square, &o), ZRM_OK);
        EXPECT_TRUE(std::isnan(dst.at(1, 1)) && std::isnan(dst.at(3, 3)));
        // The window here covers x 3 to 5 and y 3 to 4 within the image, so it misses the NaN at
        // (2, 2).
        EXPECT_FALSE(std::isnan(dst.at(4, 4)));
    }
}
