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

struct refusal {
    const char *what;
    zrm_status expected;
    const char *detail;  // what zrm_error_detail() names: the argument, and the figures that fail
};

// A 4 x 5 x 6 int16 array, its rows 8 elements apart and its planes 48, on a page that can be
// neither read nor written.
zrm_array untouchable() {
    return zrm_array{zrtest::inaccessible_page(), ZRM_INT16, 3, {4, 5, 6}, {96, 16, 2}};
}

zrm_status attempt(const std::string &what) {
    zrm_array s = untouchable(), d = untouchable();
    const uint8_t cells[8] = {1, 0, 1, 1, 0, 1, 1, 1};
    zrm_array_mask m{cells, ZRM_MASK_CELLS, 3, {2, 2, 2}};
    zrm_array_options o = array_options();
    zrm_operation op = ZRM_TOPHAT;
    const int64_t extent[3] = {4, 5, 6};
    if (what == "null src") return zrm_morph_array(op, nullptr, &d, &m, &o);
    if (what == "null dst") return zrm_morph_array(op, &s, nullptr, &m, &o);
    if (what == "null mask") return zrm_morph_array(op, &s, &d, nullptr, &o);
    if (what == "null plan") return zrm_array_plan_create(nullptr, ZRM_INT16, 3, extent, &m, &o);
    if (what == "null extent") {
        zrm_array_plan *plan = nullptr;
        return zrm_array_plan_create(&plan, ZRM_INT16, 3, nullptr, &m, &o);
    }
    if (what == "rank 0") s.rank = d.rank = 0;
    if (what == "rank 9") s.rank = d.rank = 9;
    if (what == "negative extent") s.extent[1] = d.extent[1] = -1;
    if (what == "extent beyond 32 bits") s.extent[2] = d.extent[2] = int64_t(1) << 31;
    if (what == "unknown type") s.type = d.type = zrm_type(99);
    if (what == "type mismatch") d.type = ZRM_UINT16;
    if (what == "rank mismatch") d.rank = 2;
    if (what == "extents mismatch") d.extent[2] = 5;
    if (what == "zero stride") s.stride[0] = 0;
    if (what == "negative stride") d.stride[1] = -16;
    if (what == "inner not contiguous") s.stride[2] = 4;
    if (what == "stride not a multiple") s.stride[0] = 97;
    if (what == "rows overlap") d.stride[1] = 10;
    if (what == "planes overlap") s.stride[0] = 70;
    if (what == "null data") s.data = nullptr;
    if (what == "misaligned data") d.data = static_cast<char *>(d.data) + 1;
    if (what == "elements pass the address space") s.stride[0] = INT64_MAX / 4 * 2;
    if (what == "unknown operation") op = zrm_operation(7);
    if (what == "unknown border on an axis") o.border[2] = zrm_border(6);
    if (what == "ignore and constant") o.border[0] = ZRM_BORDER_CONSTANT;
    if (what == "unknown arithmetic") o.arithmetic = zrm_arithmetic(2);
    if (what == "threads below auto") o.threads = -2;
    if (what == "unknown NaN policy") o.nan_policy = zrm_nan_policy(2);
    if (what == "NaN policy omit") o.nan_policy = ZRM_NAN_OMIT;
    if (what == "anchor beyond 32 bits") o.explicit_anchor = 1, o.anchor[1] = int64_t(1) << 40;
    if (what == "reflected anchor beyond 32 bits") o.explicit_anchor = 1, o.anchor[0] = INT32_MIN;
    if (what == "NaN constant") {
        for (zrm_border &b : o.border) b = ZRM_BORDER_NEAREST;
        o.border[1] = ZRM_BORDER_CONSTANT;
        o.border_value = NAN;
    }
    if (what == "mask rank mismatch") m.rank = 2;
    if (what == "unknown mask kind") m.kind = zrm_mask_kind(2);
    if (what == "negative mask extent") m.extent[2] = -2;
    if (what == "mask beyond 32 bits") m.extent[0] = int64_t(1) << 31;
    if (what == "null mask cells") m.cells = nullptr;
    // The engine's buffers for this mask pass 2^31 - 1 bytes; the cells are never read.
    if (what == "mask buffers too large") {
        zrm_array_plan *plan = nullptr;
        const int64_t huge[2] = {60000, 60000};
        const zrm_array_mask big{cells, ZRM_MASK_CELLS, 2, {60000, 60000}};
        return zrm_array_plan_create(&plan, ZRM_INT16, 2, huge, &big, &o);
    }
    if (what == "run of a null plan") return zrm_array_plan_run(nullptr, op, &s, &d);
    if (what.rfind("run ", 0) == 0) {
        zrm_array_plan *plan = nullptr;
        if (zrm_array_plan_create(&plan, ZRM_INT16, 3, extent, &m, &o) != ZRM_OK) return ZRM_OK;
        if (what == "run on other extents") s.extent[0] = d.extent[0] = 3;
        if (what == "run with overlapping rows") d.stride[1] = 10;
        if (what == "run of an unknown operation") op = zrm_operation(-1);
        const zrm_status status = zrm_array_plan_run(plan, op, &s, &d);
        zrm_array_plan_destroy(plan);
        return status;
    }
    return zrm_morph_array(op, &s, &d, &m, &o);
}

}  // namespace

