// SPDX-License-Identifier: BSD-3-Clause
// zrm_reconstruct through the C API: strided views, in place, the default footprint, the anchor,
// progress and cancelling, and refusals that write nothing, each naming the argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array_support.hpp"

using namespace apitest;

namespace {

// A 2 x 3 x 4 uint8 volume: a marker of one lit element under a mask of two walled rooms.
struct volume {
    nd_array<uint8_t> marker{{2, 3, 4}}, mask{{2, 3, 4}}, dst{{2, 3, 4}};
    volume() {
        // Each of the six rows along the last axis reads 9, 9, 0, 5, so the 0 at index 2 is a wall
        // that runs through the whole volume between the room of 9s and the room of 5s.
        const uint8_t rooms[24] = {9, 9, 0, 5, 9, 9, 0, 5, 9, 9, 0, 5, 9, 9, 0, 5, 9, 9, 0, 5, 9, 9, 0, 5};
        for (int64_t n = 0; n < 24; ++n) {
            mask.at(n) = rooms[n];
            marker.at(n) = 0;
        }
        // The 7 lies below its room's 9, so there the marker's height limits the fill; the 5 at
        // the last element equals its mask. Both keep the marker at or below the mask, which
        // reconstruction by dilation requires.
        marker.at(0) = 7;
        marker.at(23) = 5;
    }
    // Reads through at(), so the values come out in element order whatever the strides of the
    // view, ready to compare with filled.
    std::vector<uint8_t> result() {
        std::vector<uint8_t> v;
        for (int64_t n = 0; n < 24; ++n) v.push_back(dst.at(n));
        return v;
    }
};

// Whether every element of a's store outside its view still holds the sentinel.
template <class E>
bool outside_untouched(const nd_array<E> &a) {
    // Marks the store positions that belong to the view, each at the margin plus the element's
    // offset. Whatever stays false must still hold the sentinel.
    std::vector<bool> inside(a.store.size());
    for (int64_t n = 0; n < a.count; ++n) inside[size_t(a.margin + a.offset_of(n))] = true;
    for (size_t i = 0; i < a.store.size(); ++i)
        if (!inside[i] && a.store[i] != E(77)) return false;
    return true;
}

// The 7 spreads from element 0 over both columns of 9s and stays 7, the 5 spreads along its own
// column from element 23, and the wall stays 0 because min(7, 0) = 0.
const std::vector<uint8_t> filled = {7, 7, 0, 5, 7, 7, 0, 5, 7, 7, 0, 5, 7, 7, 0, 5, 7, 7, 0, 5, 7, 7, 0, 5};

TEST(ApiReconstruct, FillsTheRoomsOfStridedViews) {
    volume v;
    zrm_array marker = v.marker.view(), mask = v.mask.view(), dst = v.dst.view();
    ASSERT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &dst, nullptr, nullptr), ZRM_OK) << zrm_error_detail();
    EXPECT_EQ(v.result(), filled);
    EXPECT_TRUE(outside_untouched(v.dst));
    // In place on the marker, and by erosion of the dual.
    ASSERT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &marker, nullptr, nullptr), ZRM_OK);
    // The marker now holds the result and is no longer the original input, so the erosion below
    // starts from a new volume.
    for (int64_t n = 0; n < 24; ++n) EXPECT_EQ(v.marker.at(n), filled[size_t(n)]);
    volume w;
    // Complementing both arrays reverses their order: marker 7 under mask 9 becomes 248 over 246,
    // as erosion requires. The result must then be the complement too, 255 - 7 = 248 in the first
    // room.
    for (int64_t n = 0; n < 24; ++n) w.marker.at(n) = uint8_t(255 - w.marker.at(n)), w.mask.at(n) = uint8_t(255 - w.mask.at(n));
    zrm_array m2 = w.marker.view(), k2 = w.mask.view(), d2 = w.dst.view();
    ASSERT_EQ(zrm_reconstruct(ZRM_ERODE, &m2, &k2, &d2, nullptr, nullptr), ZRM_OK);
    for (int64_t n = 0; n < 24; ++n) EXPECT_EQ(w.dst.at(n), 255 - filled[size_t(n)]);
}

TEST(ApiReconstruct, FootprintAndAnchorChooseTheNeighbours) {
    volume v;
    // With the seed at index 1, element 0 can get a 7 only from its neighbour, which shows the
    // direction of the spread.
    v.marker.at(0) = 0, v.marker.at(1) = 7;
    zrm_array marker = v.marker.view(), mask = v.mask.view(), dst = v.dst.view();
    // Along the last axis only, reading the next element: values move toward lower indices alone.
    const uint8_t next[2] = {1, 1};
    zrm_array_mask line{next, ZRM_MASK_CELLS, 3, {1, 1, 2}};
    zrm_array_options o = array_options();
    o.explicit_anchor = 1;
    o.anchor[0] = o.anchor[1] = o.anchor[2] = 0;
    ASSERT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &dst, &line, &o), ZRM_OK) << zrm_error_detail();
    std::vector<uint8_t> want(24, 0);
    // Element 0 reads element 1 and gets min(7, 9) = 7. Element 22 reads the 5 at 23, but its mask
    // of 0 holds it at 0, so that 5 goes no further.
    want[0] = want[1] = 7, want[23] = 5;
    EXPECT_EQ(v.result(), want);
    // A footprint of no cells joins nothing: the marker is the result.
    zrm_array_mask none{nullptr, ZRM_MASK_CELLS, 3, {0, 3, 3}};
    ASSERT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &dst, &none, nullptr), ZRM_OK) << zrm_error_detail();
    // Element 0 no longer reads element 1, so it keeps the marker's own 0.
    want[0] = 0;
    EXPECT_EQ(v.result(), want);
}

