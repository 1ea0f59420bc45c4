// SPDX-License-Identifier: BSD-3-Clause
// The calls on arrays refuse every malformed argument before touching memory: their views lie on
// inaccessible pages, so that any read or write faults; each refusal names the argument.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "array_support.hpp"
#include "guarded_memory.hpp"

using namespace apitest;

namespace {

// A 4 x 5 x 6 int16 array, its rows 8 elements apart and its planes 48, on a page that can be
// neither read nor written.
zrm_array untouchable() {
    // Strides are in bytes. A row of 6 elements takes 12 of its 16 bytes, and a plane of 5 rows
    // spans 4 * 16 + 12 = 76 of its 96; the refusal texts below quote these figures.
    return zrm_array{zrtest::inaccessible_page(), ZRM_INT16, 3, {4, 5, 6}, {96, 16, 2}};
}

const uint8_t some_cells[8] = {1, 0, 1, 1, 0, 1, 1, 1};

// Valid arguments of the calls on arrays, which a case changes.
struct call {
    // Both views start out alike. A case about rank, type or extents changes src and dst together,
    // so that the call is refused for the value itself and not for a mismatch between the two.
    zrm_array s = untouchable(), d = untouchable();
    zrm_array_mask m{some_cells, ZRM_MASK_CELLS, 3, {2, 2, 2}};
    zrm_array_options o = array_options();
    zrm_operation op = ZRM_TOPHAT;
    // The extents a plan is made for, kept apart from those of s and d so that run() can change
    // the views and leave the plan as it was.
    int64_t extent[3] = {4, 5, 6};
    zrm_status morph() const { return zrm_morph_array(op, &s, &d, &m, &o); }
    // Without an argument the new plan is destroyed at once and only the status counts. With one,
    // the caller owns the plan; made then stays null, and destroy is called with null.
    zrm_status create(zrm_array_plan **plan = nullptr) const {
        zrm_array_plan *made = nullptr;
        const zrm_status status = zrm_array_plan_create(plan ? plan : &made, ZRM_INT16, 3, extent, &m, &o);
        zrm_array_plan_destroy(made);
        return status;
    }
    // A run of a plan made of the arguments before `change` changes them.
    template <class Change>
    zrm_status run(Change change) {
        zrm_array_plan *plan = nullptr;
        // No case expects ZRM_OK, so returning it makes a plan that could not be created show up
        // as a failed case.
        if (create(&plan) != ZRM_OK) return ZRM_OK;
        change(*this);
        // The run is handed only op, s and d, so change should alter just these. The failure text
        // is read after the plan is destroyed, which means that destroying it must leave the text
        // in place.
        const zrm_status status = zrm_array_plan_run(plan, op, &s, &d);
        zrm_array_plan_destroy(plan);
        return status;
    }
};

// attempt is a plain function pointer, so its lambda cannot capture and must reach everything
// through the call it is given. detail is searched for inside the failure text, so it may leave
// out parts that vary, such as an address.
struct refusal {
    zrm_status expected;
    const char *detail;  // what zrm_error_detail() names: the argument, and the figures that fail
    zrm_status (*attempt)(call &);
};

constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT, too_large = ZRM_MASK_TOO_LARGE;

// The comma expressions change an argument first and then yield the status of the call. Each value
// must get past the other checks to reach the one named: stride 70 is a multiple of 2 and falls
// short only of the 76 bytes spanned. The anchor -2147483648 fits 32 bits itself, but reflected in
// 2 cells it becomes 1 + 2147483648 = 2147483649, which does not.
const refusal refusals[] = {
    {invalid, "src is null", [](call &c) { return zrm_morph_array(c.op, nullptr, &c.d, &c.m, &c.o); }},
    {invalid, "dst is null", [](call &c) { return zrm_morph_array(c.op, &c.s, nullptr, &c.m, &c.o); }},
    {invalid, "mask is null", [](call &c) { return zrm_morph_array(c.op, &c.s, &c.d, nullptr, &c.o); }},
    {invalid, "plan is null", [](call &c) { return zrm_array_plan_create(nullptr, ZRM_INT16, 3, c.extent, &c.m, &c.o); }},
    {invalid, "extent is null", [](call &c) {
         // Calls the library directly because create() passes the extent member, an array that
         // cannot be null.
         zrm_array_plan *plan = nullptr;
         return zrm_array_plan_create(&plan, ZRM_INT16, 3, nullptr, &c.m, &c.o);
     }},
    {invalid, "src rank 0 is outside 1 to 8", [](call &c) { return c.s.rank = c.d.rank = 0, c.morph(); }},
    {invalid, "src rank 9 is outside 1 to 8", [](call &c) { return c.s.rank = c.d.rank = 9, c.morph(); }},
    {invalid, "src extent[1] -1 is negative", [](call &c) { return c.s.extent[1] = c.d.extent[1] = -1, c.morph(); }},
    {invalid, "src extent[2] 2147483648 is beyond 2^31 - 1",
     [](call &c) { return c.s.extent[2] = c.d.extent[2] = int64_t(1) << 31, c.morph(); }},
    {invalid, "src type 99 is not a zrm_type value", [](call &c) { return c.s.type = c.d.type = 99, c.morph(); }},
    {invalid, "dst type 3 (uint16) differs from src's type 2 (int16)", [](call &c) { return c.d.type = ZRM_UINT16, c.morph(); }},
    {invalid, "dst rank 2 differs from src's rank 3", [](call &c) { return c.d.rank = 2, c.morph(); }},
    {invalid, "dst extents 4 x 5 x 5 differ from src's 4 x 5 x 6", [](call &c) { return c.d.extent[2] = 5, c.morph(); }},
    {invalid, "src stride[0] 0 is not positive", [](call &c) { return c.s.stride[0] = 0, c.morph(); }},
    {invalid, "dst stride[1] -16 is not positive", [](call &c) { return c.d.stride[1] = -16, c.morph(); }},
    {invalid, "src stride[2] 4 of the innermost axis is not the int16 size, 2 bytes",
     [](call &c) { return c.s.stride[2] = 4, c.morph(); }},
    {invalid, "src stride[0] 97 is not a multiple of the int16 size, 2 bytes", [](call &c) { return c.s.stride[0] = 97, c.morph(); }},
    {invalid, "dst stride[1] 10 is shorter than the 12 bytes axis 2 spans", [](call &c) { return c.d.stride[1] = 10, c.morph(); }},
    {invalid, "src stride[0] 70 is shorter than the 76 bytes axes 1 to 2 span", [](call &c) { return c.s.stride[0] = 70, c.morph(); }},
    {invalid, "src data is null for a 4 x 5 x 6 array", [](call &c) { return c.s.data = nullptr, c.morph(); }},
    {invalid, "is not aligned to the int16 size, 2 bytes",
     [](call &c) { return c.d.data = static_cast<char *>(c.d.data) + 1, c.morph(); }},
    {invalid, "src elements pass the end of the address space",
     [](call &c) { return c.s.stride[0] = INT64_MAX / 4 * 2, c.morph(); }},
    {invalid, "op 7 is not a zrm_operation value (0 to 6)", [](call &c) { return c.op = 7, c.morph(); }},
    {invalid, "options border[2] 6 is not a zrm_border value (0 to 5)", [](call &c) { return c.o.border[2] = 6, c.morph(); }},
    {invalid, "options border[0] ZRM_BORDER_CONSTANT and border[1] ZRM_BORDER_IGNORE: a position outside along both",
     [](call &c) { return c.o.border[0] = ZRM_BORDER_CONSTANT, c.morph(); }},
    {invalid, "options arithmetic 2 is not a zrm_arithmetic value", [](call &c) { return c.o.arithmetic = 2, c.morph(); }},
    {invalid, "options threads -2 is below ZRM_THREADS_AUTO (-1)", [](call &c) { return c.o.threads = -2, c.morph(); }},
    {invalid, "options nan_policy 2 is not a zrm_nan_policy value (0 or 1)", [](call &c) { return c.o.nan_policy = 2, c.morph(); }},
    {invalid, "options nan_policy ZRM_NAN_OMIT is not served", [](call &c) { return c.o.nan_policy = ZRM_NAN_OMIT, c.create(); }},
    {invalid, "options anchor[1] 1099511627776 is beyond 32 bits",
     [](call &c) { return c.o.explicit_anchor = 1, c.o.anchor[1] = int64_t(1) << 40, c.morph(); }},
    {invalid, "options anchor[0] -2147483648 reflected in the mask's 2 cells, 2147483649, is beyond 32 bits",
     [](call &c) { return c.o.explicit_anchor = 1, c.o.anchor[0] = INT32_MIN, c.morph(); }},
    {invalid, "options border_value NaN has no int16 value", [](call &c) {
         // The default border is ignore, and a constant axis beside an ignore axis is refused for
         // that reason alone. Moving every axis to nearest first leaves the NaN as the only thing
         // to refuse.
         for (zrm_border &b : c.o.border) b = ZRM_BORDER_NEAREST;
         c.o.border[1] = ZRM_BORDER_CONSTANT;
         c.o.border_value = NAN;
         return c.morph();
     }},
    {invalid, "mask rank 2 differs from the arrays' rank 3", [](call &c) { return c.m.rank = 2, c.morph(); }},
    {invalid, "mask kind 2 is not a zrm_mask_kind value (0 or 1)", [](call &c) { return c.m.kind = 2, c.morph(); }},
    {invalid, "mask extent[2] -2 is negative", [](call &c) { return c.m.extent[2] = -2, c.morph(); }},
    {too_large, "mask extent[0] 2147483648 is beyond 2^31 - 1", [](call &c) { return c.m.extent[0] = int64_t(1) << 31, c.create(); }},
    {invalid, "mask cells are null for a 2 x 2 x 2 mask", [](call &c) { return c.m.cells = nullptr, c.morph(); }},
    // The engine's buffers for this mask pass 2^31 - 1 bytes; the cells are never read.
    {too_large, "the engine's buffers for the erosion by a 60000 x 60000 mask on a 60000 x 60000 array pass 2^31 - 1 bytes",
     [](call &c) {
         // Each extent is far below the 2^31 - 1 limit, but 60000 * 60000 = 3600000000 cells are
         // more than that. The case has rank 2, so it brings its own extents and mask and takes
         // only the options from c.
         zrm_array_plan *plan = nullptr;
         const int64_t huge[2] = {60000, 60000};
         const zrm_array_mask big{some_cells, ZRM_MASK_CELLS, 2, {60000, 60000}};
         return zrm_array_plan_create(&plan, ZRM_INT16, 2, huge, &big, &c.o);
     }},
    {invalid, "plan is null", [](call &c) { return zrm_array_plan_run(nullptr, c.op, &c.s, &c.d); }},
    {invalid, "src extents 3 x 5 x 6 differ from the plan's 4 x 5 x 6",
     [](call &c) { return c.run([](call &r) { r.s.extent[0] = r.d.extent[0] = 3; }); }},
    {invalid, "dst stride[1] 10 is shorter than the 12 bytes axis 2 spans",
     [](call &c) { return c.run([](call &r) { r.d.stride[1] = 10; }); }},
    {invalid, "op -1 is not a zrm_operation value", [](call &c) { return c.run([](call &r) { r.op = -1; }); }},
};

}  // namespace

