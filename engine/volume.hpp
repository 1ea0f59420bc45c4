// SPDX-License-Identifier: BSD-3-Clause
// The engine's interface for arrays of rank 1 to 8, beside engine.hpp and in its style: the sizes
// of a plan's buffers, preparing a plan into them, reading it back, and running a part of the
// output. Nothing here allocates, and every function may run concurrently on distinct buffers.
#pragma once

#include <cstdint>

#include "types.hpp"

namespace zrengine {

// Ranks the engine serves: 1 to max_rank.
constexpr int32_t max_rank = 8;

// Extents per axis of an array or mask, each at least 1: axis 0 outermost, axis rank - 1 the
// contiguous one. Entries from rank on are not read.
struct volume_extents {
    int32_t rank;
    int32_t extent[max_rank];
};

// A flat mask of the array's rank. cells: the product of the extents bytes in C order (the last
// axis contiguous), read only while preparing the plan; not read for a box.
struct volume_mask {
    mask_kind kind;
    volume_extents size;
    const uint8_t *cells;
};

// Where the mask is placed on each output element, per operation and axis: output index i reads
// mask cell p at source index i + p - anchor, as in the 2-D anchors. Any value is valid, inside
// the mask or not.
struct volume_anchors {
    int32_t erode[max_rank];
    int32_t dilate[max_rank];
};

// The platform functions' placement on every axis: (e - 1) / 2 for erosion, e / 2 for dilation.
inline volume_anchors default_volume_anchors(const volume_extents &mask) {
    volume_anchors at{};
    for (int32_t a = 0; a < mask.rank && a < max_rank; ++a) {
        at.erode[a] = (mask.extent[a] - 1) / 2;
        at.dilate[a] = mask.extent[a] / 2;
    }
    return at;
}

// Everything a plan depends on: the element type, the array's extents, the mask (same rank), its
// anchors and each axis's border mode. The constant border's value is shared by all constant
// axes and given to each run; only along constant axes is the mask cropped to the array's reach.
struct volume_problem {
    element_type element;
    volume_extents array;
    volume_mask mask;
    volume_anchors at;
    border_mode border[max_rank];
};

// The bytes of the spec and of the work buffer of one concurrent run for the problem; false when
// the problem is not one the engine serves (a rank outside 1 .. max_rank, an extent below 1, ranks
// that differ, an unknown element type or border mode, a plane of the last two axes or a mask
// section whose 2-D buffers would pass 2^31 - 1 bytes) or either size would pass 2^31 - 1 bytes.
// The work buffer holds a few planes of the last two axes of the array, never a copy of it.
ZRENGINE_API bool volume_buffer_sizes(const volume_problem &problem, int64_t *spec_bytes, int64_t *work_bytes);

// Prepares and seals the plan for the problem in spec, of the bytes volume_buffer_sizes gave;
// work, of its work bytes, is scratch. The mask's cells are not read after it returns.
ZRENGINE_API void prepare_volume_plan(const volume_problem &problem, void *spec, uint8_t *work);

// How a plan's output may be computed in parts: ranges of indices along `axis`, which has `units`
// indices. A part of range [first, end) computes every output element whose index along the axis
// lies in it, reading whatever source it needs (the real neighbours, as a whole run would), so
// that parts computed apart, at once on distinct work buffers, give the same bytes as one part of
// all units. `overlap` is the units of source beyond a part's range each side that a part
// recomputes work for: parts much longer than it waste little.
struct volume_split {
    int32_t axis;
    int32_t units;
    int32_t overlap;
};

// The split of the plan in spec when spec holds a sealed volume plan of this element type, every
// plan inside it sealed too; else false.
ZRENGINE_API bool read_volume_plan(const void *spec, element_type element, volume_split *out);

// A strided array of the plan's extents: byte steps between consecutive indices of axes 0 ..
// rank - 2 (positive, as the 2-D row step); the last axis is contiguous.
struct volume_view {
    const void *data;
    int64_t step[max_rank];
};
struct volume_target {
    void *data;
    int64_t step[max_rank];
};

// Computes the part [first, end) of the split (0 <= first <= end <= units) of the operation's
// result on src into dst, with positions outside the array reading *border_value (an element of
// the plan's type) along constant axes, or the mapped elements along the others; work is a buffer
// of the plan's work bytes. src and dst may not overlap (the result is built in dst while src is
// read). Returns false, writing nothing, when spec is not a sealed volume plan of element type
// `element` or the range is not within the split.
ZRENGINE_API bool run_volume_plan(operation op, element_type element, const void *spec, const volume_view &src,
                                  const volume_target &dst, int32_t first, int32_t end, const void *border_value,
                                  uint8_t *work);

}  // namespace zrengine
