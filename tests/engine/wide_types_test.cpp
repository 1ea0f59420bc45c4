// SPDX-License-Identifier: BSD-3-Clause
// The engine's wider element types (int32, uint32, int64, uint64, real64) on every target and path
// against a reference with the engine's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine_support.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/volume_oracle.hpp"

namespace {

using namespace engine_test;
using zrtest::same_bits_or_both_nan;

// The wider types against the placed reference on every target: 64-bit values that differ only
// in their low halves (on both sides of the halves' sign bits), the extremes, for the unsigned
// types values on both sides of the sign bit of their signed lanes (which some targets compute
// them in, flipped), and for real64 infinities, -0 below +0, and NaN of either sign winning
// wherever it is in view.
template <class E>
std::vector<E> wide_values(std::mt19937 &rng, size_t count) {
    std::vector<E> specials;
    if constexpr (std::is_unsigned_v<E>) {
        // half + 1 is the first value with the top bit set: for uint32, half is 0x7fffffff and
        // half + 1 is 0x80000000.
        constexpr E top = std::numeric_limits<E>::max(), half = E(top / 2);
        specials = {E(0), E(1), top, E(top - 1), half, E(half + 1), E(half + 2), E(0xffffu), E(0x10000u)};
        // These constants need more than 32 bits or sit on a half's boundary. 0xffffffff and
        // 0x100000000 order one way as whole values and the other way by their low halves alone.
        if constexpr (sizeof(E) == 8)
            specials.insert(specials.end(), {E(0xffffffffu), E(0x100000000u), E(0x80000000u), E(0xffffffff00000000u),
                                             E(0x80000000ffffffffu), E(0x7fffffff80000000u)});
        std::vector<E> values(count);
        // One value in four, on average, is a special, so extremes often share a window with
        // ordinary values. For uint32 the cast drops the shifted draw and keeps the other.
        for (E &v : values) v = rng() % 4 == 0 ? specials[rng() % specials.size()] : E(uint64_t(rng()) << 32 | rng());
        return values;
    } else if constexpr (sizeof(E) == 8 && !std::is_floating_point_v<E>) {
        // 0x7fffffff and 0x80000000 have equal high halves, so only an unsigned compare of the low
        // halves orders them correctly.
        specials = {E(0), E(-1), INT64_MIN, INT64_MAX, E(0x7fffffff), E(0x80000000ll), E(0xffffffffll), E(0x100000000ll),
                    E(-0x80000000ll), E(-0x100000000ll), E(0x123456780000000ll), E(0x1234567880000000ll)};
    } else if constexpr (std::is_floating_point_v<E>) {
        const E inf = std::numeric_limits<E>::infinity();
        // NaN is left out here, so that check_wide decides whether an image holds one.
        specials = {E(0), -E(0), inf, -inf, E(1e300), E(-1e300), std::numeric_limits<E>::denorm_min(), E(0.5)};
    } else {
        specials = {E(0), E(-1), INT32_MIN, INT32_MAX, E(0x7fff), E(-0x8000)};
    }
    std::vector<E> values(count);
    // The product stays below 2^42, so int64 cannot overflow and real64 holds it exactly; for
    // int32 the cast wraps it over the whole range.
    for (E &v : values) v = rng() % 4 == 0 ? specials[rng() % specials.size()] : E(int64_t(rng()) * 977 - 1000000);
    return values;
}

// Runs erode and dilate through one prepared plan and compares each pixel with a direct scan of
// the mask's on-cells. The plan is prepared under whatever switches the caller has set, so those
// must come first.
template <class E>
void check_wide(const mask_case &m, extents roi, bool with_nan, std::mt19937 &rng) {
    std::vector<E> src = wide_values<E>(rng, size_t(roi.width) * roi.height);
    // The three draws may hit the same pixel, so the image gets one to three NaNs.
    if constexpr (std::is_floating_point_v<E>)
        if (with_nan)
            for (int k = 0; k < 3; ++k) src[rng() % src.size()] = (k % 2 ? -1 : 1) * std::numeric_limits<E>::quiet_NaN();
    // The border comes from the same mix as the pixels, so it can be an extreme too.
    const E border = wide_values<E>(rng, 1)[0];
    prepared plan = prepare<E>(roi, m.cells, m.size);
    for (const operation op : {operation::erode, operation::dilate}) {
        const zrengine::anchors at = zrengine::default_anchors(m.size);
        const zrengine::cell_at anchor = op == operation::dilate ? at.dilate : at.erode;
        std::vector<E> got(src.size());
        // Steps are in bytes, not elements: 41 columns of an 8-byte type give 328.
        const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), step, got.data(), step, roi, 0, roi.height, &border,
                        plan.work.data());
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) {
                // Start from the value that any other replaces; a mask without on-cells leaves it
                // as the expected result.
                E want = op == operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
                for (int q = 0; q < m.size.height; ++q)
                    for (int p = 0; p < m.size.width; ++p) {
                        if (!m.cells[size_t(q) * m.size.width + p]) continue;
                        // The anchor cell lies on the pixel itself. With anchor.col 1, cell p = 0
                        // at x = 0 gives sx = -1, which is outside and reads the border.
                        const int sx = x + p - anchor.col, sy = y + q - anchor.row;
                        const bool inside = sx >= 0 && sx < roi.width && sy >= 0 && sy < roi.height;
                        want = zrtest::extreme_of(op, want, inside ? src[size_t(sy) * roi.width + sx] : border);
                    }
                // A failed ASSERT leaves only check_wide, so the test has to ask HasFatalFailure
                // itself.
                ASSERT_TRUE(same_bits_or_both_nan(got[size_t(y) * roi.width + x], want))
                    << m.name << ", " << zrtest::element_name<E>()
                    << ", " << (op == operation::dilate ? "dilate" : "erode") << ", pixel (" << x << ", " << y
                    << "), path " << zrengine::path_name(plan.p.kind) << ", target " << zrengine::active_target();
            }
    }
}

TEST(EngineWideTypes, MatchTheReferenceOnEveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(64);
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 24};
            zrengine::set_test_switches(&switches);
            // On the 3 x 5 image, a mask wider than 3 or taller than 5 reaches past the edge at
            // every pixel.
            for (const mask_case &m : masks())
                for (const extents roi : {extents{41, 13}, extents{3, 5}}) {
                    check_wide<int32_t>(m, roi, false, rng);
                    check_wide<uint32_t>(m, roi, false, rng);
                    check_wide<int64_t>(m, roi, false, rng);
                    check_wide<uint64_t>(m, roi, false, rng);
                    check_wide<double>(m, roi, false, rng);
                    // real64 runs a second time with NaNs, since a NaN wins its window and would
                    // hide the ordering of the other values there.
                    check_wide<double>(m, roi, true, rng);
                    if (HasFatalFailure()) {
                        // The switches outlive this test, so they are cleared before the early
                        // return as well; otherwise later tests would run with this target and
                        // path forced.
                        zrengine::set_test_switches(nullptr);
                        return;
                    }
                }
        }
    zrengine::set_test_switches(nullptr);
}

}  // namespace
