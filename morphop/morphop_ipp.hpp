// SPDX-License-Identifier: BSD-3-Clause
// The one procedure behind all eight entry points: mask copy (reflected for dilation), the
// empty-mask answer, a copy of a source that overlaps dst, and the platform library's size query,
// init and operation with a constant border.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "element_limits.hpp"
#include "platform_calls.hpp"
#include "restore_infinities.hpp"

namespace zrmorphop {

// A size the caller may pass: a number from 0 to 2^31 - 1 once truncated. NaN fails both tests.
inline bool is_valid_extent(double extent) { return extent >= 0.0 && extent < 2147483648.0; }

// The conversions below are only defined for sizes inside the contract, and an oversized fill or
// line step would write far past dst; such calls are refused before anything is allocated.
template <class T>
bool sizes_within_contract(const double *image_size, const double *mask_size) {
    for (const double extent : {image_size[0], image_size[1], mask_size[0], mask_size[1]})
        if (!is_valid_extent(extent)) return false;
    const int64_t mask_elements = int64_t(mask_size[0]) * int64_t(mask_size[1]);
    const int64_t line_step = int64_t(image_size[0]) * int64_t(sizeof(T));
    return mask_elements <= INT32_MAX && line_step <= INT32_MAX;
}

// True when [a, a + bytes) and [b, b + bytes) share a byte. The addresses are compared as
// integers, since ordering pointers into different arrays is undefined, and by their distance, so
// that no end address can wrap.
inline bool arrays_overlap(const void *a, const void *b, uint64_t bytes) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x <= y ? uint64_t(y - x) < bytes : uint64_t(x - y) < bytes;
}

// Size query, spec and work buffer, Init and the operation from src into dst (then, for real32,
// the clean-up pass); frees the work buffer and the spec. Nothing is written when either
// allocation fails.
template <class T, operation Op>
void run_platform_stages(const T *src, zripp_size roi, const uint8_t *mask_copy, zripp_size mask_extent, T *dst,
                         uint64_t count) {
    const int line_step = roi.width * int(sizeof(T));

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
    if constexpr (Op == operation::dilate)
        platform::dilate(src, line_step, dst, line_step, roi, zripp_border_const, border_value<T, Op>(), spec,
                         work_buffer);
    else
        platform::erode(src, line_step, dst, line_step, roi, zripp_border_const, border_value<T, Op>(), spec,
                        work_buffer);
    if constexpr (element_limits<T>::restores_infinities) restore_infinities(dst, count);

    ippsFree(work_buffer);
    ippsFree(morphology_spec);
}

template <class T, operation Op>
void morphop_ipp(const T *src, const double *image_size, const uint8_t *mask, const double *mask_size, T *dst) {
    if (!sizes_within_contract<T>(image_size, mask_size)) return;
    const uint64_t count = uint64_t(image_size[0]) * uint64_t(image_size[1]);

    const int32_t mask_w = int32_t(mask_size[0]);
    const int32_t mask_h = int32_t(mask_size[1]);
    const int32_t n = mask_h * mask_w;

    uint8_t *mask_copy = ippsMalloc_8u(n);
    if (mask_copy == nullptr && n > 0) return;
    bool all_zero = true;
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t byte = Op == operation::dilate ? mask[n - 1 - k] : mask[k];
        mask_copy[k] = byte;
        if (byte != 0) all_zero = false;
    }

    if (all_zero) {
        for (uint64_t i = 0; i < count; ++i) dst[i] = empty_value<T, Op>();
        ippsFree(mask_copy);
        return;
    }

    // The operation writes result rows while source rows it has yet to read may lie under them, so
    // a source that shares bytes with dst is read from a copy. The copy's length is the allocator's
    // int like every other request: an overlapping image of more bytes is refused.
    const uint64_t bytes = count * sizeof(T);
    uint8_t *source_copy = nullptr;
    if (arrays_overlap(src, dst, bytes)) {
        if (bytes > uint64_t(INT32_MAX)) {
            ippsFree(mask_copy);
            return;
        }
        source_copy = ippsMalloc_8u(int(bytes));
        if (source_copy == nullptr) {
            ippsFree(mask_copy);
            return;
        }
        std::memcpy(source_copy, src, size_t(bytes));
        src = reinterpret_cast<const T *>(source_copy);
    }

    const zripp_size roi{int32_t(image_size[0]), int32_t(image_size[1])};
    run_platform_stages<T, Op>(src, roi, mask_copy, zripp_size{mask_w, mask_h}, dst, count);

    ippsFree(mask_copy);
    if (source_copy != nullptr) ippsFree(source_copy);
}

}  // namespace zrmorphop
