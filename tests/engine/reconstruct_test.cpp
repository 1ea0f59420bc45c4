// SPDX-License-Identifier: BSD-3-Clause
// The engine's reconstruction against a brute-force oracle (geodesic steps repeated until nothing
// changes): every element type, ranks 1 to 4, both operations, footprints of every shape and
// anchor, plateaus and ties, staircases, and the refusals that write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/reconstruct.hpp"
#include "engine/targets/targets.hpp"
#include "engine/test_switches.hpp"
#include "tests/support/typed_tests.hpp"

namespace {

using zrengine::operation;
using zrengine::reconstruct_result;

// The order the engine reconstructs in: the type's, the reals by their bits.
template <class E>
bool below(E a, E b) {
    if constexpr (std::is_floating_point_v<E>) {
        if (std::signbit(a) != std::signbit(b) && !std::isnan(a) && !std::isnan(b)) return std::signbit(a);
        if (!std::isnan(a) && !std::isnan(b)) return a < b;
        auto rank = [](E v) { return std::isnan(v) ? (std::signbit(v) ? -2 : 2) : 0; };
        return rank(a) < rank(b) || (rank(a) == 0 && rank(b) == 0 && a < b);
    } else {
        return a < b;
    }
}

struct shape {
    std::vector<int32_t> extent, footprint, anchor;
    std::vector<uint8_t> cells;  // empty: a box
};

int64_t count(const std::vector<int32_t> &e) {
    int64_t n = 1;
    for (int32_t v : e) n *= v;
    return n;
}

// J = min(max(J, J at every offset inside the array), mask) repeated until it holds (max and min
// swapped by erosion).
template <class E>
std::vector<E> oracle(const shape &s, operation op, std::vector<E> j, const std::vector<E> &mask) {
    const int32_t rank = int32_t(s.extent.size());
    const int64_t n = count(s.extent), cells = count(s.footprint);
    auto lifts = [&](E a, E b) { return op == operation::dilate ? below(b, a) : below(a, b); };
    for (bool changed = true; changed;) {
        changed = false;
        const std::vector<E> before = j;
        for (int64_t p = 0; p < n; ++p) {
            E v = before[size_t(p)];
            for (int64_t c = 0; c < cells; ++c) {
                if (!s.cells.empty() && !s.cells[size_t(c)]) continue;
                int64_t rest_p = p, rest_c = c, q = 0, scale = 1;
                bool inside = true;
                for (int32_t k = rank - 1; k >= 0; --k) {
                    const int64_t i = rest_p % s.extent[size_t(k)] + rest_c % s.footprint[size_t(k)] - s.anchor[size_t(k)];
                    rest_p /= s.extent[size_t(k)];
                    rest_c /= s.footprint[size_t(k)];
                    inside = inside && i >= 0 && i < s.extent[size_t(k)];
                    q += i * scale;
                    scale *= s.extent[size_t(k)];
                }
                if (inside && lifts(before[size_t(q)], v)) v = before[size_t(q)];
            }
            if (lifts(v, mask[size_t(p)])) v = mask[size_t(p)];
            if (std::memcmp(&v, &j[size_t(p)], sizeof v) != 0) j[size_t(p)] = v, changed = true;
        }
    }
    return j;
}

zrengine::reconstruct_problem problem_of(const shape &s, zrengine::element_type element, operation op) {
    zrengine::reconstruct_problem p{};
    p.element = element;
    p.op = op;
    p.array.rank = p.footprint.size.rank = int32_t(s.extent.size());
    for (size_t k = 0; k < s.extent.size(); ++k) {
        p.array.extent[k] = s.extent[k];
        p.footprint.size.extent[k] = s.footprint[k];
        p.anchor[k] = s.anchor[k];
    }
    p.footprint.kind = s.cells.empty() ? zrengine::mask_kind::box : zrengine::mask_kind::cells;
    p.footprint.cells = s.cells.empty() ? nullptr : s.cells.data();
    return p;
}

// Dense views of the extents, the rows stepped by the element size.
template <class E>
zrengine::volume_view view_of(const std::vector<E> &a, const shape &s) {
    zrengine::volume_view v{a.data(), {}};
    int64_t step = int64_t(sizeof(E));
    for (int32_t k = int32_t(s.extent.size()) - 1; k >= 0; --k) {
        if (k + 1 < int32_t(s.extent.size())) v.step[k] = step;
        step *= s.extent[size_t(k)];
    }
    return v;
}

template <class E>
reconstruct_result run(const shape &s, operation op, const std::vector<E> &marker, const std::vector<E> &mask,
                       std::vector<E> *out, zrengine::reconstruct_progress progress = nullptr, void *user = nullptr) {
    const zrengine::reconstruct_problem p = problem_of(s, zrengine::element_traits<E>::id, op);
    int64_t bytes = 0;
    EXPECT_TRUE(zrengine::reconstruct_work_bytes(p, &bytes));
    std::vector<uint8_t> work(size_t(bytes) + 1);
    const zrengine::volume_view into = view_of(*out, s);
    zrengine::volume_target target{out->data(), {}};
    std::memcpy(target.step, into.step, sizeof target.step);
    // An odd start: the work may have any alignment.
    return zrengine::reconstruct(p, view_of(marker, s), view_of(mask, s), target, work.data() + 1, progress, user);
}

// Values of E from small levels, so that plateaus and ties are common; the reals' levels include
// -0 and +0 and the infinities.
template <class E>
E level(int v) {
    if constexpr (std::is_floating_point_v<E>) {
        const E levels[] = {-std::numeric_limits<E>::infinity(), E(-2.5), E(-0.0), E(0.0), E(1.5), E(7),
                            std::numeric_limits<E>::infinity()};
        return levels[v % 7];
    } else {
        return E(std::numeric_limits<E>::lowest() + E(v * (std::numeric_limits<E>::max() / 7)));
    }
}

template <class E>
void expect_oracle(const shape &s, operation op, std::mt19937 &rng, const std::string &label) {
    const int64_t n = count(s.extent);
    std::vector<E> mask(static_cast<size_t>(n)), marker(static_cast<size_t>(n));
    for (int64_t p = 0; p < n; ++p) {
        mask[size_t(p)] = level<E>(int(rng() % 7));
        // A marker on the mask's right side: the mask itself here and there, else a level beyond.
        const E other = level<E>(int(rng() % 7));
        const bool keep = rng() % 5 == 0 || (op == operation::dilate ? below(mask[size_t(p)], other)
                                                                      : below(other, mask[size_t(p)]));
        marker[size_t(p)] = keep ? mask[size_t(p)] : other;
        if (rng() % 3) marker[size_t(p)] = op == operation::dilate ? level<E>(0) : level<E>(6);
        if (op == operation::dilate ? below(mask[size_t(p)], marker[size_t(p)]) : below(marker[size_t(p)], mask[size_t(p)]))
            marker[size_t(p)] = mask[size_t(p)];
    }
    std::vector<E> got(size_t(n), level<E>(3));
    ASSERT_EQ(run(s, op, marker, mask, &got), reconstruct_result::done) << label;
    const std::vector<E> want = oracle(s, op, marker, mask);
    ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(E) * size_t(n)), 0) << label;
}

