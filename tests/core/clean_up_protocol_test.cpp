// SPDX-License-Identifier: BSD-3-Clause
// The real32 clean-up pass of the entry points, seen through the recording stand-in, which copies
// src to dst: what the operation left in dst, whatever its status and however long the result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare.hpp"
#include "elements.hpp"
#include "entry_points.hpp"
#include "recording_platform.h"

namespace {

using zrtest::operation;

// The clean-up pass on what the operation left in dst (the stand-in copies src): the largest
// finite magnitudes become infinities, their neighbours and NaN stay, also when the operation fails.
class RealCleanUp : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { zrrec_reset(); }
};

TEST_P(RealCleanUp, TurnsLargestFiniteMagnitudesIntoInfinitiesWhateverTheStatus) {
    using zrtest::float_from_bits;
    const std::vector<uint32_t> in = {0x7f7fffffu, 0xff7fffffu, 0x7f7ffffeu, 0xff7ffffeu, 0x7fc00000u,
                                      0x7f800000u, 0xff800000u, 0x00000000u, 0x80000000u, 0x3f800000u};
    const std::vector<uint32_t> out = {0x7f800000u, 0xff800000u, 0x7f7ffffeu, 0xff7ffffeu, 0x7fc00000u,
                                       0x7f800000u, 0xff800000u, 0x00000000u, 0x80000000u, 0x3f800000u};
    std::vector<float> src;
    for (uint32_t bits : in) src.push_back(float_from_bits(bits));
    const double image_size[2] = {5, 2};
    const double mask_size[2] = {1, 1};
    const uint8_t mask = 1;
    for (const operation op : zrtest::both_operations) {
        SCOPED_TRACE(zrtest::operation_name(op));
        zrrec_reset();
        zrrec_set_status(op == operation::dilate ? zrrec_dilate : zrrec_erode, GetParam() ? zripp_err_spec : zripp_ok);
        std::vector<float> dst(10, 0.5f);
        zrtest::entry_point<float>(op)(src.data(), image_size, &mask, mask_size, dst.data());
        for (size_t k = 0; k < in.size(); ++k) {
            if (std::isnan(dst[k]) && std::isnan(float_from_bits(out[k]))) continue;
            EXPECT_EQ(zrtest::bits_of(dst[k]), out[k]) << "element " << k;
        }
    }
}

// Results longer than the pass's blocks: extremes at the ends, at block edges and scattered,
// beside values that must stay, so a block skipped, scanned short or rewritten wrongly shows.
TEST(RealCleanUpOfLongResults, ReachesEveryElement) {
    using zrtest::float_from_bits;
    struct image_case {
        int width, height;
        std::vector<int> extremes;  // positions holding a largest finite magnitude
    };
    std::vector<image_case> cases = {
        {64, 1, {0, 63}}, {130, 1, {1, 63, 64, 65, 127, 128}}, {37, 7, {}},
        {200, 3, {3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73, 80, 599}},
        {300, 3, {255, 256, 257, 511, 512, 513, 767, 768, 899}}, {256, 1, {255}}, {255, 1, {254}},
    };
    // A single extreme anywhere in a result of two blocks and a remainder, for the blocks of
    // 64 and of 256 values that the scan has used.
    for (int k = 0; k < 150; ++k) cases.push_back({50, 3, {k}});
    for (int k = 0; k < 650; ++k) cases.push_back({130, 5, {k}});
    const uint32_t keep[] = {0x7f7ffffeu, 0xff7ffffeu, 0x7fc00000u, 0x3f800000u, 0x80000000u};
    const double mask_size[2] = {1, 1};
    const uint8_t mask = 1;
    for (const image_case &c : cases) {
        const size_t count = size_t(c.width) * size_t(c.height);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", first extreme at "
                                        << (c.extremes.empty() ? -1 : c.extremes[0]));
        std::vector<uint32_t> in(count), want(count);
        for (size_t k = 0; k < count; ++k) in[k] = want[k] = keep[k % 5];
        for (size_t i = 0; i < c.extremes.size(); ++i) {
            const bool negative = i % 2 == 1;
            in[size_t(c.extremes[i])] = negative ? 0xff7fffffu : 0x7f7fffffu;
            want[size_t(c.extremes[i])] = negative ? 0xff800000u : 0x7f800000u;
        }
        std::vector<float> src, dst(count, 0.5f);
        for (uint32_t bits : in) src.push_back(float_from_bits(bits));
        const double image_size[2] = {double(c.width), double(c.height)};
        zrrec_reset();
        zrtest::entry_point<float>(operation::dilate)(src.data(), image_size, &mask, mask_size, dst.data());
        for (size_t k = 0; k < count; ++k) EXPECT_EQ(zrtest::bits_of(dst[k]), want[k]) << "element " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(OperationStatus, RealCleanUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "OperationFails" : "OperationSucceeds");
                         });

}  // namespace
