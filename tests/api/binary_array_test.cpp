// SPDX-License-Identifier: BSD-3-Clause
// zrm_binary_array against steps of zrm_morph_array on the same bytes (0 and 1, constant border):
// every operation, iterations, step masks, anchors, border values, ranks 1 to 4, strided views,
// in place and threads; and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "array_support.hpp"

namespace {

using apitest::nd_array;
using apitest::nd_mask;

// One parameter set, shared by the reference and the call under test so that both run the same
// thing. extent, structure.extent and anchor have one entry per axis. iterations below 1 means
// repeat until a step changes nothing.
struct call {
    std::vector<int64_t> extent;
    nd_mask structure;
    std::vector<int64_t> anchor;
    int border = 0;
    int64_t iterations = 1;
};

// One erosion or dilation step of bytes 0/1 by zrm_morph_array, then the step mask's rule.
std::vector<uint8_t> reference_step(const call &c, int op, const std::vector<uint8_t> &image,
                                    const std::vector<uint8_t> *step_mask) {
    // Source and result are separate arrays, so a step sees only the values from before it.
    nd_array<uint8_t> src(c.extent), dst(c.extent);
    for (int64_t n = 0; n < src.count; ++n) src.at(n) = image[size_t(n)];
    zrm_array_options o;
    zrm_array_options_init(&o);
    // zrm_morph_array takes border and anchor per axis, so the one border of the binary call is
    // spread over all of them. With the value 0 or 1 outside, minimum and maximum of the bytes are
    // the binary erosion and dilation.
    for (size_t k = 0; k < c.extent.size(); ++k) o.border[k] = ZRM_BORDER_CONSTANT, o.anchor[k] = c.anchor[k];
    o.border_value = c.border;
    o.explicit_anchor = 1;
    const zrm_array s = src.view(), d = dst.view();
    const zrm_array_mask m = c.structure.c();
    EXPECT_EQ(zrm_morph_array(op, &s, &d, &m, &o), ZRM_OK) << zrm_error_detail();
    std::vector<uint8_t> out = dst.elements();
    // Where the step mask is 0 the pixel keeps the value it had going into this step, not the one
    // from the original image. With several iterations this has to happen after each step, since
    // neighbours read the result in the next.
    if (step_mask)
        for (size_t n = 0; n < out.size(); ++n)
            if (!(*step_mask)[n]) out[n] = image[n];
    return out;
}

// Iterates reference_step. The image is taken by value and serves as the running state, so a
// caller may pass the same vector as image and as step mask. All iterations of one pass finish
// before the next begins: a closing with iterations 2 is dilate, dilate, erode, erode.
std::vector<uint8_t> reference(const call &c, int op, std::vector<uint8_t> image,
                               const std::vector<uint8_t> *step_mask) {
    const bool composite = op == ZRM_OPEN || op == ZRM_CLOSE;
    const int first = op == ZRM_OPEN ? ZRM_ERODE : op == ZRM_CLOSE ? ZRM_DILATE : op;
    for (int pass = 0; pass < (composite ? 2 : 1); ++pass) {
        const int step = pass == 0 ? first : (first == ZRM_ERODE ? ZRM_DILATE : ZRM_ERODE);
        for (int64_t i = 0; c.iterations < 1 || i < c.iterations; ++i) {
            std::vector<uint8_t> next = reference_step(c, step, image, step_mask);
            const bool same = next == image;
            image = std::move(next);
            // Ends the open-ended loop at the first step without a change. It does end when the
            // anchor's cell is on: an erosion then only turns pixels off and a dilation only turns
            // them on, so the image can't cycle.
            if (c.iterations < 1 && same) break;
        }
    }
    return image;
}

// Keeps the step_mask pointer as given, so the zrm_array behind it has to outlive the options.
zrm_binary_options options_of(const call &c, const zrm_array *step_mask, int threads) {
    zrm_binary_options o;
    zrm_binary_options_init(&o);
    o.border_value = c.border;
    o.explicit_anchor = 1;
    for (size_t k = 0; k < c.anchor.size(); ++k) o.anchor[k] = c.anchor[k];
    o.iterations = c.iterations;
    o.step_mask = step_mask;
    o.threads = threads;
    return o;
}

TEST(binary_array, equals_steps_of_the_array_call) {
    std::mt19937 rng(11);
    const std::vector<std::pair<std::vector<int64_t>, std::vector<int64_t>>> shapes = {
        {{90}, {7}}, {{13, 70}, {3, 3}}, {{9, 129}, {4, 5}}, {{5, 6, 67}, {3, 3, 3}}, {{3, 4, 3, 20}, {2, 3, 1, 3}},
        // Rows enough for threads to take bands of their own.
        {{700, 30}, {3, 2}}};
    const int ops[] = {ZRM_ERODE, ZRM_DILATE, ZRM_OPEN, ZRM_CLOSE};
    for (const auto &shape : shapes) {
        for (int trial = 0; trial < 6; ++trial) {
            call c;
            c.extent = shape.first;
            c.structure.extent = shape.second;
            c.structure.cells.resize(size_t(c.structure.size()));
            // About 60 percent of the cells are on, which gives irregular structures.
            for (auto &v : c.structure.cells) v = uint8_t(rng() % 100 < 60);
            for (int64_t e : shape.second) c.anchor.push_back(int64_t(rng() % uint64_t(e)));
            c.border = trial & 1;
            // Until nothing changes needs the anchor's cell on.
            c.iterations = trial < 4 ? 1 + trial % 3 : -1;
            // Row-major index of the anchor's cell. For extents 3, 3 and anchor 1, 2 it goes 0 * 3
            // + 1 = 1, then 1 * 3 + 2 = 5.
            int64_t at = 0;
            for (size_t k = 0; k < shape.second.size(); ++k) at = at * shape.second[k] + c.anchor[k];
            if (c.iterations < 1) c.structure.cells[size_t(at)] = 1;
            nd_array<uint8_t> src(c.extent), mask(c.extent);
            std::vector<uint8_t> image, where;
            for (int64_t n = 0; n < src.count; ++n) {
                // On pixels get any value from 1 to 255, and the reference gets them as 1. This
                // tests that the call takes every nonzero byte as on and writes 0 and 1 only. The
                // step mask is built likewise, with about three quarters of it on.
                src.at(n) = uint8_t(rng() % 2 ? 1 + rng() % 255 : 0);
                mask.at(n) = uint8_t(rng() % 4 ? 1 + rng() % 3 : 0);
                image.push_back(src.at(n) != 0);
                where.push_back(mask.at(n) != 0);
            }
            for (int op : ops) {
                for (bool masked : {false, true}) {
                    // Computed once for both thread counts, so they are also held equal to each
                    // other.
                    const std::vector<uint8_t> expected = reference(c, op, image, masked ? &where : nullptr);
                    const zrm_array s = src.view(), m = mask.view();
                    const zrm_array_mask st = c.structure.c();
                    for (int threads : {1, 3}) {
                        nd_array<uint8_t> dst(c.extent);
                        const zrm_array d = dst.view();
                        const zrm_binary_options o = options_of(c, masked ? &m : nullptr, threads);
                        ASSERT_EQ(zrm_binary_array(op, &s, &d, &st, &o), ZRM_OK) << zrm_error_detail();
                        EXPECT_EQ(dst.elements(), expected) << "op " << op << " trial " << trial << " masked "
                                                            << masked << " threads " << threads << " rank "
                                                            << c.extent.size();
                        // A second array made the same way shows what the first and last bytes of
                        // the store hold when no call has touched them.
                        const nd_array<uint8_t> untouched(c.extent);
                        EXPECT_EQ(dst.store.front(), untouched.store.front());
                        EXPECT_EQ(dst.store.back(), untouched.store.back());
                        if (dst.rank > 1) {
                            // The last byte of the first stride lies past the row's elements, so
                            // it must still hold the 77 from construction. Rank 1 has no such gap
                            // between rows.
                            EXPECT_EQ(dst.store[size_t(dst.margin + dst.stride[0] - 1)], 77) << "a pad";
                        }
                    }
                }
            }
        }
    }
}

TEST(binary_array, in_place_and_a_box) {
    // dst and the step mask over src's own bytes: the result is as if both had been copied first.
    std::mt19937 rng(3);
    call c{{40, 100}, {{5, 9}, {}}, {2, 4}, 0, 2};
    nd_array<uint8_t> a(c.extent);
    std::vector<uint8_t> image;
    for (int64_t n = 0; n < a.count; ++n) a.at(n) = uint8_t(rng() % 3 != 0), image.push_back(a.at(n));
    // The same vector goes in as image and as step mask. The reference changes its own copy of the
    // image, so the mask keeps its first values through all four steps.
    const std::vector<uint8_t> expected = reference(c, ZRM_CLOSE, image, &image);
    const zrm_array v = a.view();
    const zrm_array_mask st = c.structure.c();
    const zrm_binary_options o = options_of(c, &v, 0);
    // One view serves as src, dst and step mask. A call that read the mask from the array after
    // writing a result there would differ from the reference.
    ASSERT_EQ(zrm_binary_array(ZRM_CLOSE, &v, &v, &st, &o), ZRM_OK) << zrm_error_detail();
    EXPECT_EQ(a.elements(), expected);
}

TEST(binary_array, refusals_name_the_argument) {
    nd_array<uint8_t> src({4, 5}), dst({4, 5}), other({4, 6});
    nd_array<int16_t> wide({4, 5});
    // corner has every cell on but the centre, which is where the anchor 1, 1 points. That makes
    // it the structure for the case that must refuse to run until nothing changes.
    const nd_mask cross{{3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}}, corner{{3, 3}, {1, 1, 1, 1, 0, 1, 1, 1, 1}};
    // Each row spoils one argument and leaves the others valid, so the text can be tied to that
    // argument. text is only a part of the message, looked up with strstr.
    struct refusal {
        std::string label;
        int op = ZRM_DILATE;
        bool wide_src = false, other_dst = false, other_mask = false, off_anchor_cell = false;
        int64_t anchor = 1, iterations = 1;
        int threads = ZRM_THREADS_AUTO;
        std::vector<int64_t> structure_extent = {3, 3};
        const char *text;
    };
    const std::vector<refusal> cases = {
        {"gradient", ZRM_GRADIENT, false, false, false, false, 1, 1, -1, {3, 3}, "not a binary operation"},
        {"int16", ZRM_DILATE, true, false, false, false, 1, 1, -1, {3, 3}, "is not uint8"},
        {"dst extents", ZRM_DILATE, false, true, false, false, 1, 1, -1, {3, 3}, "dst extents"},
        {"mask extents", ZRM_DILATE, false, false, true, false, 1, 1, -1, {3, 3}, "step_mask extents"},
        {"anchor", ZRM_DILATE, false, false, false, false, 3, 1, -1, {3, 3}, "anchor[0] 3 is outside"},
        {"cycle", ZRM_ERODE, false, false, false, true, 1, 0, -1, {3, 3}, "anchor's cell on"},
        {"threads", ZRM_ERODE, false, false, false, false, 1, 1, -2, {3, 3}, "threads -2"},
        {"structure extent", ZRM_ERODE, false, false, false, false, 0, 1, -1, {0, 3}, "structure extent[0] 0"},
        {"structure rank", ZRM_ERODE, false, false, false, false, 0, 1, -1, {3}, "structure rank 1"},
    };
    for (const refusal &r : cases) {
        nd_mask st = r.off_anchor_cell ? corner : cross;
        // A case with its own structure extent gets no cells, since the nine of the cross would
        // not match it. The extent alone has to cause the refusal.
        if (r.structure_extent != st.extent) st = nd_mask{r.structure_extent, {}};
        const zrm_array s = r.wide_src ? wide.view() : src.view(), d = r.other_dst ? other.view() : dst.view();
        // Made for every case but attached only when other_mask is set; it must stay in scope
        // because the options keep its address.
        const zrm_array m = other.view();
        zrm_binary_options o;
        zrm_binary_options_init(&o);
        o.explicit_anchor = 1;
        o.anchor[0] = r.anchor, o.anchor[1] = 1;
        o.iterations = r.iterations;
        o.threads = r.threads;
        if (r.other_mask) o.step_mask = &m;
        const zrm_array_mask mc = st.c();
        EXPECT_EQ(zrm_binary_array(r.op, &s, &d, &mc, &o), ZRM_INVALID_ARGUMENT) << r.label;
        EXPECT_NE(std::strstr(zrm_error_detail(), r.text), nullptr) << r.label << ": " << zrm_error_detail();
        // dst has 4 * 5 = 20 elements, each 77 from construction.
        EXPECT_EQ(dst.elements(), std::vector<uint8_t>(20, 77)) << r.label << ": dst untouched";
    }
    const zrm_array s = src.view();
    const zrm_array_mask mc = cross.c();
    EXPECT_EQ(zrm_binary_array(ZRM_ERODE, nullptr, &s, &mc, nullptr), ZRM_INVALID_ARGUMENT);
    EXPECT_EQ(zrm_binary_array(ZRM_ERODE, &s, &s, nullptr, nullptr), ZRM_INVALID_ARGUMENT);
    // The same arguments as the line above but with a structure, so it also shows that the
    // refusals there came from the null and not from using src as dst.
    EXPECT_EQ(zrm_binary_array(ZRM_ERODE, &s, &s, &mc, nullptr), ZRM_OK) << "null options are the defaults";
}

}  // namespace
