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

}  // namespace zrmorph

using namespace zrmorph;

extern "C" zrm_status zrm_plan_run(const zrm_plan *plan, zrm_operation op, const zrm_image *src,
                                   const zrm_image *dst) {
    int64_t span[2] = {0, 0};
    if (zrm_status s = check_run(plan, op, src, dst, span); s != ZRM_OK || plan->empty) return s;
    const zrm_plan &p = *plan;

    const int64_t row = p.width * p.elem_bytes;
    const uint8_t *s = static_cast<const uint8_t *>(src->data);
    int64_t s_step = src->step;
    auto *d = static_cast<uint8_t *>(dst->data);
    buffer copy, temp;
    if (overlaps(src->data, span[0], dst->data, span[1])) {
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
    // The images of the passes by role: the source (or its copy), the intermediate, dst.
    struct image_at {
        uint8_t *data;
        int64_t step;
    };
    const image_at images[3] = {{const_cast<uint8_t *>(s), s_step}, {temp.get(), row}, {d, dst->step}};
    pass_layout layout[2];
    const int count = operation_passes(op, layout);
    pass passes[2];
    for (int k = 0; k < count; ++k) {
        const pass_layout &l = layout[k];
        const image_at &from = images[int(l.from)], &to = images[int(l.to)];
        passes[k] = {l.op, from.data, from.step, to.data, to.step};
        if (l.other != role::none) {
            passes[k].other = images[int(l.other)].data;
            passes[k].other_step = images[int(l.other)].step;
            passes[k].order = l.order;
        }
    }
    // A progress callback may have called the library and left the text of its own failure.
    const zrm_status status = run_passes(p, passes, count);
    if (status == ZRM_OK) clear_detail();
    return status;
}

extern "C" zrm_status zrm_morph(zrm_operation op, const zrm_image *src, const zrm_image *dst, const zrm_mask *mask,
                                const zrm_options *options) {
    return run_once<zrm_plan>(
        op, src, dst, mask,
        [&](zrm_plan **plan, const bool need[2]) {
            return create_plan(plan, src->type, src->width, src->height, mask, options, need, "src ");
        },
        zrm_plan_run, zrm_plan_destroy);
}