TEST(ArrayStatus, RefusalsTouchNothing) {
    for (const refusal &r : refusals) {
        // A fresh call for each case, since attempt changes it and the next case relies on valid
        // arguments.
        call c;
        expect_refusal(r.attempt(c), r.expected, r.detail);
    }
}

// The same arguments in memory of their own, flush against guard pages: accepted, and the text of
// the failure before is emptied.
TEST(ArrayStatus, AcceptedArgumentsStayInsideTheirViews) {
    zrtest::guarded_array<int16_t> src(4 * 48), dst(4 * 48);
    // The remainder lies in 0 to 600, so the values run from -300 to 300. For i = 1 it is 106, and
    // 106 - 300 wraps in size_t before the cast to int16_t brings back -194.
    for (size_t i = 0; i < src.size(); ++i) src[i] = int16_t(i * 7919 % 601 - 300);
    // The last element of the view is the buffer's last: any access past it faults.
    zrm_array s = untouchable(), d = untouchable();
    // The view spans 3 * 48 + 4 * 8 + 6 = 182 of the 192 elements, so it starts at element 10 and
    // ends at 191. Starting at 0 would leave spare elements after the last row, where an overrun
    // would not fault.
    s.data = src.data() + (src.size() - (3 * 48 + 4 * 8 + 6));
    d.data = dst.data() + (dst.size() - (3 * 48 + 4 * 8 + 6));
    const uint8_t cells[8] = {1, 0, 1, 1, 0, 1, 1, 1};
    const zrm_array_mask m{cells, ZRM_MASK_CELLS, 3, {2, 2, 2}};
    for (zrm_border b : {ZRM_BORDER_IGNORE, ZRM_BORDER_REFLECT, ZRM_BORDER_WRAP}) {
        zrm_array_options o = array_options(b);
        o.border[1] = ZRM_BORDER_MIRROR;
        // A refusal first, so that there is a failure text to clear. Without it, the check for an
        // empty text could pass on a text that was never set.
        call refused;
        refused.s.rank = 9;
        EXPECT_EQ(refused.morph(), ZRM_INVALID_ARGUMENT);
        ASSERT_EQ(zrm_morph_array(ZRM_TOPHAT, &s, &d, &m, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_STREQ(zrm_error_detail(), "");
    }
}

// Empty arrays are valid (nothing is read or written, data may be null) and a mask that selects
// nothing gives the operation's identity.
TEST(ArrayStatus, ZeroExtents) {
    // The strides stay positive and long enough although axis 1 has no elements. The null data is
    // accepted only because of that zero extent; for 4 x 5 x 6 it is refused.
    zrm_array empty{nullptr, ZRM_UINT8, 3, {4, 0, 6}, {6, 6, 1}};
    const zrm_array_mask box{nullptr, ZRM_MASK_BOX, 3, {3, 3, 3}};
    const zrm_array_options o = array_options();
    EXPECT_EQ(zrm_morph_array(ZRM_CLOSE, &empty, &empty, &box, &o), ZRM_OK) << zrm_error_detail();
    // Neither array is filled, so both hold the sentinel 77. The results expected below, 255 and
    // 0, can therefore not be input that was copied or output left unwritten.
    nd_array<uint8_t> a({3, 4, 5}), b({3, 4, 5});
    zrm_array av = a.view(), bv = b.view();
    // Two ways to have no cells: a cell mask with a zero extent, whose cells may then be null, and
    // a box with one. A minimum over nothing is the uint8 maximum, 255, and a maximum over nothing
    // is 0.
    for (const zrm_array_mask &none : {zrm_array_mask{nullptr, ZRM_MASK_CELLS, 3, {2, 0, 2}},
                                       zrm_array_mask{nullptr, ZRM_MASK_BOX, 3, {0, 1, 1}}}) {
        ASSERT_EQ(zrm_morph_array(ZRM_ERODE, &av, &bv, &none, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 255));
        ASSERT_EQ(zrm_morph_array(ZRM_DILATE, &av, &bv, &none, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 0));
    }
    // Here the mask has 1 * 2 * 2 = 4 cells, all of them off, so emptiness shows only in their
    // values. b still holds 0 from the last dilation, so the 255 must come from this call.
    const uint8_t off[4] = {0, 0, 0, 0};
    const zrm_array_mask all_off{off, ZRM_MASK_CELLS, 3, {1, 2, 2}};
    ASSERT_EQ(zrm_morph_array(ZRM_ERODE, &av, &bv, &all_off, &o), ZRM_OK) << zrm_error_detail();
    EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 255));
}
