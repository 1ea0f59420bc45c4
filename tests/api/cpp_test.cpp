// SPDX-License-Identifier: BSD-3-Clause
// The C++ header: views of images and arrays with steps and strides, the RAII plans, footprints,
// and errors carrying the status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array_support.hpp"
#include "zrmorph.hpp"

namespace {

// zrm::morph and zrm::plan on views of E give what the C call gives on the same memory.
template <class E>
void check_against_the_c_call(uint32_t seed) {
    std::mt19937 rng(seed);
    apitest::image<E> src(30, 20), expected(30, 20);
    apitest::fill_random(src, rng);
    const std::vector<uint8_t> cells = apitest::random_mask(4, 3, rng);
    const zrm_mask cm{cells.data(), 4, 3};
    zrm::options o;
    o.border = ZRM_BORDER_WRAP;
    zrm_image ev = expected.view();
    const zrm_image sv = src.view();
    ASSERT_EQ(zrm_morph(ZRM_CLOSE, &sv, &ev, &cm, &o), ZRM_OK);

    const zrm::mask m(cells.data(), 4, 3);
    const zrm::view<const E> in(src.row(0), 30, 20, src.stride * int64_t(sizeof(E)));
    std::vector<E> out(30 * 20);
    zrm::morph<E>(ZRM_CLOSE, in, zrm::view<E>(out.data(), 30, 20), m, o);
    EXPECT_EQ(out, expected.pixels());

    const zrm::plan<E> plan(30, 20, m, o);
    std::vector<E> again(30 * 20);
    plan.run(ZRM_CLOSE, in, zrm::view<E>(again.data(), 30, 20));
    EXPECT_EQ(again, expected.pixels());
}

}  // namespace

TEST(ApiCpp, PlanAndOneShotMatchTheCCall) {
    check_against_the_c_call<uint16_t>(71);
    check_against_the_c_call<int8_t>(72);
    check_against_the_c_call<uint32_t>(73);
    check_against_the_c_call<uint64_t>(74);
}

TEST(ApiCpp, ErrorsCarryTheStatus) {
    std::vector<uint8_t> a(12), b(12);
    const uint8_t one = 1;
    const zrm::mask m(&one, 1, 1);
    try {
        zrm::morph<uint8_t>(ZRM_DILATE, zrm::view<const uint8_t>(a.data(), 4, 3), zrm::view<uint8_t>(b.data(), 4, 3, 2), m);
        FAIL() << "a step shorter than a row was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), "invalid argument: dst row step 2 is shorter than a row of 4 uint8, 4 bytes");
        EXPECT_STREQ(e.detail(), "dst row step 2 is shorter than a row of 4 uint8, 4 bytes");
    }
    const zrm::mask huge(&one, int64_t(1) << 32, 1);
    try {
        zrm::plan<float> p(8, 8, huge);
        FAIL() << "a mask beyond 32 bits was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_MASK_TOO_LARGE);
        EXPECT_STREQ(e.detail(), "mask width 4294967296 is beyond 2^31 - 1");
    }
    const zrm::error bare(ZRM_OUT_OF_MEMORY, "");
    EXPECT_STREQ(bare.what(), "out of memory");
    EXPECT_STREQ(bare.detail(), "");
}

// The element type comes from the destination: a view of mutable elements serves as the source of
// zrm::morph as it does of plan::run, and footprints serve as masks.
TEST(ApiCpp, MutableSourceAndFootprints) {
    std::mt19937 rng(73);
    apitest::image<uint16_t> src(21, 17), expected(21, 17);
    apitest::fill_random(src, rng);
    const zrm::footprint disk = zrm::disk(2);
    zrm::options o;
    zrm_image ev = expected.view();
    const zrm_image sv = src.view();
    const zrm_mask cm = zrm::mask(disk).c();
    ASSERT_EQ(zrm_morph(ZRM_TOPHAT, &sv, &ev, &cm, &o), ZRM_OK);

    const zrm::view<uint16_t> in(src.row(0), 21, 17, src.stride * 2);
    std::vector<uint16_t> out(21 * 17), again(21 * 17);
    zrm::morph(ZRM_TOPHAT, in, zrm::view<uint16_t>(out.data(), 21, 17), zrm::disk(2), o);
    EXPECT_EQ(out, expected.pixels());
    const zrm::plan<uint16_t> plan(21, 17, zrm::disk(2), o);
    plan.run(ZRM_TOPHAT, in, zrm::view<uint16_t>(again.data(), 21, 17));
    EXPECT_EQ(again, expected.pixels());
}

namespace {

// A footprint as rows of '#' (on) and '.' (off).
std::vector<std::string> drawn(const zrm::footprint &f) {
    std::vector<std::string> rows;
    for (int64_t y = 0; y < f.height(); ++y) {
        rows.emplace_back();
        for (int64_t x = 0; x < f.width(); ++x) rows.back() += f.at(x, y) ? '#' : '.';
    }
    return rows;
}

}  // namespace

