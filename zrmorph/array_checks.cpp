// SPDX-License-Identifier: BSD-3-Clause
// Argument checks of the calls on arrays: ranks, extents, strides, masks and the options per axis,
// each refusal with its text; and the options' defaults.
#include <cstdio>
#include <cstring>
#include <limits>

#include "array_plan.hpp"
#include "checks.hpp"

namespace zrmorph {

namespace {

// Refuses unusable arguments at two moments. When a plan is created, type, rank and extents are
// checked first, then the mask against that rank, then the options against the mask, because each
// step indexes or computes with what the one before it accepted. When arrays are handed over, each
// view is compared with the expected type, rank and extents, and its strides and address are then
// turned into a byte span. The first refusal ends a check and its status is passed straight up.
bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Tells apart just the two borders that read an outside value. Any other border would come out as
// the constant one, so the caller tests for values up to ZRM_BORDER_CONSTANT first.
const char *border_name(zrm_border b) {
    return b == ZRM_BORDER_IGNORE ? "ZRM_BORDER_IGNORE" : "ZRM_BORDER_CONSTANT";
}

zrm_status check_rank_and_extents(int32_t rank, const int64_t *extent, const char *image) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    // Must come first: the rank bounds every later loop over the per-axis arrays.
    if (rank < 1 || rank > ZRM_MAX_RANK)
        return fail(invalid, "%srank %d is outside 1 to %d", image, rank, ZRM_MAX_RANK);
    for (int32_t k = 0; k < rank; ++k) {
        if (extent[k] < 0) return fail(invalid, "%sextent[%d] %lld is negative", image, k, (long long)extent[k]);
        // create_array_plan narrows extents to int32_t, which would change a larger value.
        if (extent[k] > INT32_MAX)
            return fail(invalid, "%sextent[%d] %lld is beyond 2^31 - 1", image, k, (long long)extent[k]);
    }
    return ZRM_OK;
}

zrm_status check_mask(const zrm_array_mask &mask, int32_t rank) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT, too_large = ZRM_MASK_TOO_LARGE;
    if (mask.rank != rank) return fail(invalid, "mask rank %d differs from the arrays' rank %d", mask.rank, rank);
    if (mask.kind != ZRM_MASK_CELLS && mask.kind != ZRM_MASK_BOX)
        return fail(invalid, "mask kind %d is not a zrm_mask_kind value (%d or %d)", mask.kind, ZRM_MASK_CELLS,
                    ZRM_MASK_BOX);
    // A pass of its own, so that a negative extent on a later axis is reported ahead of an
    // oversized one on an earlier axis: extents 2^31 and -1 give the invalid argument of axis 1.
    for (int32_t k = 0; k < rank; ++k)
        if (mask.extent[k] < 0) return fail(invalid, "mask extent[%d] %lld is negative", k, (long long)mask.extent[k]);
    for (int32_t k = 0; k < rank; ++k)
        if (mask.extent[k] > INT32_MAX)
            return fail(too_large, "mask extent[%d] %lld is beyond 2^31 - 1", k, (long long)mask.extent[k]);
    // A box is described by its extents alone, so neither a cell count nor a cells pointer is
    // needed.
    if (mask.kind == ZRM_MASK_BOX) return ZRM_OK;
    // The cells are copied: their count must be an allocation's.
    int64_t cells = 1;
    for (int32_t k = 0; k < rank; ++k) {
        // A mask with a zero extent has no cells to read, so null cells are accepted here. It also
        // keeps zero out of the division below.
        if (mask.extent[k] == 0) return ZRM_OK;
        // Dividing the limit first keeps the product from overflowing; -1 marks a count beyond it.
        // With a 64-bit size_t and three extents of 2^31 - 1, two axes give about 2^62, more than
        // the limit's quotient of about 2^32, so the third yields -1.
        cells = cells > int64_t(std::numeric_limits<size_t>::max() / 2) / mask.extent[k] ? -1 : cells * mask.extent[k];
        if (cells < 0) break;
    }
    char text[200];
    if (cells < 0)
        return fail(too_large, "a mask of %s cells is beyond the address space", extents_text(rank, mask.extent, text));
    if (!mask.cells) return fail(invalid, "mask cells are null for a %s mask", extents_text(rank, mask.extent, text));
    return ZRM_OK;
}

