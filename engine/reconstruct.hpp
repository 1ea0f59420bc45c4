// SPDX-License-Identifier: BSD-3-Clause
// The engine's interface for geodesic reconstruction on arrays of rank 1 to 8: the bytes of its
// work buffer and the reconstruction itself. Nothing here allocates, and calls on distinct
// buffers may run at once.
//
// Reconstruction by dilation of a marker under a mask (marker <= mask everywhere) is the limit of
// J = min(dilation of J by the footprint, mask) from J = marker, which is unique; by erosion, of a
// marker over a mask, the limit of J = max(erosion of J, mask). Positions outside the array take
// no part (an ignore border). The method (engine/reconstruct/) is exact and queue based: a raster
// scan and an anti-raster scan, each taking the neighbours already visited, repeated while they
// raise many positions, then a propagation from the positions the scans left able to raise a
// neighbour, highest value first (a radix heap over the keys' bits), so that a position the
// propagation raises holds its final value and is taken once. The scans are linear in the array; an
// entry of the propagation's queue moves between the heap's buckets at most once per bit of the key.
#pragma once

#include <cstdint>

#include "types.hpp"
#include "volume.hpp"

namespace zrengine {

// A reconstruction: the element type, the extents of the marker, mask and result (the same), the
// operation (dilate: by dilation; erode: by erosion) and the footprint that joins neighbours, of
// the array's rank. The footprint's cells are the offsets cell - anchor (anchors per axis, each
// inside the footprint); the anchor cell itself is not read. A footprint of no other cell leaves
// the marker as it is.
struct reconstruct_problem {
    element_type element;
    operation op;
    volume_extents array;
    volume_mask footprint;
    int32_t anchor[max_rank];
};

// The bytes of the work buffer for the problem; false when the problem is not one the engine
// serves (a rank outside 1 .. max_rank, an extent below 1, ranks that differ, an unknown element
// type or operation, an anchor outside the footprint, no cells for a footprint of cells) or the
// work would pass 2^62 bytes.
//
// The work bound: the array with a margin of the footprint's reach on each side, twice in keys of
// the element's width (the result and the mask), a byte per position (its flags) and the queue: two
// entries per position (one for the seeds, one for the propagation) of 4 bytes each while the
// margined array has fewer than 2^31 positions, else 8, in chunks of 256 with an index per chunk and
// one more chunk per bit of the key, touched only as far as the queue fills; and the footprint's
// offsets. A 2048^2 uint16 image takes about 52 MiB, a 256^3 uint8 volume about 181 MiB.
ZRENGINE_API bool reconstruct_work_bytes(const reconstruct_problem &problem, int64_t *work_bytes);

// Called during the scans after runs of rows with the positions scanned so far, of a total that
// counts the scans so far and one more pair after the current one (so it grows while scans go on),
// and every 2^16 queue steps of the propagation with done = total; a nonzero return stops the
// reconstruction with nothing written.
typedef int (*reconstruct_progress)(int64_t done, int64_t total, void *user);

enum class reconstruct_result : int32_t { done, not_served, marker_beyond_mask, cancelled };

// Reconstructs marker under (over) mask into dst, all of the problem's extents and type; work is a
// buffer of reconstruct_work_bytes (any alignment). dst may be marker or mask, or overlap them: both
// are read before dst is written. Returns done; not_served for a problem reconstruct_work_bytes
// refuses; marker_beyond_mask when the marker is above the mask somewhere (below, by erosion), in
// the order of the element type (reals by the order of their bits: -0 below +0, NaNs with the sign
// bit clear above +inf and with it set below -inf); cancelled when progress asked to stop. Only done
// writes dst.
ZRENGINE_API reconstruct_result reconstruct(const reconstruct_problem &problem, const volume_view &marker,
                                            const volume_view &mask, const volume_target &dst, uint8_t *work,
                                            reconstruct_progress progress, void *user);

}  // namespace zrengine
