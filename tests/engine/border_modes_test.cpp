// SPDX-License-Identifier: BSD-3-Clause
// The engine's border modes (nearest, reflect, mirror, wrap) on every target and path against a
// step-by-step unfolding of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine_support.hpp"
#include "tests/support/volume_oracle.hpp"

namespace {

using namespace engine_test;
using zrtest::unfold;

// A plan for a mask of cells or a box, with a mode per axis.
struct axis_plan {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::plan p;
};
axis_plan plan_with(zrengine::mask_kind kind, const uint8_t *cells, extents roi, extents size, const zrengine::anchors &at,
                    zrengine::border_modes modes) {
    axis_plan out;
    int64_t spec_bytes = 0, work_bytes = 0;
    EXPECT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::u16, roi, kind, size, at, modes,
                                            zrengine::nan_policy::propagate, &spec_bytes, &work_bytes));
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_plan(zrengine::element_type::u16, roi, kind, cells, size, at, modes, zrengine::nan_policy::propagate,
                           out.spec.data(), out.work.data());
    EXPECT_TRUE(zrengine::read_plan(out.spec.data(), zrengine::element_type::u16, &out.p));
    return out;
}

std::vector<uint16_t> run_in_two_bands(const axis_plan &plan, operation op, const std::vector<uint16_t> &src, extents roi,
                                       uint16_t border) {
    std::vector<uint16_t> got(src.size());
    std::vector<uint8_t> work = plan.work;
    const int split = roi.height / 2;
    for (const auto &band : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2, roi,
                           band.first, band.second, &border, work.data());
    return got;
}

// Both operations in two bands against the unfolding of each axis: where a constant axis leaves
// the image a cell reads the border value, else the pixel the two modes fold it to.
void check_modes(const axis_plan &plan, const mask_case &m, extents roi, zrengine::border_modes modes,
                 const zrengine::anchors &at, std::mt19937 &rng) {
    using zrengine::border_mode;
    const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
    const uint16_t border = 12345;
    for (const operation op : {operation::erode, operation::dilate}) {
        const zrengine::cell_at a = op == operation::dilate ? at.dilate : at.erode;
        const std::vector<uint16_t> got = run_in_two_bands(plan, op, src, roi, border);
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) {
                uint16_t want = op == operation::dilate ? 0 : 65535;
                for (int q = 0; q < m.size.height; ++q)
                    for (int c = 0; c < m.size.width; ++c) {
                        if (!m.cells[size_t(q) * m.size.width + c]) continue;
                        const int64_t sx = x + c - a.col, sy = y + q - a.row;
                        const bool out_x = sx < 0 || sx >= roi.width, out_y = sy < 0 || sy >= roi.height;
                        const bool reads_border =
                            (out_x && modes.col == border_mode::constant) || (out_y && modes.row == border_mode::constant);
                        const uint16_t v = reads_border ? border
                                                        : src[size_t(unfold(modes.row, sy, roi.height)) * roi.width +
                                                              size_t(unfold(modes.col, sx, roi.width))];
                        want = op == operation::dilate ? std::max(want, v) : std::min(want, v);
                    }
                ASSERT_EQ(got[size_t(y) * roi.width + x], want)
                    << m.name << ", modes " << int(modes.col) << " " << int(modes.row) << ", image " << roi.width << " x "
                    << roi.height << ", " << (op == operation::dilate ? "dilate" : "erode") << ", pixel (" << x << ", " << y
                    << "), path " << zrengine::path_name(plan.p.kind) << ", target " << zrengine::active_target();
            }
    }
}

// Runs check() on every target and path, in strips of 16 columns, until a fatal failure.
template <class Check>
void on_every_target_and_path(Check check) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    for (int t = 0; t < target_count && !::testing::Test::HasFatalFailure(); ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            check();
            if (::testing::Test::HasFatalFailure()) break;
        }
    zrengine::set_test_switches(nullptr);
}

const zrengine::border_mode every_mode[] = {zrengine::border_mode::constant, zrengine::border_mode::nearest,
                                            zrengine::border_mode::reflect, zrengine::border_mode::mirror,
                                            zrengine::border_mode::wrap};

