// SPDX-License-Identifier: BSD-3-Clause
// A part of an N-D run (run.cpp): what the interface hands it once the plan is checked, and the
// state it keeps while it walks the part's output planes.
#pragma once

#include <cstdint>

#include "planes.hpp"
#include "record.hpp"

namespace zrengine {

// A checked run: the plan's record, geometry, sections, runs and 2-D plan records (read into the
// aligned work buffer), the arrays, and the work buffer, whose 2-D work area starts it.
struct run_inputs {
    const volume_record &record;
    const volume_geometry &geometry;
    operation op;
    const unsigned char *spec;
    const volume_section *sections;
    const outer_run *runs;
    const plan *plans;
    const volume_view &src;
    const volume_target &dst;
    const void *border_value;
    unsigned char *work;
};

// Output planes of indices lo[a] .. hi[a] - 1 along the outer axes and output rows out_span.
void run_volume_part(const run_inputs &in, int32_t first, int32_t end);

// The value of an operation over nothing: the lowest element for dilation, the highest for
// erosion, infinities counted.
void identity_of(element_type element, operation op, unsigned char *value);

struct part_run {
    const volume_record &r;
    const volume_geometry &g;
    operation op;
    const unsigned char *spec;
    const volume_section *sections;
    const outer_run *runs;
    const plan *plans;
    const volume_view &src;
    const volume_target &dst;
    const void *border_value;
    unsigned char *work_2d;
    int64_t src_row_step = 0;
    int64_t dst_row_step = 0;
    const int32_t *anchor = nullptr;  // the operation's anchors
    plane_ops ops{};
    int64_t lo[max_outer_rank] = {};
    int64_t hi[max_outer_rank] = {};
    bool whole_rows = false;          // the part writes every row of its output planes
    plane_rows read_rows{};           // the rows of source planes that its output rows read
    row_span out_span{};
    plane_rows out_rows{};
    plane_ref border_row{};           // a row of the border value, standing for whole planes
    unsigned char *planes = nullptr;  // the combined sources, a section's result, the prefix

    void plane_index(const int64_t *outer, const int64_t *step, int64_t *offset, bool *border) const;
    plane_ref source_plane(const int64_t *outer) const;
    plane_ref run_source(const outer_run &run, const int64_t *index, int64_t k) const;
    void finish_plane(unsigned char *out, bool any_section) const;
    template <class Stream>
    void run_plane(const int64_t *index, unsigned char *out, int32_t m, Stream *stream) const;
    void run_line(const int64_t *line) const;
    void run_outer() const;
};

}  // namespace zrengine