zrm_status check_options(const zrm_array_options &o, const zrm_array_mask &mask, int32_t rank) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    for (int32_t k = 0; k < rank; ++k)
        if (o.border[k] < ZRM_BORDER_IGNORE || o.border[k] > ZRM_BORDER_WRAP)
            return fail(invalid, "options border[%d] %d is not a zrm_border value (%d to %d)", k, o.border[k],
                        ZRM_BORDER_IGNORE, ZRM_BORDER_WRAP);
    // One outside value serves the axes that read one: the identity (ignore) or the constant.
    for (int32_t k = 0; k < rank; ++k)
        for (int32_t j = k + 1; j < rank; ++j)
            if (o.border[k] != o.border[j] && o.border[k] <= ZRM_BORDER_CONSTANT && o.border[j] <= ZRM_BORDER_CONSTANT)
                return fail(invalid,
                            "options border[%d] %s and border[%d] %s: a position outside along both would have two "
                            "values",
                            k, border_name(o.border[k]), j, border_name(o.border[j]));
    if (o.arithmetic != ZRM_SATURATE && o.arithmetic != ZRM_WRAP)
        return fail(invalid, "options arithmetic %d is not a zrm_arithmetic value (%d or %d)", o.arithmetic,
                    ZRM_SATURATE, ZRM_WRAP);
    if (o.nan_policy != ZRM_NAN_PROPAGATE && o.nan_policy != ZRM_NAN_OMIT)
        return fail(invalid, "options nan_policy %d is not a zrm_nan_policy value (%d or %d)", o.nan_policy,
                    ZRM_NAN_PROPAGATE, ZRM_NAN_OMIT);
    // Omit passes the test above as a known value, and so gets a text saying it is not served
    // rather than not known.
    if (o.nan_policy == ZRM_NAN_OMIT)
        return fail(invalid, "options nan_policy ZRM_NAN_OMIT is not served by this version: NaNs propagate");
    if (o.threads < ZRM_THREADS_AUTO)
        return fail(invalid, "options threads %d is below ZRM_THREADS_AUTO (%d)", o.threads, ZRM_THREADS_AUTO);
    // An anchor may lie outside the mask, even below zero; without explicit_anchor its values are
    // not looked at.
    if (o.explicit_anchor)
        // The reflected anchor extent - 1 - a must fit the engine's 32 bits as well.
        for (int32_t k = 0; k < rank; ++k) {
            const int64_t a = o.anchor[k], n = mask.extent[k];
            if (!fits_int32(a)) return fail(invalid, "options anchor[%d] %lld is beyond 32 bits", k, (long long)a);
            // With n at most 2^31 - 1 and a within 32 bits, the 64-bit subtraction cannot
            // overflow. For n = 5 and a = 1 the reflection is 3; for n = 1 and a = -2^31 it is
            // 2^31, one too many, and is refused.
            if (!fits_int32(n - 1 - a))
                return fail(invalid, "options anchor[%d] %lld reflected in the mask's %lld cells, %lld, is beyond 32 bits",
                            k, (long long)a, (long long)n, (long long)(n - 1 - a));
        }
    return ZRM_OK;
}

}  // namespace

// The text lives in the caller's buffer, so a message that shows two arrays needs two buffers.
const char *extents_text(int32_t rank, const int64_t *extent, char (&text)[200]) {
    size_t at = 0;
    text[0] = '\0';
    // snprintf returns the length it wanted, which can pass the buffer's end; testing `at` stops
    // the loop before `sizeof text - at` would wrap around.
    for (int32_t k = 0; k < rank && k < ZRM_MAX_RANK && at < sizeof text; ++k)
        at += size_t(std::snprintf(text + at, sizeof text - at, k ? " x %lld" : "%lld", (long long)extent[k]));
    return text;
}

zrm_status check_array_plan_arguments(zrm_type type, int32_t rank, const int64_t *extent, const zrm_array_mask &mask,
                                      const zrm_array_options &o, const char *image) {
    if (!known_type(type))
        return fail(ZRM_INVALID_ARGUMENT, "%stype %d is not a zrm_type value (%d to %d)", image, type, ZRM_UINT8,
                    ZRM_FLOAT64);
    if (zrm_status s = check_rank_and_extents(rank, extent, image); s != ZRM_OK) return s;
    if (zrm_status s = check_mask(mask, rank); s != ZRM_OK) return s;
    return check_options(o, mask, rank);
}

