// SPDX-License-Identifier: BSD-3-Clause
// The calls on arrays against the oracle (every type, ranks 1 to 8, borders mixed per axis, anchors,
// boxes and cells), composites against their compositions, in place and overlapping views, progress
// and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "array_support.hpp"
#include "elements.hpp"

using namespace apitest;

namespace {

// Holds a shape, not finished arguments: options_of() makes the library options from it, and
// check_oracle() the random contents and, unless box is set, the random cells. extent and mask
// need the same length, and border needs at least one entry.
struct oracle_case {
    std::vector<int64_t> extent, mask;
    bool box;
    std::vector<zrm_border> border;  // per axis; the last entry fills the rest
    std::vector<int64_t> anchor;     // empty: the default
};

// A new case must not put a constant and an ignore axis together, since the library refuses that
// pair. In the last case the axes of one element lie under three mask cells, so mirror and reflect
// both fold every outside position onto that one element.
const oracle_case oracle_cases[] = {
    {{17}, {4}, false, {ZRM_BORDER_REFLECT}, {}},
    {{9}, {12}, true, {ZRM_BORDER_WRAP}, {}},  // a mask larger than the array
    {{6, 7, 5}, {3, 2, 4}, false, {ZRM_BORDER_NEAREST, ZRM_BORDER_MIRROR, ZRM_BORDER_CONSTANT}, {}},
    {{5, 6, 7}, {3, 3, 3}, true, {ZRM_BORDER_WRAP, ZRM_BORDER_IGNORE, ZRM_BORDER_REFLECT}, {}},
    {{4, 5, 6}, {2, 3, 4}, false, {ZRM_BORDER_MIRROR}, {0, 2, 5}},  // an anchor outside the mask
    {{3, 4, 3, 5}, {2, 3, 2, 3}, false, {ZRM_BORDER_CONSTANT, ZRM_BORDER_WRAP}, {1, 0, 1, 2}},
    {{3, 2, 4, 3}, {5, 3, 1, 2}, true, {ZRM_BORDER_REFLECT, ZRM_BORDER_NEAREST}, {}},
    {{2, 2, 2, 2, 2, 2, 2, 3}, {2, 1, 2, 1, 2, 1, 2, 2}, false, {ZRM_BORDER_NEAREST, ZRM_BORDER_WRAP}, {}},
    {{1, 1, 6}, {3, 3, 3}, false, {ZRM_BORDER_MIRROR, ZRM_BORDER_REFLECT}, {}},
};

zrm_array_options options_of(const oracle_case &c, int threads = 1) {
    zrm_array_options o = array_options(ZRM_BORDER_IGNORE, threads);
    // With two entries on rank 4, k = 2 and k = 3 both read entry 1. Slots past the rank keep
    // ignore, even when an axis in use is constant.
    for (size_t k = 0; k < c.extent.size(); ++k) o.border[k] = c.border[std::min(k, c.border.size() - 1)];
    o.border_value = 5.0;
    o.explicit_anchor = !c.anchor.empty();
    for (size_t k = 0; k < c.anchor.size(); ++k) o.anchor[k] = c.anchor[k];
    return o;
}

// Makes one library call and returns the result in C order, the form the oracle and
// expect_compositions() use. A refusal is recorded but does not end the test; the caller then
// compares whatever dst holds.
template <class E>
std::vector<E> run(zrm_operation op, const nd_array<E> &src, const nd_mask &m, const zrm_array_options &o) {
    // view() needs a non-const array, hence the copy. dst has a pad of 2 where the sources here
    // have 1, so from rank 2 on the two views differ in their strides.
    nd_array<E> copy = src, dst(std::vector<int64_t>(src.extent, src.extent + src.rank), 2);
    const zrm_array s = copy.view(), d = dst.view();
    const zrm_array_mask cm = m.c();
    EXPECT_EQ(zrm_morph_array(op, &s, &d, &cm, &o), ZRM_OK) << zrm_error_detail();
    return dst.elements();
}

// One generator runs through all the cases, so adding or moving a case changes the contents of
// those after it. Comparing bits works because random_value() makes neither NaN nor -0.
template <class E>
void check_oracle(uint32_t seed) {
    std::mt19937 rng(seed);
    for (const oracle_case &c : oracle_cases) {
        nd_array<E> src(c.extent);
        src.fill(rng);
        // Empty cells stand for a box: nd_mask::on() then counts each cell as on, and nd_mask::c()
        // passes the box kind.
        const nd_mask m = c.box ? nd_mask{c.mask, {}} : random_nd_mask(c.mask, rng);
        const zrm_array_options o = options_of(c);
        for (bool dilate : {true, false})
            EXPECT_TRUE(same_bits(run(dilate ? ZRM_DILATE : ZRM_ERODE, src, m, o), nd_oracle(dilate, src, m, o)))
                << "rank " << c.extent.size() << " mask " << c.mask.size() << (dilate ? " dilate" : " erode");
    }
}

template <class E>
nd_array<E> from_elements(const std::vector<E> &values, const std::vector<int64_t> &extent) {
    nd_array<E> a(extent);
    for (int64_t n = 0; n < a.count; ++n) a.at(n) = values[size_t(n)];
    return a;
}

// Checks the composites against single passes made through run(), under both arithmetics. These
// part where a difference leaves the type: in int8, 100 - (-100) = 200 saturates to 127 but wraps
// to -56.
template <class E>
void check_composites(uint32_t seed) {
    std::mt19937 rng(seed);
    // Rank 3, and rank 1, whose one row is the whole array (a part of its split is that row).
    for (const std::vector<int64_t> &extent : {std::vector<int64_t>{7, 5, 9}, std::vector<int64_t>{23}})
        for (bool box : {false, true})
            for (zrm_arithmetic arithmetic : {ZRM_SATURATE, ZRM_WRAP}) {
                nd_array<E> src(extent);
                src.fill(rng);
                const bool row = extent.size() == 1;
                // An extent of 4 has its default anchor at (4 - 1) / 2 = 1, so the mask reaches
                // one cell to one side and two to the other. An opening would come out shifted if
                // its dilation did not reflect the mask of its erosion.
                const nd_mask m = box ? (row ? nd_mask{{4}, {}} : nd_mask{{3, 1, 4}, {}})
                                      : random_nd_mask(row ? std::vector<int64_t>{5} : std::vector<int64_t>{2, 3, 3},
                                                       rng);
                zrm_array_options o = array_options(ZRM_BORDER_REFLECT, 1);
                o.border[1] = box ? ZRM_BORDER_CONSTANT : ZRM_BORDER_WRAP;
                o.border[0] = box ? ZRM_BORDER_CONSTANT : ZRM_BORDER_NEAREST;
                o.border_value = 3;
                o.arithmetic = arithmetic;
                // Results of one operation are fed to the next as plain vectors, so each run lays
                // f out as an array again. The arithmetic passed here must equal the one in o, or
                // the expected differences follow another rule.
                expect_compositions(
                    src.elements(), arithmetic,
                    [&](zrm_operation op, const std::vector<E> &f) { return run(op, from_elements(f, extent), m, o); },
                    box ? "box" : "cells");
            }
}

}  // namespace