TEST(ApiReconstruct, ProgressCountsAndCancelWritesNothing) {
    volume v;
    zrm_array marker = v.marker.view(), mask = v.mask.view(), dst = v.dst.view();
    // The callback is a lambda without captures, as a plain function pointer needs, so its state
    // travels through progress_user. The object must outlive both calls.
    struct seen {
        int64_t calls = 0, last = 0, total = 0;
        bool stop = false;
    } s;
    zrm_array_options o = array_options();
    o.progress = [](int64_t done, int64_t total, void *user) {
        seen *p = static_cast<seen *>(user);
        ++p->calls, p->last = done, p->total = total;
        return p->stop ? 1 : 0;
    };
    o.progress_user = &s;
    ASSERT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &dst, nullptr, &o), ZRM_OK);
    EXPECT_GE(s.calls, 2);
    EXPECT_GE(s.last, 48);  // two scans of 24 elements at least
    EXPECT_LE(s.last, s.total);
    // v.dst already holds the first call's result, so the cancelled call gets a destination still
    // full of 77.
    volume fresh;
    zrm_array d2 = fresh.dst.view();
    // The options keep a pointer to s, so this alone makes the next call's first report return 1.
    s.stop = true;
    EXPECT_EQ(zrm_reconstruct(ZRM_DILATE, &marker, &mask, &d2, nullptr, &o), ZRM_CANCELLED);
    for (int64_t n = 0; n < 24; ++n) EXPECT_EQ(fresh.dst.at(n), 77) << n;
}

// One refused call: spoil changes the arguments of a common base call, and detail is a part of the
// error text it must produce.
struct refusal {
    const char *detail;
    void (*spoil)(zrm_array &marker, zrm_array &mask, zrm_array &dst, zrm_array_options &o, zrm_operation &op);
};

const refusal refusals[] = {
    {"marker is above mask", [](zrm_array &, zrm_array &, zrm_array &, zrm_array_options &, zrm_operation &) {}},
    {"marker is below mask",
     [](zrm_array &, zrm_array &, zrm_array &, zrm_array_options &, zrm_operation &op) { op = ZRM_ERODE; }},
    {"operation 2 is not ZRM_DILATE",
     [](zrm_array &, zrm_array &, zrm_array &, zrm_array_options &, zrm_operation &op) { op = ZRM_OPEN; }},
    {"mask type 1 (uint8) differs from marker's type 2 (int16)",
     [](zrm_array &, zrm_array &k, zrm_array &, zrm_array_options &, zrm_operation &) { k.type = ZRM_UINT8; }},
    {"dst extents 4 x 5 differ from marker's 4 x 6",
     [](zrm_array &, zrm_array &, zrm_array &d, zrm_array_options &, zrm_operation &) { d.extent[1] = 5; }},
    {"options anchor[1] 3 is outside the footprint's 3 cells",
     [](zrm_array &, zrm_array &, zrm_array &, zrm_array_options &o, zrm_operation &) {
         // No footprint is passed, so the default one with 3 cells along the axis applies: anchors
         // 0 to 2 are inside it and 3 is the first one outside.
         o.explicit_anchor = 1, o.anchor[1] = 3;
     }},
    {"marker rank 9 is outside 1 to 8",
     [](zrm_array &m, zrm_array &, zrm_array &, zrm_array_options &, zrm_operation &) { m.rank = 9; }},
};

TEST(ApiReconstruct, RefusalsWriteNothingAndSayWhy) {
    for (const refusal &r : refusals) {
        nd_array<int16_t> marker{{4, 6}}, mask{{4, 6}}, dst{{4, 6}};
        for (int64_t n = 0; n < 24; ++n) marker.at(n) = 3, mask.at(n) = 3;
        marker.at(7) = 4;  // above the mask: by dilation, and it stays refused unless the case is another
        zrm_array m = marker.view(), k = mask.view(), d = dst.view();
        zrm_array_options o = array_options();
        zrm_operation op = ZRM_DILATE;
        // The marker is still above the mask here, so a case with a bad argument also shows that
        // the argument is reported ahead of the values.
        r.spoil(m, k, d, o, op);
        // A marker of 4 over a mask of 3 is valid for erosion, so the same element drops to 2 to
        // be refused.
        if (op == ZRM_ERODE) marker.at(7) = 2;
        EXPECT_EQ(zrm_reconstruct(op, &m, &k, &d, nullptr, &o), ZRM_INVALID_ARGUMENT) << r.detail;
        EXPECT_NE(std::string(zrm_error_detail()).find(r.detail), std::string::npos) << zrm_error_detail();
        // Reads through the nd_array and not through d, whose extents a case may have changed.
        for (int64_t n = 0; n < 24; ++n) EXPECT_EQ(dst.at(n), 77) << r.detail;
    }
    EXPECT_EQ(zrm_reconstruct(ZRM_DILATE, nullptr, nullptr, nullptr, nullptr, nullptr), ZRM_INVALID_ARGUMENT);
    EXPECT_STREQ(zrm_error_detail(), "marker is null");
}

}  // namespace