// check() once on each target this CPU runs, forced.
template <class Check>
void on_every_target(Check check) {
    const zrengine::target_kernels *targets[3];
    const int count = zrengine::usable_targets(targets, 3);
    for (int t = 0; t < count && !::testing::Test::HasFatalFailure(); ++t) {
        const zrengine::test_switches switches{targets[t]->name, false, zrengine::path::runs, 0};
        zrengine::set_test_switches(&switches);
        check(std::string(" on ") + targets[t]->name);
    }
    zrengine::set_test_switches(nullptr);
}

template <class E>
class ReconstructTypes : public ::testing::Test {};
TYPED_TEST_SUITE(ReconstructTypes, zrtest::gtest_engine_types);

const std::vector<uint8_t> cross2{0, 1, 0, 1, 1, 1, 0, 1, 0};
const std::vector<uint8_t> cross3{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

const shape shapes[] = {
    {{23}, {3}, {1}, {}},
    {{1}, {3}, {1}, {}},
    {{9, 13}, {3, 3}, {1, 1}, {}},
    {{9, 13}, {3, 3}, {1, 1}, cross2},
    {{11, 6}, {5, 1}, {2, 0}, {}},
    {{8, 9}, {2, 3}, {0, 2}, {1, 0, 1, 1, 1, 0}},  // even, off-centre, not symmetric
    {{1, 1}, {3, 3}, {1, 1}, {}},
    {{5, 6, 7}, {3, 3, 3}, {1, 1, 1}, {}},
    {{5, 6, 7}, {3, 3, 3}, {1, 1, 1}, cross3},
    {{3, 4, 5, 6}, {3, 1, 3, 3}, {1, 0, 1, 1}, {}},
    {{4, 70}, {3, 3}, {1, 1}, cross2},  // rows of several vectors of every width
    {{2, 5, 37}, {3, 3, 3}, {1, 1, 1}, {}},
};

TYPED_TEST(ReconstructTypes, MatchesTheOracle) {
    on_every_target([](const std::string &on) {
        std::mt19937 rng(5);
        int index = 0;
        for (const shape &s : shapes) {
            for (operation op : zrtest::both_operations)
                for (int round = 0; round < 2; ++round)
                    expect_oracle<TypeParam>(s, op, rng,
                                             std::string(zrtest::operation_name(op)) + " shape " +
                                                 std::to_string(index) + " round " + std::to_string(round) + on);
            ++index;
        }
    });
}

// Random footprints of odd and even extents with random anchors, rank 2 and 3.
TEST(Reconstruct, RandomFootprints) {
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        shape s;
        const int rank = 2 + int(rng() % 2);
        for (int k = 0; k < rank; ++k) {
            s.extent.push_back(1 + int32_t(rng() % 9));
            s.footprint.push_back(1 + int32_t(rng() % 4));
            s.anchor.push_back(int32_t(rng() % uint32_t(s.footprint.back())));
        }
        s.cells.resize(size_t(count(s.footprint)));
        for (uint8_t &c : s.cells) c = uint8_t(rng() % 2);
        on_every_target([&](const std::string &on) {
            for (operation op : zrtest::both_operations)
                expect_oracle<uint16_t>(s, op, rng, "round " + std::to_string(round) + on);
        });
    }
}

