// SPDX-License-Identifier: BSD-3-Clause
// The engine's interface, the one header the faces include: size, prepare and run plans. The
// platform functions and the C API are written on it, and so are the tests and benchmarks that
// reach the engine directly. Nothing here allocates, and every function may run concurrently on
// distinct buffers.
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "types.hpp"

namespace zrengine {

// The bytes of the spec and work buffer for an image of roi and a mask of mask_size (extents
// at least 1) placed at `at`, with a border mode per axis; false when either would pass
// 2^31 - 1 bytes. A box mask (every cell on) needs a smaller spec than one given by its cells.
// The buffers do not depend on the NaN policy, which only chooses the kernels.
ZRENGINE_API bool plan_buffer_sizes(element_type element, extents roi, mask_kind kind, extents mask_size,
                                    const anchors &at, border_modes border, nan_policy nan, int64_t *spec_bytes,
                                    int64_t *work_bytes);

// Prepares the plan for roi and the mask placed at `at` in spec, of the bytes plan_buffer_sizes
// gave for the same arguments; work, of its work bytes, is scratch. A mask of cells is read from
// `mask` (nonzero bytes are on, rows of mask_size.width bytes); a box reads nothing, and `mask`
// may be null. The plan keeps the NaN policy (types.hpp), which the real types follow and the
// integer types ignore.
ZRENGINE_API void prepare_plan(element_type element, extents roi, mask_kind kind, const uint8_t *mask,
                               extents mask_size, const anchors &at, border_modes border, nan_policy nan, void *spec,
                               uint8_t *work);

// A mask of cells with one border mode on both axes, NaN propagating.
inline bool plan_buffer_sizes(element_type element, extents roi, extents mask_size, const anchors &at,
                              border_mode border, int64_t *spec_bytes, int64_t *work_bytes) {
    return plan_buffer_sizes(element, roi, mask_kind::cells, mask_size, at, border_modes{border, border},
                             nan_policy::propagate, spec_bytes, work_bytes);
}
inline void prepare_plan(element_type element, extents roi, const uint8_t *mask, extents mask_size,
                         const anchors &at, border_mode border, void *spec, uint8_t *work) {
    prepare_plan(element, roi, mask_kind::cells, mask, mask_size, at, border_modes{border, border},
                 nan_policy::propagate, spec, work);
}

// The same with the constant border.
inline bool plan_buffer_sizes(element_type element, extents roi, extents mask_size, const anchors &at,
                              int64_t *spec_bytes, int64_t *work_bytes) {
    return plan_buffer_sizes(element, roi, mask_size, at, border_mode::constant, spec_bytes, work_bytes);
}
inline void prepare_plan(element_type element, extents roi, const uint8_t *mask, extents mask_size,
                         const anchors &at, void *spec, uint8_t *work) {
    prepare_plan(element, roi, mask, mask_size, at, border_mode::constant, spec, work);
}

// The same with the platform functions' anchors.
inline bool plan_buffer_sizes(element_type element, extents roi, extents mask_size, int64_t *spec_bytes,
                              int64_t *work_bytes) {
    return plan_buffer_sizes(element, roi, mask_size, default_anchors(mask_size), spec_bytes, work_bytes);
}
inline void prepare_plan(element_type element, extents roi, const uint8_t *mask, extents mask_size, void *spec,
                         uint8_t *work) {
    prepare_plan(element, roi, mask, mask_size, default_anchors(mask_size), spec, work);
}

// The plan record in spec when spec holds a sealed plan of this element type; else false.
ZRENGINE_API bool read_plan(const void *spec, element_type element, plan *out);

// Runs a plan that read_plan accepted on an image of roi (at most the plan's), with line steps in
// bytes and positions outside the image reading as *border_value (an element of the plan's
// type) along axes of the constant border, or as the plan's border modes map them; work is a buffer of
// the work bytes for the plan's image and mask. Only output rows first_row .. end_row - 1 are
// computed (0 <= first_row <= end_row <= roi.height); they read the source rows they need whether
// inside the band or not, so that bands computed apart, even at once on distinct work buffers,
// give the whole image's result.
ZRENGINE_API void run_plan(operation op, const plan &p, const void *spec, const void *src, int64_t src_step,
                           void *dst, int64_t dst_step, extents roi, int32_t first_row, int32_t end_row,
                           const void *border_value, uint8_t *work);

// The target that runs the operations and passes: avx2, sse2 or scalar.
ZRENGINE_API const char *active_target();

// The real32 results of a platform operation, which deals only in finite extremes, made whole:
// +3.4028235e38 becomes +infinity and -3.4028235e38 becomes -infinity; everything else, NaN
// included, is left as it is.
ZRENGINE_API void restore_infinities(float *values, uint64_t count);

// A composite's combination: rows 0 .. rows - 1 of dst, `width` elements of the type each, become
// dst - other or other - dst, integers saturating (else wrapping), reals by IEEE-754 subtraction;
// line steps in bytes. dst and other may not overlap.
ZRENGINE_API void combine_rows(element_type element, combine_order order, bool saturate, void *dst, int64_t dst_step,
                               const void *other, int64_t other_step, int64_t width, int32_t rows);

}  // namespace zrengine
