// SPDX-License-Identifier: BSD-3-Clause
// The C++ header: views with steps, the RAII plan, and errors carrying the status.
#include <gtest/gtest.h>

#include <vector>

#include "api_support.hpp"
#include "zrmorph.hpp"

TEST(ApiCpp, PlanAndOneShotMatchTheCCall) {
    std::mt19937 rng(71);
    apitest::image<uint16_t> src(30, 20), expected(30, 20);
    apitest::fill_random(src, rng);
    const std::vector<uint8_t> cells = apitest::random_mask(4, 3, rng);
    const zrm_mask cm{cells.data(), 4, 3};
    zrm::options o;
    o.border = ZRM_BORDER_WRAP;
    zrm_image ev = expected.view();
    const zrm_image sv = src.view();
    ASSERT_EQ(zrm_morph(ZRM_CLOSE, &sv, &ev, &cm, &o), ZRM_OK);

    const zrm::mask m(cells.data(), 4, 3);
    const zrm::view<const uint16_t> in(src.row(0), 30, 20, src.stride * 2);
    std::vector<uint16_t> out(30 * 20);
    zrm::morph<uint16_t>(ZRM_CLOSE, in, zrm::view<uint16_t>(out.data(), 30, 20), m, o);
    EXPECT_EQ(out, expected.pixels());

    const zrm::plan<uint16_t> plan(30, 20, m, o);
    std::vector<uint16_t> again(30 * 20);
    plan.run(ZRM_CLOSE, in, zrm::view<uint16_t>(again.data(), 30, 20));
    EXPECT_EQ(again, expected.pixels());
}

TEST(ApiCpp, ErrorsCarryTheStatus) {
    std::vector<uint8_t> a(12), b(12);
    const uint8_t one = 1;
    const zrm::mask m(&one, 1, 1);
    try {
        zrm::morph<uint8_t>(ZRM_DILATE, zrm::view<const uint8_t>(a.data(), 4, 3), zrm::view<uint8_t>(b.data(), 4, 3, 2), m);
        FAIL() << "a step shorter than a row was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), zrm_status_message(ZRM_INVALID_ARGUMENT));
    }
    const zrm::mask huge(&one, int64_t(1) << 32, 1);
    try {
        zrm::plan<float> p(8, 8, huge);
        FAIL() << "a mask beyond 32 bits was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_MASK_TOO_LARGE);
    }
}
