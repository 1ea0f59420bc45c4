// SPDX-License-Identifier: BSD-3-Clause
// The binary calls' shared arguments: the checks of their uint8 source and destination and of their
// structure, and the structure as the engine takes it, its cells as bytes of 0 and 1 and its anchor
// per axis (the caller's, or the middle cell, (extent - 1) / 2).
#pragma once

#include <cstdint>
#include <vector>

#include "checks.hpp"
#include "zrmorph.h"

namespace zrmorph {

// ZRM_OK for uint8 arrays src and dst of rank 1 to ZRM_MAX_RANK and src's extents, each at most
// 2^31 - 1, *src_span and *dst_span the bytes each spans; else why not.
inline zrm_status check_binary_arrays(const zrm_array *src, const zrm_array *dst, int64_t *src_span,
                                      int64_t *dst_span) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    if (!src) return fail(invalid, "src is null");
    if (!dst) return fail(invalid, "dst is null");
    if (src->type != ZRM_UINT8) return fail(invalid, "src type %d (%s) is not uint8", src->type, type_name(src->type));
    if (src->rank < 1 || src->rank > ZRM_MAX_RANK)
        return fail(invalid, "src rank %d is outside 1 to %d", src->rank, ZRM_MAX_RANK);
    for (int32_t k = 0; k < src->rank; ++k)
        if (src->extent[k] < 0 || src->extent[k] > INT32_MAX)
            return fail(invalid, "src extent[%d] %lld is outside 0 to 2^31 - 1", k, (long long)src->extent[k]);
    if (zrm_status s = check_array_view(*src, ZRM_UINT8, src->rank, src->extent, src_span, "src", "its own"); s != ZRM_OK)
        return s;
    return check_array_view(*dst, ZRM_UINT8, src->rank, src->extent, dst_span, "dst", "src's");
}

// ZRM_OK for a structure of src's rank, a known kind, extents 1 to 2^31 - 1 and at most 2^31 - 1
// cells, cells given where it is not a box, an explicit anchor inside it; else why not.
inline zrm_status check_structure(const zrm_array_mask &structure, int32_t rank, int32_t explicit_anchor,
                                  const int64_t *given_anchor) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    if (structure.rank != rank)
        return fail(invalid, "structure rank %d differs from src rank %d", structure.rank, rank);
    if (structure.kind != ZRM_MASK_CELLS && structure.kind != ZRM_MASK_BOX)
        return fail(invalid, "structure kind %d is not a zrm_mask_kind value", structure.kind);
    int64_t cells = 1;
    for (int32_t k = 0; k < rank; ++k) {
        const int64_t n = structure.extent[k];
        if (n < 1 || n > INT32_MAX)
            return fail(invalid, "structure extent[%d] %lld is outside 1 to 2^31 - 1", k, (long long)n);
        if (explicit_anchor && (given_anchor[k] < 0 || given_anchor[k] >= n))
            return fail(invalid, "options anchor[%d] %lld is outside the structure's 0 to %lld", k,
                        (long long)given_anchor[k], (long long)(n - 1));
        cells = cells * n;
        if (cells > INT32_MAX) return fail(ZRM_MASK_TOO_LARGE, "the structure has more than 2^31 - 1 cells");
    }
    if (structure.kind == ZRM_MASK_CELLS && !structure.cells) return fail(invalid, "structure cells are null");
    return ZRM_OK;
}

// A checked structure of `rank` axes; anchor receives rank values.
inline std::vector<uint8_t> structure_cells(const zrm_array_mask &structure, int32_t rank, int32_t explicit_anchor,
                                            const int64_t *given_anchor, int64_t *anchor) {
    int64_t count = 1;
    for (int32_t k = 0; k < rank; ++k) {
        count *= structure.extent[k];
        anchor[k] = explicit_anchor ? given_anchor[k] : (structure.extent[k] - 1) / 2;
    }
    std::vector<uint8_t> cells(size_t(count), 1);
    if (structure.kind == ZRM_MASK_CELLS)
        for (int64_t i = 0; i < count; ++i) cells[size_t(i)] = structure.cells[i] != 0;
    return cells;
}

}  // namespace zrmorph