// Every element type the library serves, from the engine's list.
TEST(ArrayResults, MatchTheOracle) {
    uint32_t seed = 1;
    zrtest::for_each_in(zrengine::element_types{}, [&](auto e) { check_oracle<decltype(e)>(seed++); });
}

TEST(ArrayComposites, EqualTheirCompositions) {
    uint32_t seed = 11;
    zrtest::for_each_in(zrengine::element_types{}, [&](auto e) { check_composites<decltype(e)>(seed++); });
}

// The same view and overlapping views give the result of separate arrays.
TEST(ArrayInPlace, EqualsOutOfPlace) {
    std::mt19937 rng(21);
    const nd_mask m = random_nd_mask({3, 2, 3}, rng);
    const zrm_array_mask cm = m.c();
    for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE, ZRM_CLOSE, ZRM_GRADIENT, ZRM_TOPHAT, ZRM_BLACKHAT})
        for (zrm_border border : {ZRM_BORDER_IGNORE, ZRM_BORDER_MIRROR}) {
            // With three threads, a part must not read input that another part has already
            // overwritten.
            const zrm_array_options o = array_options(border, 3);
            nd_array<uint16_t> src({6, 8, 10});
            src.fill(rng);
            const std::vector<uint16_t> expected = run(op, src, m, o);
            nd_array<uint16_t> same = src;
            const zrm_array v = same.view();
            ASSERT_EQ(zrm_morph_array(op, &v, &v, &cm, &o), ZRM_OK) << zrm_error_detail();
            EXPECT_TRUE(same_bits(same.elements(), expected)) << "same view, op " << op;
            // dst one element further on along every axis, in the same buffer.
            nd_array<uint16_t> shared({7, 9, 11});
            // Both views keep the strides of the larger array, 108, 12 and 1 elements, and give up
            // one element per axis to leave room for the shift. dst therefore starts 108 + 12 + 1
            // = 121 elements after src.
            zrm_array s = shared.view(), d = shared.view();
            for (int k = 0; k < 3; ++k) s.extent[k] = d.extent[k] = src.extent[k];
            d.data = static_cast<uint16_t *>(d.data) + shared.stride[0] + shared.stride[1] + 1;
            for (int64_t n = 0; n < src.count; ++n) {
                // Turns a C-order position into indices for 6 x 8 x 10 only, with 80 elements to a
                // plane: n = 95 gives 1, 1 and 5.
                const int64_t i0 = n / 80, i1 = n / 10 % 8, i2 = n % 10;
                shared.origin()[i0 * shared.stride[0] + i1 * shared.stride[1] + i2] = src.at(n);
            }
            ASSERT_EQ(zrm_morph_array(op, &s, &d, &cm, &o), ZRM_OK) << zrm_error_detail();
            std::vector<uint16_t> got;
            for (int64_t n = 0; n < src.count; ++n) {
                const int64_t i0 = n / 80 + 1, i1 = n / 10 % 8 + 1, i2 = n % 10 + 1;
                got.push_back(shared.origin()[i0 * shared.stride[0] + i1 * shared.stride[1] + i2]);
            }
            EXPECT_TRUE(same_bits(got, expected)) << "overlapping views, op " << op;
        }
}