TEST(ArrayStatus, RefusalsTouchNothing) {
    const refusal cases[] = {
        {"null src", ZRM_INVALID_ARGUMENT, "src is null"},
        {"null dst", ZRM_INVALID_ARGUMENT, "dst is null"},
        {"null mask", ZRM_INVALID_ARGUMENT, "mask is null"},
        {"null plan", ZRM_INVALID_ARGUMENT, "plan is null"},
        {"null extent", ZRM_INVALID_ARGUMENT, "extent is null"},
        {"rank 0", ZRM_INVALID_ARGUMENT, "src rank 0 is outside 1 to 8"},
        {"rank 9", ZRM_INVALID_ARGUMENT, "src rank 9 is outside 1 to 8"},
        {"negative extent", ZRM_INVALID_ARGUMENT, "src extent[1] -1 is negative"},
        {"extent beyond 32 bits", ZRM_INVALID_ARGUMENT, "src extent[2] 2147483648 is beyond 2^31 - 1"},
        {"unknown type", ZRM_INVALID_ARGUMENT, "src type 99 is not a zrm_type value"},
        {"type mismatch", ZRM_INVALID_ARGUMENT, "dst type 3 (uint16) differs from src's type 2 (int16)"},
        {"rank mismatch", ZRM_INVALID_ARGUMENT, "dst rank 2 differs from src's rank 3"},
        {"extents mismatch", ZRM_INVALID_ARGUMENT, "dst extents 4 x 5 x 5 differ from src's 4 x 5 x 6"},
        {"zero stride", ZRM_INVALID_ARGUMENT, "src stride[0] 0 is not positive"},
        {"negative stride", ZRM_INVALID_ARGUMENT, "dst stride[1] -16 is not positive"},
        {"inner not contiguous", ZRM_INVALID_ARGUMENT,
         "src stride[2] 4 of the innermost axis is not the int16 size, 2 bytes"},
        {"stride not a multiple", ZRM_INVALID_ARGUMENT, "src stride[0] 97 is not a multiple of the int16 size, 2 bytes"},
        {"rows overlap", ZRM_INVALID_ARGUMENT, "dst stride[1] 10 is shorter than the 12 bytes axis 2 spans"},
        {"planes overlap", ZRM_INVALID_ARGUMENT, "src stride[0] 70 is shorter than the 76 bytes axes 1 to 2 span"},
        {"null data", ZRM_INVALID_ARGUMENT, "src data is null for a 4 x 5 x 6 array"},
        {"misaligned data", ZRM_INVALID_ARGUMENT, "is not aligned to the int16 size, 2 bytes"},
        {"elements pass the address space", ZRM_INVALID_ARGUMENT, "src elements pass the end of the address space"},
        {"unknown operation", ZRM_INVALID_ARGUMENT, "op 7 is not a zrm_operation value (0 to 6)"},
        {"unknown border on an axis", ZRM_INVALID_ARGUMENT, "options border[2] 6 is not a zrm_border value (0 to 5)"},
        {"ignore and constant", ZRM_INVALID_ARGUMENT,
         "options border[0] ZRM_BORDER_CONSTANT and border[1] ZRM_BORDER_IGNORE: a position outside along both"},
        {"unknown arithmetic", ZRM_INVALID_ARGUMENT, "options arithmetic 2 is not a zrm_arithmetic value"},
        {"threads below auto", ZRM_INVALID_ARGUMENT, "options threads -2 is below ZRM_THREADS_AUTO (-1)"},
        {"unknown NaN policy", ZRM_INVALID_ARGUMENT, "options nan_policy 2 is not a zrm_nan_policy value (0 or 1)"},
        {"NaN policy omit", ZRM_INVALID_ARGUMENT, "options nan_policy ZRM_NAN_OMIT is not served"},
        {"anchor beyond 32 bits", ZRM_INVALID_ARGUMENT, "options anchor[1] 1099511627776 is beyond 32 bits"},
        {"reflected anchor beyond 32 bits", ZRM_INVALID_ARGUMENT,
         "options anchor[0] -2147483648 reflected in the mask's 2 cells, 2147483649, is beyond 32 bits"},
        {"NaN constant", ZRM_INVALID_ARGUMENT, "options border_value NaN has no int16 value"},
        {"mask rank mismatch", ZRM_INVALID_ARGUMENT, "mask rank 2 differs from the arrays' rank 3"},
        {"unknown mask kind", ZRM_INVALID_ARGUMENT, "mask kind 2 is not a zrm_mask_kind value (0 or 1)"},
        {"negative mask extent", ZRM_INVALID_ARGUMENT, "mask extent[2] -2 is negative"},
        {"mask beyond 32 bits", ZRM_MASK_TOO_LARGE, "mask extent[0] 2147483648 is beyond 2^31 - 1"},
        {"null mask cells", ZRM_INVALID_ARGUMENT, "mask cells are null for a 2 x 2 x 2 mask"},
        {"mask buffers too large", ZRM_MASK_TOO_LARGE,
         "the engine's buffers for the erosion by a 60000 x 60000 mask on a 60000 x 60000 array pass 2^31 - 1 bytes"},
        {"run of a null plan", ZRM_INVALID_ARGUMENT, "plan is null"},
        {"run on other extents", ZRM_INVALID_ARGUMENT, "src extents 3 x 5 x 6 differ from the plan's 4 x 5 x 6"},
        {"run with overlapping rows", ZRM_INVALID_ARGUMENT, "dst stride[1] 10 is shorter than the 12 bytes axis 2 spans"},
        {"run of an unknown operation", ZRM_INVALID_ARGUMENT, "op -1 is not a zrm_operation value"}};
    for (const refusal &c : cases) {
        EXPECT_EQ(attempt(c.what), c.expected) << c.what;
        EXPECT_NE(std::string(zrm_error_detail()).find(c.detail), std::string::npos)
            << c.what << ": \"" << zrm_error_detail() << "\"";
    }
}

