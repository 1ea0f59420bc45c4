// SPDX-License-Identifier: BSD-3-Clause
// zrm_binary_fill_holes through the C API: strided views, in place, the default structure and
// others, the anchor, progress and cancelling, and refusals that write nothing, each naming why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array_support.hpp"

using namespace apitest;

namespace {

// A 5 x 6 ring whose inside (1, 2) meets the outside only across a corner, at (3, 3).
const std::vector<uint8_t> ring = {0, 0, 0, 0, 0, 0,  //
                                   0, 1, 1, 1, 0, 0,  //
                                   0, 1, 0, 1, 0, 0,  //
                                   0, 1, 1, 0, 0, 0,  //
                                   0, 0, 0, 0, 0, 0};

// The values go in by logical element number, last axis fastest, and at() finds their place in the
// strided store. There must be no more values than the extents hold, since the loop runs over
// values and not over the array.
nd_array<uint8_t> image_of(const std::vector<int64_t> &extent, const std::vector<uint8_t> &values) {
    nd_array<uint8_t> a{extent};
    for (size_t n = 0; n < values.size(); ++n) a.at(int64_t(n)) = values[n];
    return a;
}

std::vector<uint8_t> values_of(const nd_array<uint8_t> &a) {
    std::vector<uint8_t> v;
    for (int64_t n = 0; n < a.count; ++n) v.push_back(a.at(n));
    return v;
}

// The source is run three ways: with the default structure, with a full box, and in place. The
// expected values stay 0 or 1 even where the source holds 200.
TEST(ApiBinaryFill, StructuresChooseWhatLeaks) {
    nd_array<uint8_t> src = image_of({5, 6}, ring), dst{{5, 6}};
    zrm_array s = src.view(), d = dst.view();
    // The cross (the default) does not cross the corner: the inside fills.
    std::vector<uint8_t> closed = ring;
    // Element 14 is row 2, column 2 (2 * 6 + 2), the one zero that the cross cannot reach from
    // outside.
    closed[14] = 1;
    ASSERT_EQ(zrm_binary_fill_holes(&s, &d, nullptr, nullptr), ZRM_OK) << zrm_error_detail();
    EXPECT_EQ(values_of(dst), closed);
    // Every neighbour: the inside reaches out through the corner.
    zrm_array_mask box{nullptr, ZRM_MASK_BOX, 2, {3, 3}};
    ASSERT_EQ(zrm_binary_fill_holes(&s, &d, &box, nullptr), ZRM_OK);
    // dst still held the closed ring from the call before, so equality here also shows that the
    // call wrote element 14 back to 0.
    EXPECT_EQ(values_of(dst), ring);
    // In place, nonzero bytes other than 1 read as true; the views' gaps stay as they were.
    for (int64_t n = 0; n < src.count; ++n) src.at(n) = uint8_t(src.at(n) * 200);
    ASSERT_EQ(zrm_binary_fill_holes(&s, &s, nullptr, nullptr), ZRM_OK);
    EXPECT_EQ(values_of(src), closed);
    for (const nd_array<uint8_t> *a : {&src, &dst}) {
        std::vector<bool> inside(a->store.size());
        // offset_of counts from the first element, which lies margin elements into the store. The
        // sum is therefore an index into the store, and whatever stays unmarked is margin or gap.
        for (int64_t n = 0; n < a->count; ++n) inside[size_t(a->margin + a->offset_of(n))] = true;
        for (size_t i = 0; i < a->store.size(); ++i)
            if (!inside[i]) {
                EXPECT_EQ(a->store[i], 77) << i;
            }
    }
}

// With anchor 0, element 5 reads past the right end and stays 0. Element 4 is set and stops the
// spread, so elements 0, 2 and 3 count as holes and fill. Anchor 1 mirrors this: element 0 stays
// 0, and elements 2, 3 and 5 fill.
TEST(ApiBinaryFill, TheAnchorChoosesTheSideThatReadsOutside) {
    // Each element reads itself and its right neighbour (anchor 0) or its left one (anchor 1).
    const std::vector<uint8_t> row = {0, 1, 0, 0, 1, 0};
    const uint8_t pair[2] = {1, 1};
    zrm_array_mask structure{pair, ZRM_MASK_CELLS, 2, {1, 2}};
    struct anchored {
        int64_t anchor;
        std::vector<uint8_t> filled;
    };
    for (const anchored &a : {anchored{0, {1, 1, 1, 1, 1, 0}}, anchored{1, {0, 1, 1, 1, 1, 1}}}) {
        nd_array<uint8_t> src = image_of({1, 6}, row), dst{{1, 6}};
        zrm_array s = src.view(), d = dst.view();
        zrm_array_options o = array_options();
        // The structure has a single row, so 0 is the only anchor it allows on axis 0; the case
        // varies axis 1 alone.
        o.explicit_anchor = 1, o.anchor[0] = 0, o.anchor[1] = a.anchor;
        ASSERT_EQ(zrm_binary_fill_holes(&s, &d, &structure, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_EQ(values_of(dst), a.filled) << a.anchor;
    }
}

TEST(ApiBinaryFill, ProgressCountsAndCancelWritesNothing) {
    nd_array<uint8_t> src = image_of({5, 6}, ring), dst{{5, 6}};
    zrm_array s = src.view(), d = dst.view();
    // The callback is a lambda without captures, as a C function pointer requires, so its counts
    // and the stop flag travel through progress_user.
    struct seen {
        int64_t calls = 0, last = 0, total = 0;
        bool stop = false;
    } e;
    zrm_array_options o = array_options();
    o.progress = [](int64_t done, int64_t total, void *user) {
        seen *p = static_cast<seen *>(user);
        ++p->calls, p->last = done, p->total = total;
        return p->stop ? 1 : 0;
    };
    o.progress_user = &e;
    ASSERT_EQ(zrm_binary_fill_holes(&s, &d, nullptr, &o), ZRM_OK);
    EXPECT_GE(e.calls, 1);
    EXPECT_GE(e.last, 5);  // a sweep over the 5 rows at least
    EXPECT_LE(e.last, e.total);
    // A new array is needed because dst already holds the first run's result; this one still has
    // its initial 77s, which a cancelled call must leave alone.
    nd_array<uint8_t> fresh{{5, 6}};
    zrm_array f = fresh.view();
    // The options hold a pointer to e, so setting the flag is enough to make the same callback
    // return 1 on its next call.
    e.stop = true;
    EXPECT_EQ(zrm_binary_fill_holes(&s, &f, nullptr, &o), ZRM_CANCELLED);
    for (int64_t n = 0; n < 30; ++n) EXPECT_EQ(fresh.at(n), 77) << n;
}

// A 512 x 512 wall with one corridor across the rows turning back at each end: the queue takes
// most of it, and progress during it (rows_done = rows_total) can stop the call too.
TEST(ApiBinaryFill, CancelDuringThePropagationWritesNothing) {
    const int64_t n = 512;
    std::vector<uint8_t> wall(size_t(n * n), 1), dst(size_t(n * n), 77);
    // Corridors are the odd columns 1 to 509, open from row 1 to row 510. The gap to the next one
    // is cut in column x + 1, alternately at the bottom and the top: x = 1 gives row 510, x = 3
    // gives row 1. The last column, 509, gets no gap because x + 2 would be the border column 511.
    for (int64_t x = 1; x + 1 < n; x += 2) {
        for (int64_t y = 1; y + 1 < n; ++y) wall[size_t(y * n + x)] = 0;
        if (x + 2 < n - 1) wall[size_t(((x / 2) % 2 ? 1 : n - 2) * n + x + 1)] = 0;
    }
    // This opens the top of the first corridor at the image's edge. Without it the whole corridor
    // would be enclosed and would fill.
    wall[1] = 0;
    zrm_array s{wall.data(), ZRM_UINT8, 2, {n, n}, {n, 1}}, d{dst.data(), ZRM_UINT8, 2, {n, n}, {n, 1}};
    struct seen {
        int64_t propagating = 0;
        bool stop = false;
    } e;
    zrm_array_options o = array_options();
    o.progress = [](int64_t done, int64_t total, void *user) {
        seen *p = static_cast<seen *>(user);
        // Calls made before the rows are all done neither count nor cancel, so a cancelled result
        // can only come from a call with done equal to total.
        if (done != total) return 0;
        ++p->propagating;
        return p->stop ? 1 : 0;
    };
    o.progress_user = &e;
    ASSERT_EQ(zrm_binary_fill_holes(&s, &d, nullptr, &o), ZRM_OK);
    EXPECT_GE(e.propagating, 1);
    EXPECT_EQ(dst, wall);  // the corridor reaches everywhere: nothing to fill
    // The first run wrote the result here, so the marker bytes are put back before the cancelled
    // run is checked.
    std::fill(dst.begin(), dst.end(), uint8_t(77));
    e.stop = true;
    EXPECT_EQ(zrm_binary_fill_holes(&s, &d, nullptr, &o), ZRM_CANCELLED);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), uint8_t(77)), n * n);
}

