// SPDX-License-Identifier: BSD-3-Clause
// The binary calls' structure as the engine takes it: its cells as bytes of 0 and 1, and its anchor
// per axis (the caller's, or the middle cell, (extent - 1) / 2).
#pragma once

#include <cstdint>
#include <vector>

#include "zrmorph.h"

namespace zrmorph {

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