// Every mode on every target and path: one mapping mode on both axes with masks of every shape,
// masks larger than the image among them (their cells read pixels folded several times), and
// every pair of two modes with a mask of each path's shape; on images narrower than the mask and
// wider than a strip, in two bands of rows.
TEST(EngineBorderModes, ReadFoldedPixelsOnEveryTargetAndPath) {
    std::mt19937 rng(5);
    std::vector<mask_case> every_shape = masks(), each_path;
    every_shape.push_back({"wide 13 x 2", {13, 2}, std::vector<uint8_t>(26, 1)});
    every_shape.back().cells[3] = 0;
    for (const mask_case &m : every_shape)
        for (const char *name : {"square 3", "stack 6 x 20", "cross", "diagonal 7", "tall columns 3 x 8", "disk 7"})
            if (std::string(m.name) == name) each_path.push_back(m);
    const std::vector<extents> small_and_wide = {{1, 1}, {2, 3}, {5, 4}, {37, 11}}, wide = {{5, 4}, {37, 11}};
    on_every_target_and_path([&] {
        for (const zrengine::border_mode col : every_mode)
            for (const zrengine::border_mode row : every_mode) {
                // One mode on both axes: the constant one is every other test's.
                if (col == row && col == zrengine::border_mode::constant) continue;
                for (const mask_case &m : col == row ? every_shape : each_path)
                    for (const extents roi : col == row ? small_and_wide : wide) {
                        const zrengine::anchors at = zrengine::default_anchors(m.size);
                        check_modes(plan_with(zrengine::mask_kind::cells, m.cells.data(), roi, m.size, at, {col, row}), m, roi,
                                    {col, row}, at, rng);
                        if (HasFatalFailure()) return;
                    }
            }
    });
}

// A box given by its extents plans with no cells and gives the bytes of the same box given by its
// cells, on every target and path, every mode, anchors inside and outside it, boxes larger than
// the image among them.
TEST(EngineBorderModes, BoxByExtentsMatchesItsCellsOnEveryTargetAndPath) {
    std::mt19937 rng(17);
    const extents boxes[] = {{1, 1}, {1, 9}, {12, 1}, {3, 3}, {4, 2}, {9, 9}, {6, 20}, {40, 3}};
    on_every_target_and_path([&] {
        for (const extents box : boxes)
            for (const zrengine::border_mode mode : every_mode)
                for (const zrengine::anchors at : {zrengine::default_anchors(box), zrengine::anchors{{-2, box.height + 1}, {box.width, 0}}}) {
                    const extents roi{29, 7};
                    const std::vector<uint8_t> cells(size_t(box.width) * box.height, 1);
                    const zrengine::border_modes modes{mode, zrengine::border_mode::nearest};
                    const axis_plan by_cells = plan_with(zrengine::mask_kind::cells, cells.data(), roi, box, at, modes);
                    const axis_plan by_extents = plan_with(zrengine::mask_kind::box, nullptr, roi, box, at, modes);
                    EXPECT_LE(by_extents.spec.size(), by_cells.spec.size());
                    const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                    for (const operation op : {operation::erode, operation::dilate})
                        ASSERT_EQ(run_in_two_bands(by_extents, op, src, roi, 777), run_in_two_bands(by_cells, op, src, roi, 777))
                            << "box " << box.width << " x " << box.height << ", mode " << int(mode) << ", path "
                            << zrengine::path_name(by_extents.p.kind) << ", target " << zrengine::active_target();
                }
    });
    // Left to the planner, boxes past the small-mask paths' 8 x 8 take the separable path.
    for (const extents box : {extents{9, 9}, extents{6, 20}, extents{40, 3}, extents{31, 31}})
        EXPECT_EQ(plan_with(zrengine::mask_kind::box, nullptr, {64, 64}, box, zrengine::default_anchors(box),
                            {zrengine::border_mode::reflect, zrengine::border_mode::constant})
                      .p.kind,
                  path::separable)
            << box.width << " x " << box.height;
}

}  // namespace