// Structured cases where a queue could misbehave: one plateau the size of the image raised from a
// corner, a staircase climbed from its foot, a spiral the propagation must follow back and forth, a
// room behind a corridor.
TEST(Reconstruct, PlateausStaircasesAndSpirals) {
    const shape s{{40, 40}, {3, 3}, {1, 1}, cross2};
    const int64_t n = 1600;
    std::vector<uint8_t> plateau(n, 200), stairs(n), spiral(n, 0), seed(n, 0);
    for (int64_t p = 0; p < n; ++p) stairs[size_t(p)] = uint8_t(255 - (p % 40) * 5 - (p / 40));
    // A corridor of 255 winding inward between walls of 0.
    for (int ring = 0; ring < 20; ring += 2)
        for (int k = ring; k < 40 - ring; ++k) {
            spiral[size_t(ring * 40 + k)] = spiral[size_t((39 - ring) * 40 + k)] = 255;
            spiral[size_t(k * 40 + ring)] = spiral[size_t(k * 40 + 39 - ring)] = 255;
        }
    seed[n - 1] = 255;
    for (const std::vector<uint8_t> *mask : {&plateau, &stairs, &spiral}) {
        std::vector<uint8_t> marker(n, 0), got(n);
        marker[n - 1] = (*mask)[n - 1];
        ASSERT_EQ(run(s, operation::dilate, marker, *mask, &got), reconstruct_result::done);
        EXPECT_EQ(got, oracle(s, operation::dilate, marker, *mask));
    }
    // A room the scans cannot reach, behind a corridor from the last corner: the propagation
    // floods it on one level, thousands of positions queued at once.
    const shape room{{64, 64}, {3, 3}, {1, 1}, {}};
    std::vector<uint8_t> walls(4096, 0), marker(4096, 0), got(4096);
    for (int x = 0; x < 64; ++x) walls[size_t(63 * 64 + x)] = walls[size_t(49 * 64 + x)] = 200;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) walls[size_t(y * 64 + x)] = 200;
    for (int y = 49; y < 64; ++y) walls[size_t(y * 64)] = 200;
    walls[size_t(48 * 64 + 63)] = 200;
    marker[4095] = 200;
    ASSERT_EQ(run(room, operation::dilate, marker, walls, &got), reconstruct_result::done);
    EXPECT_EQ(got, oracle(room, operation::dilate, marker, walls));
}

// A smooth field reconstructed from its border, as images are: many seeds on many levels, seeds
// raised while they wait, paths that wind; keys of every width.
template <class E>
void expect_smooth_field(int32_t rows, int32_t columns, uint32_t seed) {
    const shape s{{rows, columns}, {3, 3}, {1, 1}, {}};
    const int64_t n = int64_t(rows) * columns;
    std::mt19937 rng(seed);
    std::vector<int32_t> field(static_cast<size_t>(n));
    for (int32_t &v : field) v = int32_t(rng() % 1000);
    for (int pass = 0; pass < 3; ++pass) {  // box averages of 3 by 3, the border kept
        const std::vector<int32_t> before = field;
        for (int32_t y = 1; y + 1 < rows; ++y)
            for (int32_t x = 1; x + 1 < columns; ++x) {
                int32_t sum = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) sum += before[size_t((y + dy) * columns + x + dx)];
                field[size_t(y * columns + x)] = sum / 9;
            }
    }
    // Levels of E in the field's order: the reals spread over their range, the integers over theirs.
    auto to_level = [](int32_t v) {
        if constexpr (std::is_floating_point_v<E>) return E((v - 500) * E(1e3));
        else return E(std::numeric_limits<E>::lowest() + E(double(v) / 1000 * double(std::numeric_limits<E>::max())));
    };
    std::vector<E> mask(static_cast<size_t>(n));
    for (int64_t p = 0; p < n; ++p) mask[size_t(p)] = to_level(field[size_t(p)]);
    for (operation op : zrtest::both_operations) {
        const E inside = op == operation::dilate ? to_level(0) : to_level(999);
        std::vector<E> marker = mask, got(static_cast<size_t>(n));
        for (int32_t y = 1; y + 1 < rows; ++y)
            for (int32_t x = 1; x + 1 < columns; ++x) marker[size_t(y * columns + x)] = inside;
        for (int64_t p = 0; p < n; ++p)
            if (op == operation::dilate ? below(mask[size_t(p)], marker[size_t(p)]) : below(marker[size_t(p)], mask[size_t(p)]))
                marker[size_t(p)] = mask[size_t(p)];
        ASSERT_EQ(run(s, op, marker, mask, &got), reconstruct_result::done);
        const std::vector<E> want = oracle(s, op, marker, mask);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(E) * size_t(n)), 0)
            << zrtest::operation_name(op) << " " << rows << " x " << columns;
    }
}

