// SPDX-License-Identifier: BSD-3-Clause
// The N-D engine against the brute-force N-D oracle: ranks 1 to 4, every element type, both
// operations, border modes per axis, anchors, masks of every kind, and every target and path of
// the 2-D plans underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/typed_tests.hpp"
#include "volume_support.hpp"

namespace {

using namespace volume_test;
using zrengine::element_traits;

const border_mode every_mode[] = {border_mode::constant, border_mode::nearest, border_mode::reflect, border_mode::mirror,
                                  border_mode::wrap};

template <class E>
class VolumeTypes : public ::testing::Test {};
using all_types = zrtest::gtest_types_of<zrengine::element_types>::type;
TYPED_TEST_SUITE(VolumeTypes, all_types);

// Ranks 1, 2, 3 and 4 with sparse random masks of odd and even extents and a random mode per axis.
TYPED_TEST(VolumeTypes, RanksOneToFourMatchTheOracle) {
    using E = TypeParam;
    const zrengine::element_type id = element_traits<E>::id;
    std::mt19937 rng(11);
    struct shape {
        std::vector<int32_t> extent, mask;
    };
    const shape shapes[] = {{{23}, {5}},           {{1}, {4}},          {{9, 13}, {4, 3}},     {{9, 7, 11}, {3, 4, 5}},
                            {{5, 9, 11}, {4, 3, 2}}, {{4, 5, 3, 6}, {2, 3, 2, 3}}, {{2, 3, 4, 5}, {3, 1, 2, 4}}};
    for (const shape &s : shapes)
        for (int round = 0; round < 3; ++round) {
            std::vector<border_mode> border;
            for (size_t a = 0; a < s.extent.size(); ++a) border.push_back(every_mode[rng() % 5]);
            expect_matches_oracle<E>(problem_case("rank " + std::to_string(s.extent.size()) + " round " + std::to_string(round),
                                                  id, s.extent, s.mask, random_cells(s.mask, 40, rng), border),
                                     rng);
        }
}

// Balls, boxes and cylinders (a section repeated along the outer axes) of every type.
TYPED_TEST(VolumeTypes, BallsBoxesAndCylindersMatchTheOracle) {
    using E = TypeParam;
    const zrengine::element_type id = element_traits<E>::id;
    std::mt19937 rng(12);
    std::vector<uint8_t> cylinder(6 * 5 * 5);
    for (size_t i = 0; i < cylinder.size(); ++i) {
        const int y = int(i / 5 % 5) - 2, x = int(i % 5) - 2;
        cylinder[i] = uint8_t(x * x + y * y <= 4);
    }
    expect_matches_oracle<E>(problem_case("ball 3", id, {9, 7, 11}, {7, 7, 7}, ball_cells(3, 3)), rng);
    expect_matches_oracle<E>(problem_case("box 6 x 3 x 4", id, {9, 7, 11}, {6, 3, 4}, {}, {border_mode::reflect,
                                                                                           border_mode::constant, border_mode::wrap}), rng);
    expect_matches_oracle<E>(problem_case("cylinder 6", id, {11, 7, 9}, {6, 5, 5}, cylinder), rng);
    expect_matches_oracle<E>(problem_case("ball 2, rank 4", id, {5, 4, 6, 7}, {5, 5, 5, 5}, ball_cells(4, 2)), rng);
}

// A mask of extent 9 x 3 x 3 whose 3 x 3 section `cells` lies at the outer offsets `at`, and the
// cross at `cross_at` (-1: nowhere).
std::vector<uint8_t> repeated_section(const std::vector<uint8_t> &cells, std::initializer_list<int> at, int cross_at) {
    std::vector<uint8_t> mask(81, 0);
    for (const int z : at) std::copy(cells.begin(), cells.end(), mask.begin() + 9 * z);
    if (cross_at >= 0)
        for (const int i : {1, 3, 4, 5, 7}) mask[size_t(9 * cross_at + i)] = 1;
    return mask;
}

struct repeat_case {
    const char *name;
    std::initializer_list<int> at;
    int cross_at;
};

// A section combined over 2 to 5 source planes, apart or in a run too short for a running extreme,
// beside a run that takes one and beside another section: the combinations taken in pairs give
// the extreme of every plane, whatever their count.
const repeat_case repeat_cases[] = {
    {"2 planes", {0, 1}, -1},           {"3 planes in a run", {2, 3, 4}, -1},   {"4 planes apart", {0, 2, 4, 6}, -1},
    {"5 planes apart", {0, 2, 4, 6, 8}, -1}, {"3 planes and a cross", {0, 4, 8}, 2},
    {"a run of 5 and a run of 3", {0, 1, 2, 4, 5, 6, 7, 8}, -1},
};

TYPED_TEST(VolumeTypes, SectionsOverSeveralPlanesMatchTheOracle) {
    using E = TypeParam;
    std::mt19937 rng(17);
    const std::vector<uint8_t> cells = random_cells({3, 3}, 60, rng);
    for (const repeat_case &r : repeat_cases)
        expect_matches_oracle<E>(problem_case(r.name, element_traits<E>::id, {11, 6, 9}, {9, 3, 3},
                                              repeated_section(cells, r.at, r.cross_at),
                                              {border_mode::reflect, border_mode::wrap, border_mode::constant}),
                                 rng);
}

// The omit policy's reference: the oracle on the source with every NaN read as the operation's
// identity, and the quiet NaN where the window holds no number (found by the oracle's dilation of
// a map of the numbers, with the operation's anchors).
template <class E>
std::vector<E> omit_reference(const problem_case &c, operation op, const std::vector<E> &src, E border) {
    const E identity = op == operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
    std::vector<E> numbers(src), seen(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        if (src[i] != src[i]) numbers[i] = identity;
        seen[i] = E(src[i] == src[i] ? 1 : 0);
    }
    std::vector<E> want = zrtest::volume_reference(op, reference_of(c, op), numbers, border);
    const std::vector<E> any = zrtest::volume_reference(operation::dilate, reference_of(c, op), seen, E(1));
    const E quiet = std::numeric_limits<E>::quiet_NaN();
    for (size_t i = 0; i < want.size(); ++i)
        if (any[i] == 0) want[i] = quiet;
    return want;
}

// Under the omit policy the planes' combinations leave a NaN out as the 2-D plans do: a third of
// the source is NaN, and some windows hold nothing else.
template <class E>
void expect_omit_matches(problem_case c, std::mt19937 &rng) {
    c.problem.nan = zrengine::nan_policy::omit;
    prepared_volume plan = prepare_volume(c);
    std::vector<E> src = engine_test::random_image<E>(size_t(c.elements()), rng);
    for (size_t i = 0; i < src.size(); ++i)
        if (i % 3 == 0 || (i / 9) % 7 == 0) src[i] = std::numeric_limits<E>::quiet_NaN();
    const E border = E(-0.0);
    for (const operation op : {operation::erode, operation::dilate}) {
        const std::vector<E> got = run_dense(c, plan, op, src, border);
        const std::vector<E> want = omit_reference(c, op, src, border);
        for (size_t i = 0; i < want.size(); ++i)
            if (std::memcmp(&got[i], &want[i], sizeof(E)) != 0) {
                ADD_FAILURE() << c.name << ", " << (op == operation::dilate ? "dilate" : "erode") << ", element " << i
                              << ": " << got[i] << " against " << want[i];
                break;
            }
    }
}

TEST(VolumeNanPolicy, OmitOverSeveralPlanesMatchesTheReference) {
    std::mt19937 rng(18);
    const std::vector<uint8_t> cells = random_cells({3, 3}, 60, rng);
    for (const repeat_case &r : repeat_cases) {
        const std::vector<uint8_t> mask = repeated_section(cells, r.at, r.cross_at);
        const std::vector<border_mode> border{border_mode::constant, border_mode::mirror, border_mode::nearest};
        expect_omit_matches<float>(problem_case(r.name, zrengine::element_type::f32, {11, 6, 9}, {9, 3, 3}, mask, border), rng);
        expect_omit_matches<double>(problem_case(r.name, zrengine::element_type::f64, {11, 6, 9}, {9, 3, 3}, mask, border), rng);
    }
    expect_omit_matches<float>(problem_case("box 3 x 3 x 3", zrengine::element_type::f32, {11, 6, 9}, {3, 3, 3}, {}), rng);
    expect_omit_matches<float>(problem_case("box 6 x 3 x 4", zrengine::element_type::f32, {11, 6, 9}, {6, 3, 4}, {}), rng);
}

// Every mode on every axis of rank 3, one by one and mixed, with a mask larger than the array
// along some axes.
TEST(VolumeBorders, EveryModePerAxis) {
    std::mt19937 rng(13);
    const std::vector<uint8_t> cells = random_cells({3, 3, 4}, 50, rng);
    const std::vector<uint8_t> large = random_cells({9, 2, 13}, 30, rng);
    for (const border_mode m0 : every_mode)
        for (const border_mode m1 : every_mode)
            for (const border_mode m2 : every_mode) {
                const std::string modes = " modes " + std::to_string(int(m0)) + std::to_string(int(m1)) + std::to_string(int(m2));
                expect_matches_oracle<uint16_t>(problem_case("3 x 3 x 4" + modes, zrengine::element_type::u16, {6, 5, 7},
                                                             {3, 3, 4}, cells, {m0, m1, m2}),
                                                rng);
                expect_matches_oracle<uint16_t>(problem_case("larger 9 x 2 x 13" + modes, zrengine::element_type::u16, {4, 5, 6},
                                                             {9, 2, 13}, large, {m0, m1, m2}),
                                                rng);
            }
}

// On-cells beyond reach along a constant outer axis read the border for every output element; no
// cell within reach does here, so the border value is theirs alone to merge. Masks with on-cells
// only beyond reach, and with none.
TEST(VolumeBorders, CellsBeyondReachMergeTheBorder) {
    std::mt19937 rng(16);
    std::vector<uint8_t> line(9, 0);
    line[0] = line[4] = 1;
    expect_matches_oracle<int32_t>(problem_case("rank 3", zrengine::element_type::s32, {4, 3, 5}, {9, 1, 1}, line), rng);
    expect_matches_oracle<int32_t>(problem_case("rank 4", zrengine::element_type::s32, {2, 4, 3, 5}, {1, 9, 1, 1}, line,
                                                {border_mode::wrap, border_mode::constant, border_mode::constant,
                                                 border_mode::reflect}),
                                   rng);
    // Only beyond reach: the border everywhere; no on-cell at all: the identity, at every rank.
    std::vector<uint8_t> beyond(9, 0);
    beyond[8] = 1;
    expect_matches_oracle<float>(problem_case("only beyond reach", zrengine::element_type::f32, {4, 3, 5}, {9, 1, 1}, beyond), rng);
    for (const std::vector<int32_t> &extent : std::vector<std::vector<int32_t>>{{6}, {4, 5}, {3, 4, 5}, {2, 3, 4, 5}}) {
        const std::vector<int32_t> mask(extent.size(), 2);
        expect_matches_oracle<float>(problem_case("no on-cell", zrengine::element_type::f32, extent, mask,
                                                  std::vector<uint8_t>(size_t(cell_count(mask)), 0)),
                                     rng);
    }
}

// Anchors at the default, off centre, and outside the mask on each side, per axis.
TEST(VolumeAnchors, DefaultOffCentreAndOutside) {
    std::mt19937 rng(14);
    const std::vector<int32_t> mask{3, 4, 5};
    const std::vector<uint8_t> cells = random_cells(mask, 45, rng);
    const int32_t choices[][3] = {{1, 2, 2}, {0, 0, 4}, {2, 3, 0}, {-2, 5, 7}, {4, -3, -1}, {-9, 12, 3}};
    for (const border_mode mode : {border_mode::constant, border_mode::reflect, border_mode::wrap})
        for (const auto &erode : choices)
            for (const auto &dilate : choices) {
                problem_case c("anchors", zrengine::element_type::f32, {6, 7, 9}, mask, cells, {mode, mode, border_mode::nearest});
                for (int a = 0; a < 3; ++a) {
                    c.problem.at.erode[a] = erode[a];
                    c.problem.at.dilate[a] = dilate[a];
                }
                expect_matches_oracle<float>(c, rng, ", mode " + std::to_string(int(mode)));
            }
}

// The 2-D plans underneath on every target and path: each section's plan takes the path forced.
TEST(VolumeTargets, EveryTargetAndPath) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    std::mt19937 rng(15);
    for (int t = 0; t < target_count; ++t)
        for (const zrengine::path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 16};
            zrengine::set_test_switches(&switches);
            const std::string context = std::string(", path ") + zrengine::path_name(kind);
            expect_matches_oracle<uint8_t>(problem_case("ball 2", zrengine::element_type::u8, {7, 9, 37}, {5, 5, 5}, ball_cells(3, 2),
                                                        {border_mode::nearest, border_mode::constant, border_mode::mirror}),
                                           rng, context);
            expect_matches_oracle<float>(problem_case("box 5 x 3 x 4", zrengine::element_type::f32, {9, 7, 21}, {5, 3, 4}, {},
                                                      {border_mode::wrap, border_mode::reflect, border_mode::constant}),
                                         rng, context);
            expect_matches_oracle<int16_t>(problem_case("random", zrengine::element_type::s16, {4, 6, 19}, {3, 5, 3},
                                                        random_cells({3, 5, 3}, 35, rng)),
                                           rng, context);
        }
    zrengine::set_test_switches(nullptr);
}

}  // namespace
