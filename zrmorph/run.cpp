// SPDX-License-Identifier: BSD-3-Clause
// Running a plan: checks the views, copies an overlapping source, allocates a composite's
// intermediate image and lays out its passes; the one-shot call is a plan created and run once.
#include <cstring>

#include "bands.hpp"
#include "checks.hpp"
#include "plan.hpp"

namespace zrmorph {

zrm_status create_plan(zrm_plan **plan, zrm_type type, int64_t width, int64_t height, const zrm_mask *mask,
                       const zrm_options *options, const bool need[2], const char *image);

namespace {

bool overlaps(const zrm_image &a, int64_t a_span, const zrm_image &b, int64_t b_span) {
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a.data), b0 = reinterpret_cast<uintptr_t>(b.data);
    return a_span > 0 && b_span > 0 && a0 < b0 + uint64_t(b_span) && b0 < a0 + uint64_t(a_span);
}

// Which engine plans an operation runs, indexed by the engine's operation.
void needs(zrm_operation op, bool need[2]) {
    need[int(zrengine::operation::erode)] = op != ZRM_DILATE;
    need[int(zrengine::operation::dilate)] = op != ZRM_ERODE;
}

}  // namespace

}  // namespace zrmorph

using namespace zrmorph;

extern "C" zrm_status zrm_plan_run(const zrm_plan *plan, zrm_operation op, const zrm_image *src,
                                   const zrm_image *dst) {
    clear_detail();
    if (!plan) return fail(ZRM_INVALID_ARGUMENT, "plan is null");
    if (!src) return fail(ZRM_INVALID_ARGUMENT, "src is null");
    if (!dst) return fail(ZRM_INVALID_ARGUMENT, "dst is null");
    if (zrm_status s = check_operation(op); s != ZRM_OK) return s;
    const zrm_plan &p = *plan;
    int64_t src_span = 0, dst_span = 0;
    if (zrm_status s = check_view(*src, p.type, p.width, p.height, &src_span, "src", p.against); s != ZRM_OK) return s;
    if (zrm_status s = check_view(*dst, p.type, p.width, p.height, &dst_span, "dst", p.against); s != ZRM_OK) return s;
    if (p.empty_image) return ZRM_OK;
    bool need[2];
    needs(op, need);
    for (const zrengine::operation engine_op : engine_operations)
        if (need[int(engine_op)] && !p.engines[int(engine_op)].spec)
            return fail(ZRM_INVALID_ARGUMENT, "op %d needs the %s, which this plan was not made for", op,
                        operation_noun(engine_op));

    const int64_t row = p.width * p.elem_bytes;
    const uint8_t *s = static_cast<const uint8_t *>(src->data);
    int64_t s_step = src->step;
    auto *d = static_cast<uint8_t *>(dst->data);
    buffer copy, temp;
    if (overlaps(*src, src_span, *dst, dst_span)) {
        copy = allocate(row * p.height);
        if (!copy)
            return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for a copy of the source, which overlaps dst",
                        (long long)(row * p.height));
        for (int64_t y = 0; y < p.height; ++y) std::memcpy(copy.get() + y * row, s + y * s_step, size_t(row));
        s = copy.get();
        s_step = row;
    }
    if (op != ZRM_DILATE && op != ZRM_ERODE) {
        temp = allocate(row * p.height);
        if (!temp)
            return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for the intermediate image of op %d", (long long)(row * p.height), op);
    }
    uint8_t *t = temp.get();
    const int64_t ds = dst->step;
    constexpr zrengine::operation erode = zrengine::operation::erode, dilate = zrengine::operation::dilate;
    constexpr zrengine::combine_order dst_minus_other = zrengine::combine_order::dst_minus_other,
                                      other_minus_dst = zrengine::combine_order::other_minus_dst;
    pass passes[2];
    int count = 2;
    switch (op) {
        case ZRM_DILATE: passes[0] = {dilate, s, s_step, d, ds}; count = 1; break;
        case ZRM_ERODE: passes[0] = {erode, s, s_step, d, ds}; count = 1; break;
        case ZRM_OPEN:
            passes[0] = {erode, s, s_step, t, row};
            passes[1] = {dilate, t, row, d, ds};
            break;
        case ZRM_CLOSE:
            passes[0] = {dilate, s, s_step, t, row};
            passes[1] = {erode, t, row, d, ds};
            break;
        case ZRM_GRADIENT:
            passes[0] = {erode, s, s_step, t, row};
            passes[1] = {dilate, s, s_step, d, ds, t, row, dst_minus_other};
            break;
        case ZRM_TOPHAT:
            passes[0] = {erode, s, s_step, t, row};
            passes[1] = {dilate, t, row, d, ds, s, s_step, other_minus_dst};
            break;
        case ZRM_BLACKHAT:
            passes[0] = {dilate, s, s_step, t, row};
            passes[1] = {erode, t, row, d, ds, s, s_step, dst_minus_other};
            break;
    }
    // A progress callback may have called the library and left the text of its own failure.
    const zrm_status status = run_passes(p, passes, count);
    if (status == ZRM_OK) clear_detail();
    return status;
}

extern "C" zrm_status zrm_morph(zrm_operation op, const zrm_image *src, const zrm_image *dst, const zrm_mask *mask,
                                const zrm_options *options) {
    clear_detail();
    if (!src) return fail(ZRM_INVALID_ARGUMENT, "src is null");
    if (!dst) return fail(ZRM_INVALID_ARGUMENT, "dst is null");
    if (!mask) return fail(ZRM_INVALID_ARGUMENT, "mask is null");
    if (zrm_status s = check_operation(op); s != ZRM_OK) return s;
    bool need[2];
    needs(op, need);
    zrm_plan *plan = nullptr;
    if (zrm_status s = create_plan(&plan, src->type, src->width, src->height, mask, options, need, "src ");
        s != ZRM_OK)
        return s;
    const zrm_status s = zrm_plan_run(plan, op, src, dst);
    zrm_plan_destroy(plan);
    return s;
}
