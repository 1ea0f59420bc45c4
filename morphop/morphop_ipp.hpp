// SPDX-License-Identifier: BSD-3-Clause
// The one procedure behind all eight entry points: mask copy (reflected for dilation), the
// empty-mask answer, a copy (or bands) of a source that overlaps dst, and the platform library's
// stages with a constant border.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "element_limits.hpp"
#include "engine/engine.hpp"
#include "platform_stages.hpp"
#include "source_bands.hpp"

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
    // a source that shares bytes with dst is read from a copy, requested from the allocator like
    // every other buffer. A source of more bytes than the allocator's int length holds is read in
    // bands instead, from a window of saved rows.
    const uint64_t bytes = count * sizeof(T);
    const zripp_size roi{int32_t(image_size[0]), int32_t(image_size[1])};
    const zripp_size mask_extent{mask_w, mask_h};
    uint8_t *source_copy = nullptr;
    if (arrays_overlap(src, dst, bytes)) {
        if (bytes > uint64_t(INT32_MAX)) {
            const band_layout bands = plan_bands(roi.height, int64_t(roi.width) * int64_t(sizeof(T)), mask_h);
            run_in_bands<T, Op>(src, dst, roi, mask_copy, mask_extent, bands);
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

    // For real32 the clean-up pass runs over the whole of dst right after the operation, whatever
    // its status, while the work buffer and the spec are still held.
    run_platform_stages<T>(roi, mask_copy, mask_extent, [&](const zripp_morph_spec *spec, uint8_t *work_buffer) {
        run_operation<T, Op>(src, dst, roi, spec, work_buffer);
        if constexpr (element_limits<T>::restores_infinities) zrengine::restore_infinities(dst, count);
    });

    ippsFree(mask_copy);
    if (source_copy != nullptr) ippsFree(source_copy);
}

}  // namespace zrmorphop