// The builders' cells: small ones drawn by hand, and the counts of larger ones (disks: the lattice
// points in a circle of the radius, Gauss's circle problem; diamonds: 2 r^2 + 2 r + 1).
TEST(ApiCpp, FootprintBuilders) {
    using rows = std::vector<std::string>;
    EXPECT_EQ(drawn(zrm::disk(0)), rows({"#"}));
    EXPECT_EQ(drawn(zrm::disk(1)), rows({".#.", "###", ".#."}));
    EXPECT_EQ(drawn(zrm::disk(2)), rows({"..#..", ".###.", "#####", ".###.", "..#.."}));
    EXPECT_EQ(drawn(zrm::disk(3)), rows({"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."}));
    EXPECT_EQ(drawn(zrm::diamond(2)), rows({"..#..", ".###.", "#####", ".###.", "..#.."}));
    EXPECT_EQ(drawn(zrm::diamond(3)), rows({"...#...", "..###..", ".#####.", "#######", ".#####.", "..###..", "...#..."}));
    EXPECT_EQ(drawn(zrm::square(2)), rows({"##", "##"}));
    EXPECT_EQ(drawn(zrm::rectangle(3, 1)), rows({"###"}));
    EXPECT_EQ(drawn(zrm::rectangle(1, 2)), rows({"#", "#"}));
    EXPECT_EQ(zrm::rectangle(0, 4).count(), 0);
    struct count {
        int64_t radius, disk;
    };
    for (const count &c : {count{4, 49}, count{5, 81}, count{10, 317}, count{20, 1257}, count{100, 31417}}) {
        const zrm::footprint d = zrm::disk(c.radius), m = zrm::diamond(c.radius);
        EXPECT_EQ(d.width(), 2 * c.radius + 1);
        EXPECT_EQ(d.height(), 2 * c.radius + 1);
        EXPECT_EQ(d.count(), c.disk) << "disk " << c.radius;
        EXPECT_EQ(m.count(), 2 * c.radius * c.radius + 2 * c.radius + 1) << "diamond " << c.radius;
    }
    for (auto build : {+[] { return zrm::disk(-1); }, +[] { return zrm::diamond(-2); },
                       +[] { return zrm::rectangle(-1, 3); }}) {
        try {
            build();
            ADD_FAILURE() << "a negative extent was accepted";
        } catch (const zrm::error &e) {
            EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT);
            EXPECT_NE(std::string(e.detail()).find("negative"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(zrm::disk(int64_t(1) << 40), zrm::error);
}

// Views of arrays with strides, the plan and the one-shot call give the C call's result; a cube
// footprint and the box of its extents are the same mask.
TEST(ArrayCpp, PlanAndOneShotMatchTheCCall) {
    std::mt19937 rng(75);
    apitest::nd_array<int16_t> src({6, 7, 8}), expected({6, 7, 8});
    src.fill(rng);
    const zrm::array_footprint ball = zrm::ball(1);
    zrm::array_options o;
    o.border[0] = ZRM_BORDER_WRAP;
    o.border[2] = ZRM_BORDER_REFLECT;
    const zrm_array sv = src.view(), ev = expected.view();
    const zrm_array_mask cm = zrm::array_mask(ball).c();
    ASSERT_EQ(zrm_morph_array(ZRM_GRADIENT, &sv, &ev, &cm, &o), ZRM_OK);

    const std::vector<int64_t> strides(sv.stride, sv.stride + 3);
    const zrm::array_view<const int16_t> in(src.origin(), {6, 7, 8}, strides);
    std::vector<int16_t> out(6 * 7 * 8), again(6 * 7 * 8);
    zrm::morph_array<int16_t>(ZRM_GRADIENT, in, zrm::array_view<int16_t>(out.data(), {6, 7, 8}), ball, o);
    EXPECT_EQ(out, expected.elements());
    const zrm::array_plan<int16_t> plan({6, 7, 8}, zrm::ball(1), o);
    plan.run(ZRM_GRADIENT, in, zrm::array_view<int16_t>(again.data(), {6, 7, 8}));
    EXPECT_EQ(again, expected.elements());

    std::vector<int16_t> by_cube(6 * 7 * 8), by_box(6 * 7 * 8);
    const zrm::array_view<int16_t> mutable_in(src.origin(), {6, 7, 8}, strides);
    zrm::morph_array(ZRM_CLOSE, mutable_in, zrm::array_view<int16_t>(by_cube.data(), {6, 7, 8}), zrm::cube(3), o);
    zrm::morph_array(ZRM_CLOSE, mutable_in, zrm::array_view<int16_t>(by_box.data(), {6, 7, 8}),
                     zrm::array_mask::box({3, 3, 3}), o);
    EXPECT_EQ(by_cube, by_box);
    try {
        zrm::morph_array<int16_t>(ZRM_DILATE, in, zrm::array_view<int16_t>(out.data(), {6, 7, 8}, {112, 16, 4}), ball);
        FAIL() << "a stride of two elements on the innermost axis was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT);
        EXPECT_STREQ(e.detail(), "dst stride[2] 4 of the innermost axis is not the int16 size, 2 bytes");
    }
}

// The reconstruction through typed views: a seed in one corner of a volume fills the room of the mask
// it is in, and stops at a wall; a marker above the mask throws with the status.
TEST(ArrayCpp, ReconstructFillsTheRoomOfTheSeed) {
    std::vector<uint16_t> mask(4 * 5 * 6, 40), marker(mask.size(), 0), out(mask.size());
    for (int64_t z = 0; z < 4; ++z)
        for (int64_t y = 0; y < 5; ++y) mask[size_t((z * 5 + y) * 6 + 3)] = 2;  // a wall at x = 3
    marker[0] = 30;
    const zrm::array_view<const uint16_t> seed(marker.data(), {4, 5, 6}), under(mask.data(), {4, 5, 6});
    zrm::reconstruct<uint16_t>(ZRM_DILATE, seed, under, zrm::array_view<uint16_t>(out.data(), {4, 5, 6}), zrm::cube(3));
    for (size_t n = 0; n < out.size(); ++n) EXPECT_EQ(out[n], n % 6 < 3 ? 30 : 2) << n;
    marker[7] = 41;
    try {
        zrm::reconstruct<uint16_t>(ZRM_DILATE, seed, under, zrm::array_view<uint16_t>(out.data(), {4, 5, 6}),
                                   zrm::cube(3));
        FAIL() << "a marker above the mask was accepted";
    } catch (const zrm::error &e) {
        EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT);
    }
}

namespace {

// The plane z of a 3-D footprint as rows of '#' (on) and '.' (off).
std::vector<std::string> drawn_plane(const zrm::array_footprint &f, int64_t z) {
    std::vector<std::string> rows;
    for (int64_t y = 0; y < f.extents()[1]; ++y) {
        rows.emplace_back();
        for (int64_t x = 0; x < f.extents()[2]; ++x) rows.back() += f.at({z, y, x}) ? '#' : '.';
    }
    return rows;
}

}  // namespace

// The 3-D builders' cells: planes drawn by hand, and the counts of larger ones (scikit-image's
// ball and octahedron give the same counts: the lattice points in the sphere and in the
// octahedron, (2 r + 1)(2 r^2 + 2 r + 3) / 3).
TEST(ArrayCpp, FootprintBuilders) {
    using rows = std::vector<std::string>;
    EXPECT_EQ(drawn_plane(zrm::ball(1), 0), rows({"...", ".#.", "..."}));
    EXPECT_EQ(drawn_plane(zrm::ball(1), 1), rows({".#.", "###", ".#."}));
    EXPECT_EQ(drawn_plane(zrm::ball(2), 0), rows({".....", ".....", "..#..", ".....", "....."}));
    EXPECT_EQ(drawn_plane(zrm::ball(2), 1), rows({".....", ".###.", ".###.", ".###.", "....."}));
    EXPECT_EQ(drawn_plane(zrm::octahedron(2), 1), rows({".....", "..#..", ".###.", "..#..", "....."}));
    EXPECT_EQ(drawn_plane(zrm::octahedron(2), 2), rows({"..#..", ".###.", "#####", ".###.", "..#.."}));
    const int64_t balls[] = {1, 7, 33, 123, 257, 515};
    for (int64_t r = 0; r <= 5; ++r) {
        const zrm::array_footprint b = zrm::ball(r), o = zrm::octahedron(r);
        EXPECT_EQ(b.extents(), std::vector<int64_t>(3, 2 * r + 1));
        EXPECT_EQ(b.count(), balls[r]) << "ball " << r;
        EXPECT_EQ(o.count(), (2 * r + 1) * (2 * r * r + 2 * r + 3) / 3) << "octahedron " << r;
    }
    EXPECT_EQ(zrm::cube(4).count(), 64);
    EXPECT_EQ(zrm::cube(0).count(), 0);
    for (auto build : {+[] { return zrm::ball(-1); }, +[] { return zrm::octahedron(-2); },
                       +[] { return zrm::cube(-1); }, +[] { return zrm::array_footprint({}); },
                       +[] { return zrm::array_footprint(std::vector<int64_t>(9, 1)); }}) {
        try {
            build();
            ADD_FAILURE() << "a negative extent or a rank outside 1 to 8 was accepted";
        } catch (const zrm::error &e) {
            EXPECT_EQ(e.status(), ZRM_INVALID_ARGUMENT) << e.what();
        }
    }
    EXPECT_THROW(zrm::ball(int64_t(1) << 40), zrm::error);
    EXPECT_THROW(zrm::array_footprint({int64_t(1) << 30, int64_t(1) << 30, int64_t(1) << 30}), zrm::error);
    EXPECT_THROW(zrm::array_view<uint8_t>(nullptr, {2, 3}, {3}), zrm::error);
}
