// SPDX-License-Identifier: BSD-3-Clause
// The engine run on bands of output rows, and with anchors placed anywhere: every band reads the
// real source rows around it, so the image computed band by band (each with its own work
// buffer, in any order) equals the image computed at once, bit for bit, on every target and path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "elements.hpp"
#include "engine_support.hpp"

namespace {

using namespace engine_test;

// Bands split at random rows, of one to several rows each, including bands of one row.
std::vector<int> band_edges(int height, std::mt19937 &rng) {
    std::vector<int> edges{0};
    while (edges.back() < height) edges.push_back(std::min(height, edges.back() + 1 + int(rng() % 9)));
    return edges;
}

template <class E>
void check_bands(const mask_case &m, extents roi, std::mt19937 &rng) {
    const std::vector<E> src = random_image<E>(size_t(roi.width) * roi.height, rng);
    const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
    E border;
    const std::vector<E> one = random_image<E>(1, rng);
    border = one[0];
    for (const operation op : {operation::erode, operation::dilate}) {
        prepared whole = prepare<E>(roi, m.cells, m.size);
        std::vector<E> expected(src.size());
        zrengine::run_plan(op, whole.p, whole.spec.data(), src.data(), step, expected.data(), step, roi, 0, roi.height, &border,
                        whole.work.data());
        const std::vector<int> edges = band_edges(roi.height, rng);
        // Each band on a fresh work buffer, into an image of a fill value that rows outside the
        // band must keep.
        const std::vector<E> fill = random_image<E>(1, rng);
        for (size_t b = edges.size() - 1; b > 0; --b) {
            std::vector<uint8_t> work(whole.work.size(), 0xa5);
            std::vector<E> banded(src.size(), fill[0]);
            zrengine::run_plan(op, whole.p, whole.spec.data(), src.data(), step, banded.data(), step, roi, edges[b - 1],
                            edges[b], &border, work.data());
            for (int y = 0; y < roi.height; ++y) {
                const bool inside = y >= edges[b - 1] && y < edges[b];
                const E *want = inside ? expected.data() + size_t(y) * roi.width : nullptr;
                for (int x = 0; x < roi.width; ++x) {
                    const E got = banded[size_t(y) * roi.width + x];
                    ASSERT_EQ(std::memcmp(&got, inside ? want + x : &fill[0], sizeof(E)), 0)
                        << m.name << ", " << (op == operation::dilate ? "dilate" : "erode") << ", image " << roi.width
                        << " x " << roi.height << ", band " << edges[b - 1] << ".." << edges[b] << ", row " << y
                        << (inside ? " differs from the whole image's" : " outside the band was written") << ", path "
                        << zrengine::path_name(whole.p.kind) << ", target " << zrengine::active_target();
                }
            }
        }
    }
}

TEST(EngineBands, BandsEqualTheWholeImageOnEveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(2024);
    for (int t = 0; t < target_count; ++t)
        for (const bool narrow : {false, true})
            for (const path kind : zrengine::all_paths) {
                const zrengine::test_switches switches{targets[t]->name, true, kind, narrow ? 40 : 0};
                zrengine::set_test_switches(&switches);
                for (const mask_case &m : masks())
                    for (const extents roi : {extents{70, 33}, extents{5, 17}, extents{130, 8}}) {
                        zrtest::for_each_in(zrengine::element_types{},
                                            [&](auto element) { check_bands<decltype(element)>(m, roi, rng); });
                        if (HasFatalFailure()) {
                            zrengine::set_test_switches(nullptr);
                            return;
                        }
                    }
            }
    zrengine::set_test_switches(nullptr);
}

// Output (x, y) is the operation over the on-cells (p, q) of src(x + p - a.col, y + q - a.row),
// positions outside the image reading as the border.
template <class E>
std::vector<E> placed_reference(operation op, const std::vector<E> &src, extents roi, const mask_case &m,
                                zrengine::cell_at a, E border) {
    std::vector<E> out(src.size());
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            E acc = op == operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
            for (int q = 0; q < m.size.height; ++q)
                for (int p = 0; p < m.size.width; ++p) {
                    if (!m.cells[size_t(q) * m.size.width + p]) continue;
                    const int sx = x + p - a.col, sy = y + q - a.row;
                    const bool inside = sx >= 0 && sx < roi.width && sy >= 0 && sy < roi.height;
                    const E v = inside ? src[size_t(sy) * roi.width + sx] : border;
                    acc = op == operation::dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
                }
            out[size_t(y) * roi.width + x] = acc;
        }
    return out;
}

// Anchors inside the mask, at its corners, and beyond it (the mask then reaches only one side).
TEST(EngineAnchors, PlaceTheMaskWhereverTheyAre) {
    std::mt19937 rng(77);
    const extents roi{23, 11};
    for (const mask_case &m : masks())
        for (const zrengine::cell_at a : {zrengine::cell_at{0, 0}, zrengine::cell_at{m.size.width - 1, m.size.height - 1},
                                       zrengine::cell_at{-3, 2}, zrengine::cell_at{m.size.width + 4, -1},
                                       zrengine::cell_at{m.size.width / 3, m.size.height - 1}}) {
            const std::vector<int16_t> src = random_image<int16_t>(size_t(roi.width) * roi.height, rng);
            const int16_t border = int16_t(rng());
            const zrengine::anchors at{a, a};
            int64_t spec_bytes = 0, work_bytes = 0;
            ASSERT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::s16, roi, m.size, at, &spec_bytes, &work_bytes));
            std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
            std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
            zrengine::prepare_plan(zrengine::element_type::s16, roi, m.cells.data(), m.size, at, spec.data(), work.data());
            zrengine::plan p;
            ASSERT_TRUE(zrengine::read_plan(spec.data(), zrengine::element_type::s16, &p));
            for (const operation op : {operation::erode, operation::dilate}) {
                std::vector<int16_t> got(src.size());
                zrengine::run_plan(op, p, spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2, roi, 0,
                                roi.height, &border, work.data());
                ASSERT_EQ(got, placed_reference(op, src, roi, m, a, border))
                    << m.name << " anchored at (" << a.col << ", " << a.row << "), "
                    << (op == operation::dilate ? "dilate" : "erode") << ", path " << zrengine::path_name(p.kind);
            }
        }
}

}  // namespace
