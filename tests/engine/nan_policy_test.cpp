// SPDX-License-Identifier: BSD-3-Clause
// The reals' NaN policies on every target and path against a brute-force reference: under omit a
// NaN cell never changes a result and a window of NaN alone gives the quiet NaN, with NaN at the
// image's edges under every border mode, -0 below +0, bands of rows and composites; the integer
// types ignore the policy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_support.hpp"
#include "tests/support/elements.hpp"

namespace {

using namespace engine_test;
using zrengine::border_mode;
using zrengine::nan_policy;

template <class E>
using bits_of = std::conditional_t<sizeof(E) == 4, uint32_t, uint64_t>;

template <class E>
E from_bits(bits_of<E> bits) {
    E v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <class E>
bits_of<E> bits(E v) {
    bits_of<E> b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// What omit gives a window of NaN alone (types.hpp).
template <class E>
E quiet_nan() {
    return from_bits<E>(sizeof(E) == 4 ? bits_of<E>(0x7fc00000u) : bits_of<E>(0x7ff8000000000000ull));
}

// NaNs of both signs, quiet and signalling, with the smallest and largest payloads.
template <class E>
std::vector<E> nans() {
    using B = bits_of<E>;
    const int fraction = std::numeric_limits<E>::digits - 1;
    const B sign = B(1) << (sizeof(E) * 8 - 1), exponent = (sign - 1) & ~((B(1) << fraction) - 1);
    const B quiet = B(1) << (fraction - 1), largest = (B(1) << fraction) - 1;
    std::vector<E> out;
    for (const B payload : {quiet, B(1), largest, B(quiet | 5)})
        for (const B s : {B(0), sign}) out.push_back(from_bits<E>(B(s | exponent | payload)));
    return out;
}

// About a quarter NaN, infinities and both zeros among values with repeats; a block of NaN large
// enough for windows of NaN alone, and NaN down the first column and along the last row, which
// the mapping modes read again outside the image.
template <class E>
std::vector<E> nan_image(extents roi, std::mt19937 &rng) {
    const std::vector<E> nan = nans<E>();
    const E inf = std::numeric_limits<E>::infinity();
    const E specials[] = {E(0), -E(0), inf, -inf};
    std::vector<E> image(size_t(roi.width) * size_t(roi.height));
    for (E &v : image) {
        const uint32_t pick = rng() % 8;
        v = pick < 2 ? nan[rng() % nan.size()] : pick == 2 ? specials[rng() % 4] : E(int(rng() % 41) - 20) * E(0.5);
    }
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const bool block = y >= roi.height / 3 && y < roi.height / 3 + (roi.height + 1) / 2 && x >= roi.width / 4 &&
                               x < roi.width / 4 + (roi.width + 1) / 2;
            if (block || x == 0 || y == roi.height - 1) image[size_t(y) * roi.width + x] = nan[rng() % nan.size()];
        }
    return image;
}

// a above b in the operations' order of numbers, -0 below +0.
template <class E>
bool above(E a, E b) {
    return a > b || (a == b && !std::signbit(a) && std::signbit(b));
}

// Pixel (x, y) under omit: the operation over the values of the window that are not NaN, outside
// positions reading the border value (constant) or the pixel they map to; the quiet NaN when none
// is left.
template <class E>
E omitted_reference(operation op, const std::vector<E> &src, extents roi, const mask_case &m, zrengine::cell_at anchor,
                    border_mode mode, E border, int x, int y) {
    bool any = false;
    E acc = E(0);
    for (int q = 0; q < m.size.height; ++q)
        for (int p = 0; p < m.size.width; ++p) {
            if (!m.cells[size_t(q) * m.size.width + p]) continue;
            const int64_t sx = x + p - anchor.col, sy = y + q - anchor.row;
            const bool inside = sx >= 0 && sx < roi.width && sy >= 0 && sy < roi.height;
            E v = border;
            if (inside || mode != border_mode::constant)
                v = src[size_t(zrtest::unfold(mode, sy, roi.height)) * roi.width +
                        size_t(zrtest::unfold(mode, sx, roi.width))];
            if (v != v) continue;
            if (!any || (op == operation::dilate ? above(v, acc) : above(acc, v))) acc = v;
            any = true;
        }
    return any ? acc : quiet_nan<E>();
}

template <class E>
std::string described(E v) {
    return std::to_string(v) + " (bits " + std::to_string(bits(v)) + ")";
}

// The operation under omit on `roi` in two bands, split at a random row, on the current target.
template <class E>
std::vector<E> run_omit(operation op, prepared &plan, const std::vector<E> &src, extents roi, E border,
                        std::mt19937 &rng) {
    std::vector<E> got(src.size(), from_bits<E>(bits_of<E>(0x5a5a5a5a5a5a5a5aull)));
    const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
    const int split = int(rng() % uint32_t(roi.height + 1));
    for (const auto &[first, end] : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), step, got.data(), step, roi, first, end, &border,
                           plan.work.data());
    return got;
}

template <class E>
::testing::AssertionResult omit_matches(const mask_case &m, extents roi, border_mode mode, std::mt19937 &rng) {
    const std::vector<E> src = nan_image<E>(roi, rng);
    prepared plan = prepare<E>(roi, m.cells, m.size, mode, nan_policy::omit);
    const zrengine::anchors at = zrengine::default_anchors(m.size);
    for (const operation op : {operation::erode, operation::dilate}) {
        // The constant border: the operation's identity, or a number among the image's.
        const E identity = op == operation::dilate ? -std::numeric_limits<E>::infinity() : std::numeric_limits<E>::infinity();
        const E border = rng() % 2 ? identity : E(int(rng() % 41) - 20) * E(0.5);
        const zrengine::cell_at anchor = op == operation::dilate ? at.dilate : at.erode;
        const std::vector<E> got = run_omit(op, plan, src, roi, border, rng);
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) {
                const E want = omitted_reference(op, src, roi, m, anchor, mode, border, x, y);
                const E value = got[size_t(y) * roi.width + x];
                if (bits(value) != bits(want))
                    return ::testing::AssertionFailure()
                           << m.name << ", " << sizeof(E) << "-byte real, " << (op == operation::dilate ? "dilate" : "erode")
                           << ", mode " << int(mode) << ", border " << described(border) << ", image " << roi.width
                           << " x " << roi.height << ", pixel (" << x << ", " << y << "): " << described(value)
                           << ", want " << described(want) << ", path " << zrengine::path_name(plan.p.kind)
                           << ", target " << zrengine::active_target();
            }
    }
    return ::testing::AssertionSuccess();
}

