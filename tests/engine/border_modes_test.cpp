// SPDX-License-Identifier: BSD-3-Clause
// The engine's border modes (nearest, reflect, mirror, wrap) on every target and path against a
// step-by-step unfolding of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine_support.hpp"
#include "tests/support/volume_oracle.hpp"

namespace {

using namespace engine_test;
using zrtest::unfold;

// Every mode on every target and path, masks larger than the image among them
// (their cells read pixels folded several times), bands of rows included.
TEST(EngineBorderModes, ReadFoldedPixelsOnEveryTargetAndPath) {
    using zrengine::border_mode;
    const zrengine::target_kernels *targets[3];
    // Only the first target_count entries of the array are read, so fewer than three usable
    // targets is fine.
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(5);
    std::vector<mask_case> cases = masks();
    cases.push_back({"wide 13 x 2", {13, 2}, std::vector<uint8_t>(26, 1)});
    // One cell off in the top row means that this mask is not a full box, so it cannot be handled
    // as one.
    cases.back().cells[3] = 0;
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            // The object stays in scope for all the plans and runs made under it. The switches are
            // set before the plan is prepared, so that planning and running see the same target
            // and path.
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            for (const border_mode mode : {border_mode::nearest, border_mode::reflect, border_mode::mirror, border_mode::wrap})
                for (const mask_case &m : cases)
                    for (const extents roi : {extents{1, 1}, extents{2, 3}, extents{5, 4}, extents{37, 11}}) {
                        const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                        const zrengine::anchors at = zrengine::default_anchors(m.size);
                        int64_t spec_bytes = 0, work_bytes = 0;
                        // The order matters: ask for the sizes, allocate, prepare, then read the
                        // plan back. Type, image, mask size, anchors and mode must be the same in
                        // the sizing and the preparing call, or the buffers would not fit what is
                        // written.
                        ASSERT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::u16, roi, m.size, at, mode, &spec_bytes,
                                                             &work_bytes));
                        std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
                        std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
                        zrengine::prepare_plan(zrengine::element_type::u16, roi, m.cells.data(), m.size, at, mode, spec.data(),
                                            work.data());
                        zrengine::plan p;
                        // The spec buffer is still needed after this, since run_plan takes it
                        // beside the plan that was read.
                        ASSERT_TRUE(zrengine::read_plan(spec.data(), zrengine::element_type::u16, &p));
                        const uint16_t border = 12345;  // never read under these modes
                        // Nothing in the preparation names an operation, so one plan and one work
                        // buffer serve both. Erosion and dilation differ in the anchor used and in
                        // min against max.
                        for (const operation op : {operation::erode, operation::dilate}) {
                            const zrengine::cell_at a = op == operation::dilate ? at.dilate : at.erode;
                            std::vector<uint16_t> got(src.size());
                            // A height of 1 gives a split of 0: the first band is empty and the
                            // second does all the work. A height of 11 gives rows 0-5 and 5-11.
                            const int split = roi.height / 2;
                            // Both bands write into the same image and use the same work buffer
                            // one after the other, so the second must not depend on the buffer
                            // being as prepared. Strides are in bytes, hence two per pixel.
                            for (const auto &band : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
                                zrengine::run_plan(op, p, spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2,
                                                roi, band.first, band.second, &border, work.data());
                            for (int y = 0; y < roi.height; ++y)
                                for (int x = 0; x < roi.width; ++x) {
                                    // The neutral start for max and min over 16 bits: any pixel
                                    // that is read replaces it or equals it.
                                    uint16_t want = op == operation::dilate ? 0 : 65535;
                                    for (int q = 0; q < m.size.height; ++q)
                                        for (int c = 0; c < m.size.width; ++c) {
                                            if (!m.cells[size_t(q) * m.size.width + c]) continue;
                                            // Both operations add the cell's offset; dilation is
                                            // not mirrored here, its own anchor makes the
                                            // difference. With x = 0, c = 0 and an anchor column
                                            // of 6 the read is at -6, three widths left of a
                                            // 2-wide image, so a single fold is not enough.
                                            const int64_t sx = unfold(mode, x + c - a.col, roi.width);
                                            const int64_t sy = unfold(mode, y + q - a.row, roi.height);
                                            const uint16_t v = src[size_t(sy) * roi.width + size_t(sx)];
                                            want = op == operation::dilate ? std::max(want, v) : std::min(want, v);
                                        }
                                    // The message names the path held in the plan, not the loop's
                                    // kind, so it shows what was actually run.
                                    ASSERT_EQ(got[size_t(y) * roi.width + x], want)
                                        << m.name << ", mode " << int(mode) << ", image " << roi.width << " x "
                                        << roi.height << ", " << (op == operation::dilate ? "dilate" : "erode")
                                        << ", pixel (" << x << ", " << y << "), path " << zrengine::path_name(p.kind)
                                        << ", target " << zrengine::active_target();
                                }
                        }
                    }
        }
    // Removes the forced target and path, so that later tests in the same process choose for
    // themselves.
    zrengine::set_test_switches(nullptr);
}

}  // namespace

