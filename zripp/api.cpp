// SPDX-License-Identifier: BSD-3-Clause
// The platform library's exported morphology functions: argument checks, then the engine's plan
// (size query, Init) or run (operations). Nothing here touches memory before the checks pass.
#include "engine/engine.hpp"
#include "zripp.h"

namespace zripp {

namespace {

using zrengine::element_traits;
using zrengine::operation;

// The platform's extents as the engine's.
zrengine::extents extents_of(zripp_size size) { return zrengine::extents{size.width, size.height}; }

// Shared by get_size and init so that both refuse the same extents with the same status; the image
// is judged first, so when both sizes are bad the image size error is returned.
zripp_status check_extents(zripp_size roi, zripp_size mask) {
    if (roi.width <= 0 || roi.height <= 0) return zripp_err_image_size;
    if (mask.width <= 0 || mask.height <= 0) return zripp_err_mask_size;
    // Widened before the product, which could wrap in an int: a 65536 x 65536 mask gives 2^32 and
    // is refused here instead of coming out as 0.
    if (int64_t(mask.width) * mask.height > INT32_MAX) return zripp_err_overflow;
    return zripp_ok;
}

// Both sizes are written only on success; after any error the caller's variables keep what they
// held.
template <class E>
zripp_status get_size(zripp_size roi, zripp_size mask, int *spec_size, int *buffer_size) {
    if (spec_size == nullptr || buffer_size == nullptr) return zripp_err_null_pointer;
    if (const zripp_status status = check_extents(roi, mask); status != zripp_ok) return status;
    int64_t spec_bytes = 0, work_bytes = 0;
    // The narrowing to int below has no range check of its own, so it relies on this call
    // returning false for totals an int cannot hold.
    if (!zrengine::plan_buffer_sizes(element_traits<E>::id, extents_of(roi), extents_of(mask), &spec_bytes,
                                     &work_bytes))
        return zripp_err_overflow;
    *spec_size = int(spec_bytes);
    *buffer_size = int(work_bytes);
    return zripp_ok;
}

// Neither memory block comes with its length, so nothing here can tell whether it is large enough:
// the caller must size both with get_size for the same element type, image and mask extents.
template <class E>
zripp_status init(zripp_size roi, const uint8_t *mask, zripp_size mask_size, zripp_morph_spec *spec, uint8_t *buffer) {
    if (mask == nullptr || spec == nullptr || buffer == nullptr) return zripp_err_null_pointer;
    if (const zripp_status status = check_extents(roi, mask_size); status != zripp_ok) return status;
    int64_t spec_bytes = 0, work_bytes = 0;
    // Only the verdict matters here, the two sizes are discarded: extents that the size query
    // refuses must not reach prepare_plan.
    if (!zrengine::plan_buffer_sizes(element_traits<E>::id, extents_of(roi), extents_of(mask_size), &spec_bytes,
                                     &work_bytes))
        return zripp_err_overflow;
    zrengine::prepare_plan(element_traits<E>::id, extents_of(roi), mask, extents_of(mask_size), spec, buffer);
    return zripp_ok;
}

// Op enters only at the run, so one initialised spec serves both erosion and dilation. The order
// of the checks decides which status a call with several bad arguments gets, and each one returns
// before dst is written.
template <class E, operation Op>
zripp_status morphology(const E *src, int src_step, E *dst, int dst_step, zripp_size roi, zripp_border_type border,
                        E border_value, const zripp_morph_spec *spec, uint8_t *buffer) {
    if (src == nullptr || dst == nullptr || spec == nullptr || buffer == nullptr) return zripp_err_null_pointer;
    if (roi.width <= 0 || roi.height <= 0) return zripp_err_image_size;
    // Computed in 64 bits: a float row of 536870912 pixels takes 2^31 bytes, one more than an int
    // step can express.
    const int64_t line_bytes = int64_t(roi.width) * int64_t(sizeof(E));
    if (line_bytes > INT32_MAX) return zripp_err_overflow;
    // Steps are in bytes and may include padding: 100 pixels of 16s need at least 200. A negative
    // step fails here too, since line_bytes is positive.
    if (src_step < line_bytes || dst_step < line_bytes) return zripp_err_step;
    if (border != zripp_border_const) return zripp_err_border;
    zrengine::plan p;
    if (!zrengine::read_plan(spec, element_traits<E>::id, &p)) return zripp_err_spec;
    // The image may be smaller than the planned one but not larger in either direction: a plan for
    // 640 x 480 accepts 640 x 100 and refuses 480 x 640, although the pixel count is equal.
    if (roi.width > p.roi.width || roi.height > p.roi.height) return zripp_err_roi;
    // The range from 0 to roi.height asks for the whole image as a single band. The border value
    // is passed as the address of a parameter, which is valid only until this function returns.
    zrengine::run_plan(Op, p, spec, src, src_step, dst, dst_step, extents_of(roi), 0, roi.height, &border_value, buffer);
    return zripp_ok;
}

}  // namespace

}  // namespace zripp

// The four functions of one element type, whose prototypes zripp.h spells out.
#define ZRIPP_MORPHOLOGY_FUNCTIONS(S, E)                                                                             \
    zripp_status ippiMorphologyBorderGetSize_##S##_C1R(zripp_size roi, zripp_size mask_size, int *spec_size,        \
                                                       int *buffer_size) {                                         \
        return zripp::get_size<E>(roi, mask_size, spec_size, buffer_size);                                         \
    }                                                                                                              \
    zripp_status ippiMorphologyBorderInit_##S##_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,      \
                                                    zripp_morph_spec *spec, uint8_t *buffer) {                     \
        return zripp::init<E>(roi, mask, mask_size, spec, buffer);                                                 \
    }                                                                                                              \
    zripp_status ippiDilateBorder_##S##_C1R(const E *src, int src_step, E *dst, int dst_step, zripp_size roi,       \
                                            zripp_border_type border, E border_value, const zripp_morph_spec *spec, \
                                            uint8_t *buffer) {                                                     \
        return zripp::morphology<E, zripp::operation::dilate>(src, src_step, dst, dst_step, roi, border,           \
                                                               border_value, spec, buffer);                        \
    }                                                                                                              \
    zripp_status ippiErodeBorder_##S##_C1R(const E *src, int src_step, E *dst, int dst_step, zripp_size roi,        \
                                           zripp_border_type border, E border_value, const zripp_morph_spec *spec,  \
                                           uint8_t *buffer) {                                                      \
        return zripp::morphology<E, zripp::operation::erode>(src, src_step, dst, dst_step, roi, border,            \
                                                              border_value, spec, buffer);                         \
    }

extern "C" {
// C linkage has no overloads, so the type has to be part of each name: S is only pasted into the
// names, while E alone selects the template instance and its element id.
ZRIPP_MORPHOLOGY_FUNCTIONS(8u, uint8_t)
ZRIPP_MORPHOLOGY_FUNCTIONS(16s, int16_t)
ZRIPP_MORPHOLOGY_FUNCTIONS(16u, uint16_t)
ZRIPP_MORPHOLOGY_FUNCTIONS(32f, float)
}  // extern "C"