TEST(Reconstruct, SmoothFieldsFromTheBorder) {
    expect_smooth_field<uint8_t>(48, 48, 1);
    expect_smooth_field<int8_t>(20, 150, 2);
    expect_smooth_field<uint16_t>(48, 48, 3);
    expect_smooth_field<float>(40, 60, 4);
    expect_smooth_field<int64_t>(48, 48, 5);
    expect_smooth_field<double>(20, 150, 6);
    // Noise of few levels: thousands of seeds, hundreds on one level (the queue's chunks filled,
    // chained and given back).
    std::mt19937 rng(7);
    const shape noise{{160, 160}, {3, 3}, {1, 1}, {}};
    for (operation op : zrtest::both_operations) expect_oracle<uint8_t>(noise, op, rng, "noise 160 x 160");
}

// NaNs take their place in the order of the bits: a positive NaN above +inf, a negative one below -inf.
TEST(Reconstruct, NaNsOrderByTheirBits) {
    const shape s{{1, 5}, {1, 3}, {0, 1}, {}};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> mask{nan, inf, -nan, 1.0f, -0.0f};
    const std::vector<float> marker{nan, -inf, -nan, -nan, -nan};
    std::vector<float> got(5);
    ASSERT_EQ(run(s, operation::dilate, marker, mask, &got), reconstruct_result::done);
    const std::vector<float> want = oracle(s, operation::dilate, marker, mask);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * 5), 0);
    EXPECT_EQ(got[1], inf);  // raised by the positive NaN to the mask's +inf
}

// The marker on the wrong side anywhere, a stopping progress callback and problems the engine does
// not serve write nothing.
TEST(Reconstruct, RefusalsWriteNothing) {
    const shape s{{4, 5}, {3, 3}, {1, 1}, {}};
    std::vector<int16_t> mask(20, 5), marker(20, 0), got(20, 77);
    marker[13] = 6;
    EXPECT_EQ(run(s, operation::dilate, marker, mask, &got), reconstruct_result::marker_beyond_mask);
    marker[13] = 0;
    EXPECT_EQ(run(s, operation::erode, marker, mask, &got), reconstruct_result::marker_beyond_mask);
    auto stop = [](int64_t, int64_t, void *) { return 1; };
    EXPECT_EQ(run(s, operation::dilate, marker, mask, &got, stop), reconstruct_result::cancelled);
    EXPECT_EQ(got, std::vector<int16_t>(20, 77));

    zrengine::reconstruct_problem p = problem_of(s, zrengine::element_type::s16, operation::dilate);
    int64_t bytes;
    for (auto spoil : {+[](zrengine::reconstruct_problem &q) { q.anchor[0] = 3; },
                       +[](zrengine::reconstruct_problem &q) { q.footprint.size.rank = 1; },
                       +[](zrengine::reconstruct_problem &q) { q.array.extent[1] = 0; },
                       +[](zrengine::reconstruct_problem &q) { q.element = zrengine::element_type(99); },
                       +[](zrengine::reconstruct_problem &q) { q.footprint.kind = zrengine::mask_kind::cells; }}) {
        zrengine::reconstruct_problem q = p;
        spoil(q);
        EXPECT_FALSE(zrengine::reconstruct_work_bytes(q, &bytes));
        EXPECT_EQ(zrengine::reconstruct(q, view_of(marker, s), view_of(mask, s), {got.data(), {10}}, nullptr, nullptr,
                                        nullptr),
                  reconstruct_result::not_served);
    }
    EXPECT_EQ(got, std::vector<int16_t>(20, 77));
}

}  // namespace