// One way to break a call that is otherwise valid: spoil changes the arguments, and detail is text
// that must occur within the library's message.
struct refusal {
    const char *detail;
    zrm_status status;
    void (*spoil)(zrm_array &src, zrm_array &dst, zrm_array_mask &structure, zrm_array_options &o);
};

const uint8_t cells[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
const refusal refusals[] = {
    {"src type 2 (int16) is not uint8", ZRM_INVALID_ARGUMENT,
     [](zrm_array &s, zrm_array &, zrm_array_mask &, zrm_array_options &) { s.type = ZRM_INT16; }},
    {"dst extents 5 x 5 differ from src's 5 x 6", ZRM_INVALID_ARGUMENT,
     [](zrm_array &, zrm_array &d, zrm_array_mask &, zrm_array_options &) { d.extent[1] = 5; }},
    {"src rank 9 is outside 1 to 8", ZRM_INVALID_ARGUMENT,
     [](zrm_array &s, zrm_array &, zrm_array_mask &, zrm_array_options &) { s.rank = 9; }},
    {"structure rank 1 differs from src rank 2", ZRM_INVALID_ARGUMENT,
     [](zrm_array &, zrm_array &, zrm_array_mask &m, zrm_array_options &) { m.rank = 1; }},
    {"structure extent[0] 0 is outside 1 to 2^31 - 1", ZRM_INVALID_ARGUMENT,
     [](zrm_array &, zrm_array &, zrm_array_mask &m, zrm_array_options &) { m.extent[0] = 0; }},
    {"structure cells are null", ZRM_INVALID_ARGUMENT,
     [](zrm_array &, zrm_array &, zrm_array_mask &m, zrm_array_options &) { m.cells = nullptr; }},
    {"options anchor[1] 3 is outside the structure's 0 to 2", ZRM_INVALID_ARGUMENT,
     [](zrm_array &, zrm_array &, zrm_array_mask &, zrm_array_options &o) { o.explicit_anchor = 1, o.anchor[1] = 3; }},
    {"the structure has more than 2^31 - 1 cells", ZRM_MASK_TOO_LARGE,
     [](zrm_array &, zrm_array &, zrm_array_mask &m, zrm_array_options &) {
         // Each extent, 65536, is acceptable alone; only their product, 2^32, passes the limit.
         // The kind becomes a box because cells has just nine bytes.
         m.kind = ZRM_MASK_BOX, m.extent[0] = m.extent[1] = 1 << 16;
     }},
};

TEST(ApiBinaryFill, RefusalsWriteNothingAndSayWhy) {
    for (const refusal &r : refusals) {
        nd_array<uint8_t> src = image_of({5, 6}, ring), dst{{5, 6}};
        zrm_array s = src.view(), d = dst.view();
        zrm_array_mask structure{cells, ZRM_MASK_CELLS, 2, {3, 3}};
        zrm_array_options o = array_options();
        // Arguments are built afresh for each entry, so one spoiling cannot leak into the next. It
        // alters the views and options, not the arrays, so all 30 elements of dst can still be
        // checked afterwards.
        r.spoil(s, d, structure, o);
        EXPECT_EQ(zrm_binary_fill_holes(&s, &d, &structure, &o), r.status) << r.detail;
        EXPECT_NE(std::string(zrm_error_detail()).find(r.detail), std::string::npos) << zrm_error_detail();
        for (int64_t n = 0; n < 30; ++n) EXPECT_EQ(dst.at(n), 77) << r.detail;
    }
    // With every pointer null, the message names src, so that check is the one reported.
    EXPECT_EQ(zrm_binary_fill_holes(nullptr, nullptr, nullptr, nullptr), ZRM_INVALID_ARGUMENT);
    EXPECT_STREQ(zrm_error_detail(), "src is null");
}

}  // namespace
