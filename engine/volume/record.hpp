// SPDX-License-Identifier: BSD-3-Clause
// The N-D plan: its record, the distinct mask sections and the runs of outer offsets that follow
// it in the spec, each section's 2-D plan after them; and the geometry that the size query,
// planning and runs derive from the problem alone, so that they agree without seeing each other.
#pragma once

#include <cstdint>
#include <type_traits>

#include "../plan.hpp"
#include "../volume.hpp"

namespace zrengine {

// The axes before the last two: the outer axes, which index planes of the last two.
constexpr int32_t max_outer_rank = max_rank - 2;

// Runs of a section along the innermost outer axis at least this long may be taken by a running
// extreme (streams.hpp): three operations per element, against length - 1 plane by plane.
constexpr int32_t stream_min_length = 4;

// A run of mask offsets along the innermost outer axis where one section lies: outer mask
// coordinates coord[0 .. outer_rank - 1], the last one increasing for `length` offsets.
struct outer_run {
    int32_t coord[max_outer_rank];
    int32_t length;
    int32_t section;  // the index of its distinct section
};
static_assert(std::has_unique_object_representations_v<outer_run>, "runs are checksummed byte by byte");

// A distinct non-empty section of the mask (a 2-D mask over the last two axes): its 2-D plan in
// the spec, and its runs, `run_count` of them from `first_run`.
struct volume_section {
    int64_t spec_at;  // bytes from the start of the volume spec
    int32_t first_run;
    int32_t run_count;
};
static_assert(std::has_unique_object_representations_v<volume_section>, "sections are checksummed byte by byte");

// What follows from the problem alone (geometry.cpp): validity, extents, the part of the mask's
// outer offsets within reach, and the bytes of each buffer.
struct volume_geometry {
    int32_t rank;
    int32_t outer_rank;    // rank - 2, at least 0
    extents plane;         // the last two axes (a height of 1 for rank 1)
    extents section;       // the mask's last two axes
    border_modes plane_border;
    anchors plane_anchors;
    // Per outer axis, the mask offsets within reach: along constant axes those within the
    // array's extent of either anchor (as the 2-D reach), along the others all.
    int32_t reach_first[max_outer_rank];
    int32_t reach_size[max_outer_rank];
    int64_t offsets;       // outer offsets within reach
    int64_t section_capacity;  // the most distinct sections and runs the mask may have
    int64_t run_capacity;
    int64_t planes;        // planes of the array (product of the outer extents)
    int64_t plane_bytes;   // a dense plane of the array, rounded up to 64 bytes
    int64_t sub_spec_bytes;  // a section's 2-D spec and work buffer
    int64_t sub_work_bytes;
    int64_t spec_bytes;
    int64_t work_bytes;
    // Where a run's work buffer holds what, in bytes from its 64-byte aligned start.
    int64_t work_plans_at;      // the sections' 2-D plan records
    int64_t work_arrays_at;     // the spec's sections and runs, aligned
    int64_t work_rows_at;       // the rows a part reads: a flag per row, then intervals
    int64_t work_border_at;     // a row of the border value
    int64_t work_planes_at;     // the planes: combined sources, a section's result, the prefix
};

// The checks and the geometry; false when the engine does not serve the problem or a buffer would
// pass 2^31 - 1 bytes.
bool volume_geometry_of(const volume_problem &problem, volume_geometry *out);

// The N-D plan record; the spec holds it, then section_count sections, run_count runs and the
// sections' 2-D specs, used_bytes in all, sealed by body_checksum and then checksum.
struct volume_record {
    uint64_t magic;
    element_type element;
    int32_t rank;
    int32_t extent[max_rank];
    int32_t mask_extent[max_rank];
    int32_t erode_anchor[max_rank];
    int32_t dilate_anchor[max_rank];
    border_mode border[max_rank];
    volume_split split;
    int32_t section_count;
    int32_t run_count;
    int32_t beyond_reach;   // 1: on-cells beyond reach along a constant outer axis read the border
    int32_t stream_run;     // the run a running extreme may take (-1: none)
    mask_kind kind;
    int64_t spec_bytes;     // the size query's bytes, and what the plan uses of them
    int64_t used_bytes;
    uint64_t body_checksum;
    uint64_t checksum;
};
static_assert(std::has_unique_object_representations_v<volume_record>, "the record is checksummed byte by byte");

// Where the arrays after the record start.
constexpr int64_t sections_at() { return int64_t(sizeof(volume_record)); }
inline int64_t runs_at(const volume_record &r) {
    return sections_at() + int64_t(r.section_count) * int64_t(sizeof(volume_section));
}

// Plans the problem into spec (sections.cpp), work being scratch of the geometry's work bytes;
// the record is left unsealed.
void build_volume_plan(const volume_problem &problem, const volume_geometry &g, unsigned char *spec,
                       unsigned char *work);

// Seals the plan in spec, and whether spec holds a sealed plan of the element type (the record
// copied to *out); the sections' 2-D plans are checked where they are read.
void seal_volume(unsigned char *spec);
bool volume_is_sealed(const unsigned char *spec, element_type element, volume_record *out);

// The geometry of a sealed plan's problem (the record holds all of it but the mask's cells), and
// whether the record's counts fit it.
bool geometry_of_record(const volume_record &r, volume_geometry *out);

}  // namespace zrengine
