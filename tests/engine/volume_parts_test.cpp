// SPDX-License-Identifier: BSD-3-Clause
// The N-D engine's plans and parts: splits at every boundary, views into larger arrays, boxes by
// their extents, the work bound, rank 2 as the 2-D engine, and the plans and calls it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "volume_support.hpp"

namespace {

using namespace volume_test;

// Parts cut at every boundary of the split, and every unit alone, give the bytes of one part:
// slabs of the outermost axis (with a running extreme along it), rows of the planes, an outer
// axis past the first, and ranks 2 and 1.
TEST(VolumeParts, EverySplitGivesTheBytesOfOnePart) {
    std::mt19937 rng(21);
    std::vector<problem_case> cases = {
        problem_case("ball 2 in slabs", zrengine::element_type::u8, {9, 7, 11}, {5, 5, 5}, ball_cells(3, 2)),
        problem_case("box 6 in slabs", zrengine::element_type::s16, {13, 7, 11}, {6, 3, 3}, {},
                     {border_mode::reflect, border_mode::nearest, border_mode::constant}),
        problem_case("box 4 in rows", zrengine::element_type::f32, {5, 9, 11}, {4, 3, 3}, {},
                     {border_mode::wrap, border_mode::mirror, border_mode::nearest}),
        problem_case("random, rank 4", zrengine::element_type::u16, {3, 10, 4, 5}, {2, 5, 3, 2},
                     random_cells({2, 5, 3, 2}, 50, rng), {border_mode::constant, border_mode::wrap, border_mode::reflect, border_mode::constant}),
        problem_case("rank 2", zrengine::element_type::f64, {12, 17}, {5, 4}, random_cells({5, 4}, 50, rng)),
        problem_case("rank 1", zrengine::element_type::s32, {40}, {7}, random_cells({7}, 50, rng))};
    const int32_t expected_axis[] = {0, 0, 1, 1, 0, 0};
    for (size_t k = 0; k < cases.size(); ++k) {
        problem_case &c = cases[k];
        prepared_volume plan = prepare_volume(c);
        EXPECT_EQ(plan.split.axis, expected_axis[k]) << c.name;
        EXPECT_EQ(plan.split.units, c.rank() == 1 ? 1 : c.problem.array.extent[plan.split.axis]) << c.name;
        zrengine::visit_element(c.problem.element, [&](auto e) {
            using E = decltype(e);
            const std::vector<E> src = engine_test::random_image<E>(size_t(c.elements()), rng);
            const E border = engine_test::random_image<E>(1, rng)[0];
            for (const operation op : {operation::erode, operation::dilate}) {
                const std::vector<E> whole = run_dense(c, plan, op, src, border);
                EXPECT_EQ(first_difference(c, op, src, border, whole), -1) << c.name;
                for (int32_t cut = 0; cut <= plan.split.units; ++cut)
                    ASSERT_EQ(run_dense(c, plan, op, src, border, {0, cut, plan.split.units}), whole) << c.name << ", cut " << cut;
                std::vector<int32_t> units;
                for (int32_t u = 0; u <= plan.split.units; ++u) units.push_back(u);
                ASSERT_EQ(run_dense(c, plan, op, src, border, units), whole) << c.name << ", unit by unit";
            }
        });
    }
}

// Views into larger arrays: every axis's step past its extent, the elements between left as they
// were.
TEST(VolumeParts, ViewsIntoLargerArrays) {
    std::mt19937 rng(22);
    for (problem_case c : {problem_case("ball 2", zrengine::element_type::u16, {5, 6, 9}, {5, 5, 5}, ball_cells(3, 2),
                                        {border_mode::nearest, border_mode::reflect, border_mode::constant}),
                           problem_case("box 5 x 2 x 3 x 2", zrengine::element_type::u16, {7, 3, 4, 6}, {5, 2, 3, 2}, {})}) {
        prepared_volume plan = prepare_volume(c);
        const int32_t rank = c.rank();
        // The larger array: two more elements along every axis.
        int64_t larger_count = 1, step[zrengine::max_rank];
        for (int32_t a = rank - 1; a >= 0; --a) {
            step[a] = larger_count * 2;
            larger_count *= c.problem.array.extent[a] + 2;
        }
        const std::vector<uint16_t> dense = engine_test::random_image<uint16_t>(size_t(c.elements()), rng);
        std::vector<uint16_t> src_storage = engine_test::random_image<uint16_t>(size_t(larger_count), rng);
        // The view starts one element in along every axis.
        int64_t origin = 0;
        for (int32_t a = 0; a < rank; ++a) origin += step[a] / 2;
        std::vector<int64_t> index(size_t(rank), 0);
        for (size_t i = 0; i < dense.size(); ++i) {
            int64_t at = origin;
            for (int32_t a = 0; a < rank; ++a) at += index[size_t(a)] * step[a] / 2;
            src_storage[size_t(at)] = dense[i];
            for (int32_t a = rank - 1; a >= 0 && ++index[size_t(a)] == c.problem.array.extent[a]; --a) index[size_t(a)] = 0;
        }
        zrengine::volume_view src{src_storage.data() + origin, {}};
        const std::vector<uint16_t> untouched(size_t(larger_count), 0xbeef);
        std::vector<uint16_t> dst_storage = untouched;
        zrengine::volume_target dst{dst_storage.data() + origin, {}};
        for (int32_t a = 0; a < rank; ++a) src.step[a] = dst.step[a] = step[a];
        const uint16_t border = 4321;
        for (const operation op : {operation::erode, operation::dilate}) {
            ASSERT_TRUE(zrengine::run_volume_plan(op, c.problem.element, plan.spec.data(), src, dst, 0, plan.split.units, &border,
                                                  plan.work.data()));
            const std::vector<uint16_t> want = zrtest::volume_reference(op, reference_of(c, op), dense, border);
            std::vector<uint16_t> expected = untouched;
            std::fill(index.begin(), index.end(), 0);
            for (size_t i = 0; i < want.size(); ++i) {
                int64_t at = origin;
                for (int32_t a = 0; a < rank; ++a) at += index[size_t(a)] * step[a] / 2;
                expected[size_t(at)] = want[i];
                for (int32_t a = rank - 1; a >= 0 && ++index[size_t(a)] == c.problem.array.extent[a]; --a) index[size_t(a)] = 0;
            }
            ASSERT_EQ(dst_storage, expected) << c.name;
        }
    }
}

// A box by its extents plans without cells, in a spec that does not grow with its extents, and
// gives the bytes of the same box by its cells; a box far larger than the array too.
TEST(VolumeBoxes, ByExtentsAsByCells) {
    std::mt19937 rng(23);
    for (const std::vector<int32_t> &box : std::vector<std::vector<int32_t>>{{7, 3, 3}, {1, 1, 1}, {4, 8, 2}, {9, 1, 13}, {3, 2, 2, 5}}) {
        const std::vector<int32_t> extent = box.size() == 3 ? std::vector<int32_t>{8, 6, 10} : std::vector<int32_t>{6, 4, 5, 7};
        const std::vector<border_mode> modes(box.size(), border_mode::mirror);
        problem_case by_extents("box", zrengine::element_type::f32, extent, box, {}, modes);
        problem_case by_cells("box cells", zrengine::element_type::f32, extent, box, std::vector<uint8_t>(size_t(cell_count(box)), 1), modes);
        prepared_volume a = prepare_volume(by_extents), b = prepare_volume(by_cells);
        const std::vector<float> src = engine_test::random_image<float>(size_t(by_cells.elements()), rng);
        for (const operation op : {operation::erode, operation::dilate})
            EXPECT_EQ(run_dense(by_extents, a, op, src, 1.5f), run_dense(by_cells, b, op, src, 1.5f));
    }
    // 10001 along the outer axis under nearest, along every axis under the constant border, on a
    // 4 x 5 x 6 array: its windows cover every element along those axes, as a box of 2 n + 1
    // centred does.
    for (const border_mode mode : {border_mode::nearest, border_mode::constant}) {
        const bool constant = mode == border_mode::constant;
        problem_case huge("huge box", zrengine::element_type::u8, {4, 5, 6}, {10001, constant ? 10001 : 3, constant ? 10001 : 3},
                          {}, {mode, mode, mode});
        problem_case fitting("fitting box", zrengine::element_type::u8, {4, 5, 6}, {9, constant ? 11 : 3, constant ? 13 : 3}, {},
                             {mode, mode, mode});
        int64_t spec_bytes = 0, work_bytes = 0;
        ASSERT_TRUE(zrengine::volume_buffer_sizes(huge.ready(), &spec_bytes, &work_bytes));
        EXPECT_LT(spec_bytes, int64_t(1) << 16);
        prepared_volume a = prepare_volume(huge), b = prepare_volume(fitting);
        const std::vector<uint8_t> src = engine_test::random_image<uint8_t>(size_t(huge.elements()), rng);
        for (const operation op : {operation::erode, operation::dilate})
            EXPECT_EQ(run_dense(huge, a, op, src, uint8_t(op == operation::dilate ? 0 : 255)),
                      run_dense(fitting, b, op, src, uint8_t(op == operation::dilate ? 0 : 255)))
                << "mode " << int(mode);
    }
}

// The work of one run stays a small slab of the array: a 512^3 uint8 dilation by a ball of 15 or a
// cube of 31 needs less than a tenth of the array.
TEST(VolumeBounds, WorkIsASmallSlab) {
    problem_case ball("ball 15", zrengine::element_type::u8, {512, 512, 512}, {31, 31, 31}, ball_cells(3, 15));
    problem_case cube("cube 31", zrengine::element_type::u8, {512, 512, 512}, {31, 31, 31}, {});
    for (problem_case *c : {&ball, &cube}) {
        int64_t spec_bytes = 0, work_bytes = 0;
        ASSERT_TRUE(zrengine::volume_buffer_sizes(c->ready(), &spec_bytes, &work_bytes));
        EXPECT_LT(work_bytes, c->elements() / 10) << c->name;
    }
}

// Rank 2 is the 2-D engine's plan run once: the same bytes.
TEST(VolumeParts, RankTwoIsTheTwoDimensionalEngine) {
    std::mt19937 rng(24);
    const std::vector<uint8_t> cells = random_cells({7, 6}, 50, rng);
    problem_case c("rank 2", zrengine::element_type::u16, {31, 40}, {7, 6}, cells, {border_mode::wrap, border_mode::reflect});
    prepared_volume plan = prepare_volume(c);
    const std::vector<uint16_t> src = engine_test::random_image<uint16_t>(size_t(c.elements()), rng);
    const zrengine::extents roi{40, 31}, size{6, 7};
    const zrengine::anchors at{{c.problem.at.erode[1], c.problem.at.erode[0]}, {c.problem.at.dilate[1], c.problem.at.dilate[0]}};
    const zrengine::border_modes modes{border_mode::reflect, border_mode::wrap};
    int64_t spec_bytes = 0, work_bytes = 0;
    ASSERT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_type::u16, roi, zrengine::mask_kind::cells, size, at, modes,
                                            zrengine::nan_policy::propagate, &spec_bytes, &work_bytes));
    std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
    std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
    zrengine::prepare_plan(zrengine::element_type::u16, roi, zrengine::mask_kind::cells, cells.data(), size, at, modes,
                           zrengine::nan_policy::propagate, spec.data(), work.data());
    zrengine::plan p;
    ASSERT_TRUE(zrengine::read_plan(spec.data(), zrengine::element_type::u16, &p));
    for (const operation op : {operation::erode, operation::dilate}) {
        std::vector<uint16_t> flat(src.size());
        const uint16_t border = 99;
        zrengine::run_plan(op, p, spec.data(), src.data(), 80, flat.data(), 80, roi, 0, 31, &border, work.data());
        EXPECT_EQ(run_dense(c, plan, op, src, border), flat);
    }
}