namespace {

using namespace engine_test;

// A plan for a mask of cells or a box, with a mode per axis.
struct axis_plan {
    // Holds the prepared bytes that plan p was read from; keep the two together, as a run needs
    // both.
    std::vector<unsigned char> spec;
    // Work memory as prepare_plan left it. Runs use a copy, so it keeps that state.
    std::vector<uint8_t> work;
    zrengine::plan p;
};
// Uses the same arguments for sizing and for preparing, which is what makes the two buffers large
// enough. cells may be null for a box, whose extents describe it fully. Failures are reported with
// EXPECT because the function returns a value.
axis_plan plan_with(zrengine::mask_kind kind, const uint8_t *cells, extents roi, extents size, const zrengine::anchors &at,
                    zrengine::border_modes modes) {
    axis_plan out;
    int64_t spec_bytes = 0, work_bytes = 0;
    EXPECT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::u16, roi, kind, size, at, modes, &spec_bytes, &work_bytes));
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_plan(zrengine::element_type::u16, roi, kind, cells, size, at, modes, out.spec.data(), out.work.data());
    EXPECT_TRUE(zrengine::read_plan(out.spec.data(), zrengine::element_type::u16, &out.p));
    return out;
}

std::vector<uint16_t> run_in_two_bands(const axis_plan &plan, operation op, const std::vector<uint16_t> &src, extents roi,
                                       uint16_t border) {
    std::vector<uint16_t> got(src.size());
    // A run writes to its work memory, so each call starts from a copy of the prepared state. One
    // const plan can then serve both operations, and neither result depends on which ran first.
    std::vector<uint8_t> work = plan.work;
    // For 7 rows the bands are 0-3 and 3-7; for a single row the first band is empty.
    const int split = roi.height / 2;
    for (const auto &band : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
        zrengine::run_plan(op, plan.p, plan.spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2, roi,
                           band.first, band.second, &border, work.data());
    return got;
}

// Unlike the modes of the test above, this list includes constant, the one under which the border
// value is read. Used for both axes it gives 25 pairs.
const zrengine::border_mode every_mode[] = {zrengine::border_mode::constant, zrengine::border_mode::nearest,
                                            zrengine::border_mode::reflect, zrengine::border_mode::mirror,
                                            zrengine::border_mode::wrap};

// A mode per axis, every pair on every target and path: where a constant axis leaves the image a
// cell reads the border value, else the pixel the two modes fold it to.
TEST(EngineBorderModes, MixedModesPerAxisOnEveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(9);
    std::vector<mask_case> cases = masks();
    cases.push_back({"wide 13 x 2", {13, 2}, std::vector<uint8_t>(26, 1)});
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            // The outer loop is the mode across columns, the inner one down rows, and the plan
            // takes them in that order. Swapping them would go unnoticed only where both are
            // equal.
            for (const zrengine::border_mode col : every_mode)
                for (const zrengine::border_mode row : every_mode)
                    for (const mask_case &m : cases)
                        for (const extents roi : {extents{1, 2}, extents{5, 4}, extents{37, 11}}) {
                            const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                            const zrengine::anchors at = zrengine::default_anchors(m.size);
                            const axis_plan plan = plan_with(zrengine::mask_kind::cells, m.cells.data(), roi, m.size, at, {col, row});
                            // A value in the middle of the 16-bit range, so it can win or lose
                            // against the image's pixels in both the min and the max.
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
                                                // Constant wins as soon as its own axis is outside,
                                                // whatever the other does. On a 5 x 4 image with
                                                // constant columns and wrapped rows, a read at (-1,
                                                // 4) gives the border, while (2, 4) folds back into
                                                // the image.
                                                const bool reads_border = (out_x && col == zrengine::border_mode::constant) ||
                                                                          (out_y && row == zrengine::border_mode::constant);
                                                // unfold is called only when no border is read, so a
                                                // constant axis reaches it only with a coordinate
                                                // already inside the image, which has to come back
                                                // unchanged.
                                                const uint16_t v = reads_border ? border
                                                                                : src[size_t(unfold(row, sy, roi.height)) * roi.width +
                                                                                      size_t(unfold(col, sx, roi.width))];
                                                want = op == operation::dilate ? std::max(want, v) : std::min(want, v);
                                            }
                                        ASSERT_EQ(got[size_t(y) * roi.width + x], want)
                                            << m.name << ", modes " << int(col) << " " << int(row) << ", image " << roi.width
                                            << " x " << roi.height << ", pixel (" << x << ", " << y << "), path "
                                            << zrengine::path_name(plan.p.kind) << ", target " << zrengine::active_target();
                                    }
                            }
                        }
        }
    zrengine::set_test_switches(nullptr);
}

