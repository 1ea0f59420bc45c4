// SPDX-License-Identifier: BSD-3-Clause
// The engine's interface for arrays of rank 1 to 8, beside engine.hpp and in its style: the sizes
// of a plan's buffers, preparing a plan into them, reading it back, and running a part of the
// output. Nothing here allocates, and every function may run concurrently on distinct buffers.
//
// The method (engine/volume/): the array is a stack of planes of its last two axes, indexed by
// its outer axes; the mask a stack of 2-D sections indexed by its outer offsets. Equal sections
// are planned once, as a 2-D plan (engine.hpp) with the modes of the last two axes. Since the
// operation over a section distributes over the maximum (minimum), an output plane is, per
// distinct section, its 2-D plan run once on the elementwise operation of the source planes at
// that section's offsets (a ball of radius r: r + 1 such runs, each on the operation of two
// planes); a section that repeats over a run of offsets along the innermost outer axis (boxes,
// cylinders) is taken by a running extreme, three plane operations whatever the run's length.
// Rank 2 is one 2-D plan run on the array; rank 1 the same on a row.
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
    nan_policy nan;  // what a NaN does (the real types; the integer types ignore it)
};

// The bytes of the spec and of the work buffer of one concurrent run for the problem; false when
// the problem is not one the engine serves (a rank outside 1 .. max_rank, an extent below 1, ranks
// that differ, an unknown element type, mask kind or border mode, no cells for a mask of cells, a
// plane of the last two axes or a mask section whose 2-D buffers would pass 2^31 - 1 bytes) or
// either size would pass 2^31 - 1 bytes. The sizes follow from the extents alone.
//
// The work bound: one 2-D work buffer (row slots of about 1 MiB, plus the 2-D planning scratch of
// a section), a plan record per section, a few rows, and for rank 3 and above three dense planes
// of the last two axes; planning lays 80 bytes per outer offset within reach over the planes. A
// running extreme keeps its block in the part's own output planes. So a 512^3 uint8 dilation by a
// ball of 15 or a cube of 31 takes about 1 MiB a run (0.75 MiB of it planes); never a copy of the
// array or a buffer per plane of it. The spec holds up to one 2-D spec per outer offset within
// reach (one in all for a box) and 32 bytes per run of offsets.
ZRENGINE_API bool volume_buffer_sizes(const volume_problem &problem, int64_t *spec_bytes, int64_t *work_bytes);

// Prepares and seals the plan for the problem in spec, of the bytes volume_buffer_sizes gave;
// work, of its work bytes, is scratch. The mask's cells are not read after it returns.
ZRENGINE_API void prepare_volume_plan(const volume_problem &problem, void *spec, uint8_t *work);

// How a plan's output may be computed in parts: ranges of indices along `axis`, which has `units`
// indices. A part of range [first, end) computes every output element whose index along the axis
// lies in it, reading whatever source it needs (the real neighbours, as a whole run would), so
// that parts computed apart, at once on distinct work buffers, give the same bytes as one part of
// all units. The plan splits the outermost axis when it has at least 64 indices, else the first
// later one (up to the rows of the planes) that has, else the longest of them; rank 1 is one unit.
// `overlap` is the units of work a part repeats beyond its range (a running extreme's first
// block, or the rows a 2-D band reads around it): parts much longer than it waste little. A part
// costs a check of the spec's seal besides its elements.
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
// the plan's type) where any constant axis leaves the array, else the element the modes map them
// to; work is a buffer of the plan's work bytes (any alignment, as spec). src and dst may not
// overlap: the part's output planes hold intermediate results while source planes are still read.
// Writes only the part's output elements. Returns false, writing nothing, when spec is not a
// sealed volume plan of element type `element`, the operation is unknown or the range is not
// within the split.
ZRENGINE_API bool run_volume_plan(operation op, element_type element, const void *spec, const volume_view &src,
                                  const volume_target &dst, int32_t first, int32_t end, const void *border_value,
                                  uint8_t *work);

}  // namespace zrengine