// Problems the engine does not serve have no sizes; plans that were never prepared or were
// altered, another element type, an unknown operation and ranges outside the split are refused
// with nothing written.
TEST(VolumeRefusals, ProblemsPlansAndRanges) {
    std::mt19937 rng(25);
    problem_case c("random", zrengine::element_type::s16, {6, 5, 7}, {3, 2, 4}, random_cells({3, 2, 4}, 60, rng));
    int64_t spec_bytes = 0, work_bytes = 0;
    struct change {
        const char *what;
        void (*apply)(zrengine::volume_problem &);
    };
    const change unserved[] = {
        {"rank 0", [](zrengine::volume_problem &p) { p.array.rank = p.mask.size.rank = 0; }},
        {"rank 9", [](zrengine::volume_problem &p) { p.array.rank = p.mask.size.rank = 9; }},
        {"ranks differ", [](zrengine::volume_problem &p) { p.mask.size.rank = 2; }},
        {"array extent 0", [](zrengine::volume_problem &p) { p.array.extent[1] = 0; }},
        {"mask extent 0", [](zrengine::volume_problem &p) { p.mask.size.extent[2] = 0; }},
        {"element type", [](zrengine::volume_problem &p) { p.element = zrengine::element_type(zrengine::element_type_count + 1); }},
        {"border mode", [](zrengine::volume_problem &p) { p.border[0] = border_mode(7); }},
        {"mask kind", [](zrengine::volume_problem &p) { p.mask.kind = zrengine::mask_kind(2); }},
        {"no cells", [](zrengine::volume_problem &p) { p.mask.cells = nullptr; }},
    };
    for (const change &u : unserved) {
        zrengine::volume_problem p = c.ready();
        u.apply(p);
        EXPECT_FALSE(zrengine::volume_buffer_sizes(p, &spec_bytes, &work_bytes)) << u.what;
    }

    prepared_volume plan = prepare_volume(c);
    const std::vector<int16_t> src = engine_test::random_image<int16_t>(size_t(c.elements()), rng);
    std::vector<int16_t> dst(src.size(), 7);
    const zrengine::volume_view s = dense_view(c, src.data(), 2);
    zrengine::volume_target d{dst.data(), {}};
    std::memcpy(d.step, dense_view(c, dst.data(), 2).step, sizeof d.step);
    const int16_t border = 0;
    auto refused = [&](const std::vector<unsigned char> &spec, zrengine::element_type element, operation op, int32_t first,
                       int32_t end) {
        zrengine::volume_split split{};
        const bool read = zrengine::read_volume_plan(spec.data(), element, &split);
        const bool ran = zrengine::run_volume_plan(op, element, spec.data(), s, d, first, end, &border, plan.work.data());
        return !ran && (first != 0 || !read) && std::all_of(dst.begin(), dst.end(), [](int16_t v) { return v == 7; });
    };
    const int32_t units = plan.split.units;
    EXPECT_TRUE(refused(std::vector<unsigned char>(plan.spec.size(), 0), c.problem.element, operation::dilate, 0, units));
    EXPECT_TRUE(refused(plan.spec, zrengine::element_type::u16, operation::dilate, 0, units));
    EXPECT_TRUE(refused(plan.spec, c.problem.element, operation(2), 1, units));
    EXPECT_TRUE(refused(plan.spec, c.problem.element, operation::erode, 1, units + 1));
    EXPECT_TRUE(refused(plan.spec, c.problem.element, operation::erode, 3, 2));
    EXPECT_TRUE(refused(plan.spec, c.problem.element, operation::erode, -1, 2));
    // A byte changed anywhere the plan uses: its record, its arrays, a section's 2-D plan.
    for (size_t at = 0; at < plan.spec.size(); at += 1 + at / 7) {
        std::vector<unsigned char> altered = plan.spec;
        altered[at] ^= 0x10;
        zrengine::volume_split split{};
        if (!zrengine::read_volume_plan(altered.data(), c.problem.element, &split)) {
            ASSERT_TRUE(refused(altered, c.problem.element, operation::dilate, 0, units)) << "byte " << at;
            continue;
        }
        // Bytes past what the plan uses change nothing.
        EXPECT_EQ(run_dense(c, plan, operation::dilate, src, border),
                  [&] {
                      prepared_volume copy = plan;
                      copy.spec = altered;
                      return run_dense(c, copy, operation::dilate, src, border);
                  }())
            << "byte " << at;
    }
}

}  // namespace