// Progress counts output elements, once per pass; a nonzero return stops the call with dst partly
// written.
TEST(ArrayProgress, ReportsElementsAndCancels) {
    std::mt19937 rng(31);
    nd_array<uint8_t> src({40, 30, 30}), dst({40, 30, 30}, 1, 9);
    src.fill(rng);
    const zrm_array s = src.view(), d = dst.view();
    const zrm_array_mask box{nullptr, ZRM_MASK_BOX, 3, {3, 3, 3}};
    for (int threads : {1, 3}) {
        progress_log log;
        zrm_array_options o = array_options(ZRM_BORDER_NEAREST, threads);
        o.progress = record;
        o.progress_user = &log;
        ASSERT_EQ(zrm_morph_array(ZRM_OPEN, &s, &d, &box, &o), ZRM_OK) << zrm_error_detail();
        // An opening is an erosion and then a dilation, each over 40 * 30 * 30 = 36000 elements.
        EXPECT_EQ(log.total, 2 * 36000);
        ASSERT_FALSE(log.done.empty());
        EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));
        EXPECT_EQ(log.done.back(), 2 * 36000);
        if (threads == 1) {
            EXPECT_GE(log.done.size(), 4u);  // parts of a bounded length
        }
    }
    // Has the pad and sentinel of partial, so that the whole stores can be compared, margins
    // included.
    const nd_array<uint8_t> untouched({40, 30, 30}, 1, 9);
    nd_array<uint8_t> partial({40, 30, 30}, 1, 9);
    const zrm_array p = partial.view();
    progress_log log;
    // record() returns nonzero at its first call, as one entry already reaches stop_at. The single
    // thread and single pass below make it certain that the last element is still unwritten then.
    log.stop_at = 1;
    zrm_array_options o = array_options(ZRM_BORDER_NEAREST, 1);
    o.progress = record;
    o.progress_user = &log;
    ASSERT_EQ(zrm_morph_array(ZRM_DILATE, &s, &p, &box, &o), ZRM_CANCELLED);
    EXPECT_NE(std::string(zrm_error_detail()).find("the progress callback stopped the call after"), std::string::npos)
        << zrm_error_detail();
    EXPECT_NE(std::string(zrm_error_detail()).find("of 36000 elements"), std::string::npos) << zrm_error_detail();
    EXPECT_EQ(log.done.size(), 1u);
    EXPECT_NE(partial.store, untouched.store);                          // the first part is written
    EXPECT_EQ(partial.at(partial.count - 1), untouched.at(partial.count - 1));  // the last is not
}