// The same arguments in memory of their own, flush against guard pages: accepted, and the text of
// the failure before is emptied.
TEST(ArrayStatus, AcceptedArgumentsStayInsideTheirViews) {
    zrtest::guarded_array<int16_t> src(4 * 48), dst(4 * 48);
    for (size_t i = 0; i < src.size(); ++i) src[i] = int16_t(i * 7919 % 601 - 300);
    // The last element of the view is the buffer's last: any access past it faults.
    zrm_array s = untouchable(), d = untouchable();
    s.data = src.data() + (src.size() - (3 * 48 + 4 * 8 + 6));
    d.data = dst.data() + (dst.size() - (3 * 48 + 4 * 8 + 6));
    const uint8_t cells[8] = {1, 0, 1, 1, 0, 1, 1, 1};
    const zrm_array_mask m{cells, ZRM_MASK_CELLS, 3, {2, 2, 2}};
    for (zrm_border b : {ZRM_BORDER_IGNORE, ZRM_BORDER_REFLECT, ZRM_BORDER_WRAP}) {
        zrm_array_options o = array_options(b);
        o.border[1] = ZRM_BORDER_MIRROR;
        EXPECT_EQ(attempt("rank 9"), ZRM_INVALID_ARGUMENT);
        ASSERT_EQ(zrm_morph_array(ZRM_TOPHAT, &s, &d, &m, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_STREQ(zrm_error_detail(), "");
    }
}

// Empty arrays are valid (nothing is read or written, data may be null) and a mask that selects
// nothing gives the operation's identity.
TEST(ArrayStatus, ZeroExtents) {
    zrm_array empty{nullptr, ZRM_UINT8, 3, {4, 0, 6}, {6, 6, 1}};
    const zrm_array_mask box{nullptr, ZRM_MASK_BOX, 3, {3, 3, 3}};
    const zrm_array_options o = array_options();
    EXPECT_EQ(zrm_morph_array(ZRM_CLOSE, &empty, &empty, &box, &o), ZRM_OK) << zrm_error_detail();
    nd_array<uint8_t> a({3, 4, 5}), b({3, 4, 5});
    zrm_array av = a.view(), bv = b.view();
    for (const zrm_array_mask &none : {zrm_array_mask{nullptr, ZRM_MASK_CELLS, 3, {2, 0, 2}},
                                       zrm_array_mask{nullptr, ZRM_MASK_BOX, 3, {0, 1, 1}}}) {
        ASSERT_EQ(zrm_morph_array(ZRM_ERODE, &av, &bv, &none, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 255));
        ASSERT_EQ(zrm_morph_array(ZRM_DILATE, &av, &bv, &none, &o), ZRM_OK) << zrm_error_detail();
        EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 0));
    }
    const uint8_t off[4] = {0, 0, 0, 0};
    const zrm_array_mask all_off{off, ZRM_MASK_CELLS, 3, {1, 2, 2}};
    ASSERT_EQ(zrm_morph_array(ZRM_ERODE, &av, &bv, &all_off, &o), ZRM_OK) << zrm_error_detail();
    EXPECT_EQ(b.elements(), std::vector<uint8_t>(60, 255));
}