class EngineNanPolicy : public ::testing::Test {
protected:
    void TearDown() override { zrengine::set_test_switches(nullptr); }
};

std::vector<const zrengine::target_kernels *> usable_targets() {
    const zrengine::target_kernels *targets[3];
    return std::vector<const zrengine::target_kernels *>(targets, targets + zrengine::usable_targets(targets, 3));
}

// Every target and path, every border mode, masks of every path's shape (some larger than the
// smaller images), in strips of at most 16 columns.
TEST_F(EngineNanPolicy, OmitMatchesTheReferenceOnEveryTargetPathAndBorder) {
    std::mt19937 rng(77);
    const extents rois[] = {{37, 9}, {6, 5}, {1, 3}};
    size_t counter = 0;
    for (const zrengine::target_kernels *target : usable_targets())
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{target->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            for (const mask_case &m : masks())
                for (const border_mode mode : {border_mode::constant, border_mode::nearest, border_mode::reflect,
                                               border_mode::mirror, border_mode::wrap}) {
                    const extents roi = rois[counter++ % std::size(rois)];
                    ASSERT_TRUE(omit_matches<float>(m, roi, mode, rng));
                    ASSERT_TRUE(omit_matches<double>(m, roi, mode, rng));
                }
        }
}

// Windows of NaN alone give the quiet NaN, and under the identity border a window of NaN cells
// and outside positions gives the identity: an image of NaN alone, eroded by a 3 x 3 square.
TEST_F(EngineNanPolicy, NanAloneGivesTheQuietNanInsideAndTheIdentityAtTheBorder) {
    const extents roi{9, 6};
    const mask_case square{"square 3", {3, 3}, std::vector<uint8_t>(9, 1)};
    const std::vector<float> src(54, nans<float>()[3]);
    std::mt19937 rng(3);
    for (const zrengine::target_kernels *target : usable_targets()) {
        const zrengine::test_switches switches{target->name, false, path::runs, 0};
        zrengine::set_test_switches(&switches);
        prepared plan = prepare<float>(roi, square.cells, square.size, border_mode::constant, nan_policy::omit);
        const std::vector<float> got = run_omit(operation::erode, plan, src, roi, INFINITY, rng);
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) {
                const bool edge = x == 0 || y == 0 || x == roi.width - 1 || y == roi.height - 1;
                EXPECT_EQ(bits(got[size_t(y) * roi.width + x]), edge ? bits(INFINITY) : 0x7fc00000u)
                    << "(" << x << ", " << y << "), target " << target->name;
            }
    }
}