// Expects a rank and extents that were already checked. *span is left untouched by a refusal of
// type, rank, extents or strides, and is 0 after a later one.
zrm_status check_array_view(const zrm_array &view, zrm_type type, int32_t rank, const int64_t *extent, int64_t *span,
                            const char *name, const char *against) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    char text[200], other[200];
    if (view.type != type)
        return fail(invalid, "%s type %d (%s) differs from %s type %d (%s)", name, view.type, type_name(view.type),
                    against, type, type_name(type));
    if (view.rank != rank) return fail(invalid, "%s rank %d differs from %s rank %d", name, view.rank, against, rank);
    if (std::memcmp(view.extent, extent, sizeof(int64_t) * size_t(rank)) != 0)
        return fail(invalid, "%s extents %s differ from %s %s", name, extents_text(rank, view.extent, text), against,
                    extents_text(rank, extent, other));
    const int64_t elem = zrengine::element_bytes(zrengine::element_type(int32_t(type)));
    const int32_t last = rank - 1;
    // Positive strides are also what allows the division by a stride further down.
    for (int32_t k = 0; k < rank; ++k)
        if (view.stride[k] <= 0) return fail(invalid, "%s stride[%d] %lld is not positive", name, k, (long long)view.stride[k]);
    // Elements within a row must touch, since copy_array moves whole rows with one memcpy.
    if (view.stride[last] != elem)
        return fail(invalid, "%s stride[%d] %lld of the innermost axis is not the %s size, %lld bytes", name, last,
                    (long long)view.stride[last], type_name(type), (long long)elem);
    for (int32_t k = 0; k < last; ++k)
        if (view.stride[k] % elem != 0)
            return fail(invalid, "%s stride[%d] %lld is not a multiple of the %s size, %lld bytes", name, k,
                        (long long)view.stride[k], type_name(type), (long long)elem);
    *span = 0;
    // An empty view may have null data, but its strides have been checked all the same.
    for (int32_t k = 0; k < rank; ++k)
        if (extent[k] == 0) return ZRM_OK;
    if (!view.data) return fail(invalid, "%s data is null for a %s array", name, extents_text(rank, extent, text));
    const uintptr_t start = reinterpret_cast<uintptr_t>(view.data);
    // With strides that are multiples of the element size, an aligned start aligns every element.
    if (start % uintptr_t(elem) != 0)
        return fail(invalid, "%s data %p is not aligned to the %s size, %lld bytes", name, view.data, type_name(type),
                    (long long)elem);
    // The bytes axes k .. last span, from the innermost out: each axis's stride must reach past
    // the bytes of the axes inside it, so that no two elements meet.
    int64_t inner = elem;
    // For float32 extents 3 x 4 with strides 20 and 4, inner goes from 4 to 4 + 3 * 4 = 16, then
    // to 16 + 2 * 20 = 56. An outer stride of 12 would be refused, being below 16.
    for (int32_t k = last; k >= 0; --k) {
        if (k < last && view.stride[k] < inner) {
            if (k + 1 == last)
                return fail(invalid, "%s stride[%d] %lld is shorter than the %lld bytes axis %d spans", name, k,
                            (long long)view.stride[k], (long long)inner, last);
            return fail(invalid, "%s stride[%d] %lld is shorter than the %lld bytes axes %d to %d span", name, k,
                        (long long)view.stride[k], (long long)inner, k + 1, last);
        }
        // Compared by division because the product itself could overflow; the extent is at least 1
        // here.
        if (extent[k] - 1 > (INT64_MAX - inner) / view.stride[k])
            return fail(invalid, "%s elements pass the end of the address space: %s elements from %p", name,
                        extents_text(rank, extent, text), view.data);
        inner += (extent[k] - 1) * view.stride[k];
    }
    // Subtracting from the top address avoids a sum of start and span that could wrap.
    if (uint64_t(inner) > UINTPTR_MAX - start)
        return fail(invalid, "%s elements pass the end of the address space: %s elements from %p", name,
                    extents_text(rank, extent, text), view.data);
    *span = inner;
    return ZRM_OK;
}

// The plan's own `against` text makes a refusal name src or the plan, depending on how the plan
// was created.
zrm_status check_plan_view(const zrm_array_plan &p, const zrm_array &view, int64_t *span, const char *name) {
    return check_array_view(view, p.type, p.rank, p.extent, span, name, p.against);
}

}  // namespace zrmorph

// create_array_plan starts from these values too, so null options mean the same as freshly
// initialised ones.
extern "C" void zrm_array_options_init(zrm_array_options *o) {
    if (!o) return;
    *o = zrm_array_options{};
    // Sets every axis, as the rank is not known yet.
    for (zrm_border &b : o->border) b = ZRM_BORDER_IGNORE;
    o->threads = ZRM_THREADS_AUTO;
    o->arithmetic = ZRM_SATURATE;
    o->nan_policy = ZRM_NAN_PROPAGATE;
}
