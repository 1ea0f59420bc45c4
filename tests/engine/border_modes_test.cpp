// SPDX-License-Identifier: BSD-3-Clause
// The engine's border modes (nearest, reflect, mirror, wrap) on every target and path against a
// step-by-step unfolding of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine_support.hpp"

namespace {

using namespace engine_test;

// Every mode on every target and path, masks larger than the image among them
// (their cells read pixels folded several times), bands of rows included.
TEST(EngineBorderModes, ReadFoldedPixelsOnEveryTargetAndPath) {
    using zrengine::border_mode;
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(5);
    std::vector<mask_case> cases = masks();
    cases.push_back({"wide 13 x 2", {13, 2}, std::vector<uint8_t>(26, 1)});
    cases.back().cells[3] = 0;
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            for (const border_mode mode : {border_mode::nearest, border_mode::reflect, border_mode::mirror, border_mode::wrap})
                for (const mask_case &m : cases)
                    for (const extents roi : {extents{1, 1}, extents{2, 3}, extents{5, 4}, extents{37, 11}}) {
                        const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                        const zrengine::anchors at = zrengine::default_anchors(m.size);
                        int64_t spec_bytes = 0, work_bytes = 0;
                        ASSERT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::u16, roi, m.size, at, mode, &spec_bytes,
                                                             &work_bytes));
                        std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
                        std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
                        zrengine::prepare_plan(zrengine::element_type::u16, roi, m.cells.data(), m.size, at, mode, spec.data(),
                                            work.data());
                        zrengine::plan p;
                        ASSERT_TRUE(zrengine::read_plan(spec.data(), zrengine::element_type::u16, &p));
                        const uint16_t border = 12345;  // never read under these modes
                        for (const operation op : {operation::erode, operation::dilate}) {
                            const zrengine::cell_at a = op == operation::dilate ? at.dilate : at.erode;
                            std::vector<uint16_t> got(src.size());
                            const int split = roi.height / 2;
                            for (const auto &band : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
                                zrengine::run_plan(op, p, spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2,
                                                roi, band.first, band.second, &border, work.data());
                            for (int y = 0; y < roi.height; ++y)
                                for (int x = 0; x < roi.width; ++x) {
                                    uint16_t want = op == operation::dilate ? 0 : 65535;
                                    for (int q = 0; q < m.size.height; ++q)
                                        for (int c = 0; c < m.size.width; ++c) {
                                            if (!m.cells[size_t(q) * m.size.width + c]) continue;
                                            const int64_t sx = unfolded(mode, x + c - a.col, roi.width);
                                            const int64_t sy = unfolded(mode, y + q - a.row, roi.height);
                                            const uint16_t v = src[size_t(sy) * roi.width + size_t(sx)];
                                            want = op == operation::dilate ? std::max(want, v) : std::min(want, v);
                                        }
                                    ASSERT_EQ(got[size_t(y) * roi.width + x], want)
                                        << m.name << ", mode " << int(mode) << ", image " << roi.width << " x "
                                        << roi.height << ", " << (op == operation::dilate ? "dilate" : "erode")
                                        << ", pixel (" << x << ", " << y << "), path " << zrengine::path_name(p.kind)
                                        << ", target " << zrengine::active_target();
                                }
                        }
                    }
        }
    zrengine::set_test_switches(nullptr);
}

}  // namespace
