// SPDX-License-Identifier: BSD-3-Clause
// The platform library's stages for one call: size query, spec and work buffer, Init, and the
// operation with a constant border.
#pragma once

#include <cstdint>

#include "element_limits.hpp"
#include "platform_calls.hpp"

namespace zrmorphop {

// The operation from src into dst on an image of roi, both dense.
template <class T, operation Op>
void run_operation(const T *src, T *dst, zripp_size roi, const zripp_morph_spec *spec, uint8_t *work_buffer) {
    const int line_step = roi.width * int(sizeof(T));
    using platform = platform_calls<T>;
    if constexpr (Op == operation::dilate)
        platform::dilate(src, line_step, dst, line_step, roi, zripp_border_const, border_value<T, Op>(), spec,
                         work_buffer);
    else
        platform::erode(src, line_step, dst, line_step, roi, zripp_border_const, border_value<T, Op>(), spec,
                        work_buffer);
}

// Size query, spec and work buffer for an image of roi, Init, then operate(spec, work_buffer),
// which runs the operation on images of at most roi; frees the work buffer and the spec.
// Nothing is run when either allocation fails.
template <class T, class Operate>
void run_platform_stages(zripp_size roi, const uint8_t *mask_copy, zripp_size mask_extent, Operate operate) {
    using platform = platform_calls<T>;
    int spec_size = 0;
    int buffer_size = 0;
    platform::get_size(roi, mask_extent, &spec_size, &buffer_size);

    uint8_t *morphology_spec = ippsMalloc_8u(spec_size);
    if (morphology_spec == nullptr && spec_size > 0) return;
    uint8_t *work_buffer = ippsMalloc_8u(buffer_size);
    if (work_buffer == nullptr && buffer_size > 0) {
        ippsFree(morphology_spec);
        return;
    }

    auto *spec = reinterpret_cast<zripp_morph_spec *>(morphology_spec);
    platform::init(roi, mask_copy, mask_extent, spec, work_buffer);
    operate(static_cast<const zripp_morph_spec *>(spec), work_buffer);

    ippsFree(work_buffer);
    ippsFree(morphology_spec);
}

}  // namespace zrmorphop