// Composites of omit's results: the opening, whose second pass reads the quiet NaNs of the first,
// and the gradient, whose difference takes NaN from either side.
TEST_F(EngineNanPolicy, CompositesOfOmittedResultsMatchTheReference) {
    const extents roi{29, 11};
    const mask_case disk = masks().back();
    std::mt19937 rng(9);
    for (const zrengine::target_kernels *target : usable_targets()) {
        const zrengine::test_switches switches{target->name, false, path::runs, 0};
        zrengine::set_test_switches(&switches);
        const std::vector<double> src = nan_image<double>(roi, rng);
        prepared plan = prepare<double>(roi, disk.cells, disk.size, border_mode::reflect, nan_policy::omit);
        const zrengine::anchors at = zrengine::default_anchors(disk.size);
        auto reference = [&](operation op, const std::vector<double> &image) {
            std::vector<double> out(image.size());
            for (int y = 0; y < roi.height; ++y)
                for (int x = 0; x < roi.width; ++x)
                    out[size_t(y) * roi.width + x] = omitted_reference(
                        op, image, roi, disk, op == operation::dilate ? at.dilate : at.erode, border_mode::reflect, 0.0, x, y);
            return out;
        };
        const std::vector<double> eroded = run_omit(operation::erode, plan, src, roi, 0.0, rng);
        const std::vector<double> opened = run_omit(operation::dilate, plan, eroded, roi, 0.0, rng);
        std::vector<double> gradient = run_omit(operation::dilate, plan, src, roi, 0.0, rng);
        const int64_t step = int64_t(roi.width) * 8;
        zrengine::combine_rows(zrengine::element_type::f64, zrengine::combine_order::dst_minus_other, true,
                               gradient.data(), step, eroded.data(), step, roi.width, roi.height);
        const std::vector<double> want_eroded = reference(operation::erode, src);
        const std::vector<double> want_opened = reference(operation::dilate, want_eroded);
        const std::vector<double> want_dilated = reference(operation::dilate, src);
        for (size_t i = 0; i < src.size(); ++i) {
            ASSERT_EQ(bits(opened[i]), bits(want_opened[i])) << "opening, pixel " << i << ", target " << target->name;
            const double difference = want_dilated[i] - want_eroded[i];
            ASSERT_TRUE(bits(gradient[i]) == bits(difference) || (gradient[i] != gradient[i] && difference != difference))
                << "gradient, pixel " << i << ", target " << target->name;
        }
    }
}

// The integer types have no NaN: a plan under omit gives propagate's results, bit for bit.
template <class E>
void check_ignored(const mask_case &m, std::mt19937 &rng) {
    const extents roi{21, 7};
    const std::vector<E> src = random_image<E>(size_t(roi.width) * roi.height, rng);
    prepared omit = prepare<E>(roi, m.cells, m.size, border_mode::wrap, nan_policy::omit);
    prepared propagate = prepare<E>(roi, m.cells, m.size, border_mode::wrap, nan_policy::propagate);
    const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
    const E border = E(0);
    for (const operation op : {operation::erode, operation::dilate}) {
        std::vector<E> a(src.size()), b(src.size());
        zrengine::run_plan(op, omit.p, omit.spec.data(), src.data(), step, a.data(), step, roi, 0, roi.height, &border,
                           omit.work.data());
        zrengine::run_plan(op, propagate.p, propagate.spec.data(), src.data(), step, b.data(), step, roi, 0, roi.height,
                           &border, propagate.work.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(E)), 0)
            << m.name << ", " << zrtest::element_name<E>() << ", target " << zrengine::active_target();
    }
}

TEST_F(EngineNanPolicy, IntegerTypesIgnoreIt) {
    std::mt19937 rng(5);
    for (const zrengine::target_kernels *target : usable_targets()) {
        const zrengine::test_switches switches{target->name, false, path::runs, 0};
        zrengine::set_test_switches(&switches);
        for (const mask_case &m : masks())
            zrtest::for_each_in(zrengine::element_types{}, [&](auto e) {
                if constexpr (!zrengine::element_traits<decltype(e)>::is_real) check_ignored<decltype(e)>(m, rng);
            });
    }
}

}  // namespace