// A box given by its extents plans with no cells and gives the bytes of the same box given by its
// cells, on every target and path, every mode, anchors inside and outside it, boxes larger than
// the image among them.
TEST(EngineBorderModes, BoxByExtentsMatchesItsCellsOnEveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(17);
    // Written as width, then height. Against the 29 x 7 image below, {1, 9}, {9, 9} and {6, 20}
    // are taller than the image and {40, 3} is wider.
    const extents boxes[] = {{1, 1}, {1, 9}, {12, 1}, {3, 3}, {4, 2}, {9, 9}, {6, 20}, {40, 3}};
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            for (const extents box : boxes)
                for (const zrengine::border_mode mode : every_mode)
                    for (const zrengine::anchors at : {zrengine::default_anchors(box), zrengine::anchors{{-2, box.height + 1}, {box.width, 0}}}) {
                        // Besides the default anchors, the loop uses a pair outside the box: for a
                        // 3 x 3 box the columns are -2 and 3 and the rows 4 and 0. Offsets then
                        // all fall on one side of the pixel on some axis.
                        const extents roi{29, 7};
                        const std::vector<uint8_t> cells(size_t(box.width) * box.height, 1);
                        // Only the column mode varies; rows stay on nearest, so 777 can be read
                        // only when the columns are constant.
                        const zrengine::border_modes modes{mode, zrengine::border_mode::nearest};
                        const axis_plan by_cells = plan_with(zrengine::mask_kind::cells, cells.data(), roi, box, at, modes);
                        const axis_plan by_extents = plan_with(zrengine::mask_kind::box, nullptr, roi, box, at, modes);
                        // The plan from extents must not need more room than the one that is given
                        // a cell array.
                        EXPECT_LE(by_extents.spec.size(), by_cells.spec.size());
                        const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                        // The two plans are compared with each other, not with an oracle; this
                        // relies on the tests above to show that plans made from cells are right.
                        for (const operation op : {operation::erode, operation::dilate})
                            ASSERT_EQ(run_in_two_bands(by_extents, op, src, roi, 777), run_in_two_bands(by_cells, op, src, roi, 777))
                                << "box " << box.width << " x " << box.height << ", mode " << int(mode) << ", path "
                                << zrengine::path_name(by_extents.p.kind) << ", target " << zrengine::active_target();
                    }
        }
    zrengine::set_test_switches(nullptr);
}

}  // namespace
