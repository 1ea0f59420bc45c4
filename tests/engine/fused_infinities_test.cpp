// SPDX-License-Identifier: BSD-3-Clause
// The real32 infinity pass fused into the operations: on every target and path, narrow strips
// too, a result stored with the infinities restored equals the operation followed by
// restore_infinities, bit for bit, also where the border or cells beyond reach decide it; the end
// of the scope counts the rows so written, and nothing outside the scope is restored.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine_support.hpp"

namespace {

using namespace engine_test;

// Random finite values with a fifth of the special ones: both largest finite magnitudes, both
// infinities, NaN, zeros and the neighbours of the extremes, which must stay.
std::vector<float> source_with_extremes(size_t count, std::mt19937 &rng) {
    const float specials[] = {FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN, 0.0f, -0.0f,
                              std::nextafter(FLT_MAX, 0.0f), std::nextafter(-FLT_MAX, 0.0f)};
    std::uniform_real_distribution<float> value(-1.0e6f, 1.0e6f);
    std::vector<float> src(count);
    for (float &v : src) v = rng() % 5 == 0 ? specials[rng() % std::size(specials)] : value(rng);
    return src;
}

// The masks of every path's shape, and two whose cells read outside a 23-row image wherever the
// anchor (the middle row) is: with a cell within reach (a merge with the border) and without
// (every pixel the border).
std::vector<mask_case> fused_masks() {
    std::vector<mask_case> all = masks();
    mask_case merged{"cells beyond reach with one within", {1, 61}, std::vector<uint8_t>(61, 0)};
    merged.cells[0] = merged.cells[30] = merged.cells[60] = 1;
    mask_case only_beyond{"cells beyond reach only", {1, 61}, std::vector<uint8_t>(61, 0)};
    only_beyond.cells[0] = only_beyond.cells[60] = 1;
    all.push_back(merged);
    all.push_back(only_beyond);
    return all;
}

std::string bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

// The operation with the entry points' border (the finite extreme that never wins), run in two
// bands under one scope, against the same operation at once followed by the separate pass.
void check_fused(const mask_case &m, extents roi, std::mt19937 &rng) {
    const std::vector<float> src = source_with_extremes(size_t(roi.width) * roi.height, rng);
    const int64_t step = int64_t(roi.width) * int64_t(sizeof(float));
    for (const operation op : {operation::erode, operation::dilate}) {
        const float border = op == operation::dilate ? -FLT_MAX : FLT_MAX;
        prepared plan = prepare<float>(roi, m.cells, m.size);
        std::vector<float> expected(src.size()), fused(src.size(), 0.5f);
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), step, expected.data(), step, roi, 0, roi.height,
                           &border, plan.work.data());
        zrengine::restore_infinities(expected.data(), expected.size());
        const int32_t split = int32_t(rng() % uint32_t(roi.height + 1));
        zrengine::begin_fused_infinity_pass();
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), step, fused.data(), step, roi, 0, split, &border,
                           plan.work.data());
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), step, fused.data(), step, roi, split, roi.height,
                           &border, plan.work.data());
        ASSERT_EQ(zrengine::end_fused_infinity_pass(), roi.height) << m.name;
        for (size_t k = 0; k < src.size(); ++k)
            ASSERT_EQ(bits_of(fused[k]), bits_of(expected[k]))
                << m.name << ", " << (op == operation::dilate ? "dilate" : "erode") << ", image " << roi.width << " x "
                << roi.height << ", pixel (" << k % size_t(roi.width) << ", " << k / size_t(roi.width) << "), path "
                << zrengine::path_name(plan.p.kind) << ", target " << zrengine::active_target();
    }
}

TEST(FusedInfinityPass, EqualsTheSeparatePassOnEveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(38);
    for (int t = 0; t < target_count; ++t)
        for (const bool narrow : {false, true})
            for (const path kind : zrengine::all_paths) {
                const zrengine::test_switches switches{targets[t]->name, true, kind, narrow ? 40 : 0};
                zrengine::set_test_switches(&switches);
                for (const mask_case &m : fused_masks())
                    for (const extents roi : {extents{70, 23}, extents{5, 23}, extents{130, 8}}) {
                        check_fused(m, roi, rng);
                        if (HasFatalFailure()) {
                            zrengine::set_test_switches(nullptr);
                            return;
                        }
                    }
            }
    zrengine::set_test_switches(nullptr);
}

// Only real32 operations inside the scope are restored and counted; after its end the largest
// finite magnitudes are results like any other.
TEST(FusedInfinityPass, CountsRealRowsInsideTheScopeOnly) {
    const extents roi{9, 4};
    const std::vector<uint8_t> cell{1};
    const extents one{1, 1};
    prepared real = prepare<float>(roi, cell, one);
    prepared bytes = prepare<uint8_t>(roi, cell, one);
    const std::vector<float> src(36, FLT_MAX);
    const std::vector<uint8_t> byte_src(36, 7);
    std::vector<float> dst(36);
    std::vector<uint8_t> byte_dst(36);
    const float border = -FLT_MAX;
    const uint8_t byte_border = 0;
    const int64_t step = 9 * int64_t(sizeof(float));

    EXPECT_EQ(zrengine::end_fused_infinity_pass(), 0) << "no scope was open";
    zrengine::begin_fused_infinity_pass();
    zrengine::run_plan(operation::dilate, bytes.p, bytes.spec.data(), byte_src.data(), 9, byte_dst.data(), 9, roi, 0, 4,
                       &byte_border, bytes.work.data());
    zrengine::run_plan(operation::dilate, real.p, real.spec.data(), src.data(), step, dst.data(), step, roi, 1, 3,
                       &border, real.work.data());
    EXPECT_EQ(zrengine::end_fused_infinity_pass(), 2) << "the real32 rows 1 and 2, not the uint8 ones";
    EXPECT_EQ(byte_dst, byte_src);
    for (int k = 9; k < 27; ++k) EXPECT_EQ(dst[size_t(k)], INFINITY) << "element " << k;

    zrengine::run_plan(operation::dilate, real.p, real.spec.data(), src.data(), step, dst.data(), step, roi, 0, 4,
                       &border, real.work.data());
    for (float v : dst) EXPECT_EQ(v, FLT_MAX) << "restored outside the scope";
    EXPECT_EQ(zrengine::end_fused_infinity_pass(), 0);
}

}  // namespace
