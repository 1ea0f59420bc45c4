// SPDX-License-Identifier: BSD-3-Clause
// The N-D geometry: which problems the engine serves, and the extents, reach and buffer bytes that
// follow from a problem alone, for the size query, planning and runs alike.
#include <algorithm>

#include "../engine.hpp"
#include "../planner/planner.hpp"
#include "record.hpp"

namespace zrengine {

namespace {

constexpr int64_t limit_bytes = INT32_MAX;

int64_t round_up64(int64_t v) { return (v + 63) / 64 * 64; }

// a * b into *out, false past limit_bytes (both at least 0).
bool times(int64_t a, int64_t b, int64_t *out) {
    return !__builtin_mul_overflow(a, b, out) && *out <= limit_bytes;
}

bool problem_is_served(const volume_problem &pr) {
    const int32_t rank = pr.array.rank;
    if (rank < 1 || rank > max_rank || pr.mask.size.rank != rank || element_bytes(pr.element) == 0) return false;
    if (pr.mask.kind != mask_kind::cells && pr.mask.kind != mask_kind::box) return false;
    for (int32_t a = 0; a < rank; ++a)
        if (pr.array.extent[a] < 1 || pr.mask.size.extent[a] < 1 || !known_border(pr.border[a])) return false;
    return true;
}

// The plane's view of the problem: the last two axes, or for rank 1 a row of one.
void plane_of(const volume_problem &pr, volume_geometry *g) {
    const int32_t rank = pr.array.rank, col = rank - 1, row = rank - 2;
    const bool rows = rank >= 2;
    g->plane = extents{pr.array.extent[col], rows ? pr.array.extent[row] : 1};
    g->section = extents{pr.mask.size.extent[col], rows ? pr.mask.size.extent[row] : 1};
    g->plane_border = border_modes{pr.border[col], rows ? pr.border[row] : pr.border[col]};
    g->plane_anchors = anchors{cell_at{pr.at.erode[col], rows ? pr.at.erode[row] : 0},
                               cell_at{pr.at.dilate[col], rows ? pr.at.dilate[row] : 0}};
}

}  // namespace

bool volume_geometry_of(const volume_problem &pr, volume_geometry *out) {
    if (!problem_is_served(pr)) return false;
    volume_geometry g{};
    g.rank = pr.array.rank;
    g.outer_rank = std::max(g.rank - 2, 0);
    plane_of(pr, &g);
    g.offsets = 1;
    g.planes = 1;
    for (int32_t a = 0; a < g.outer_rank; ++a) {
        g.reach_first[a] = 0;
        g.reach_size[a] = pr.mask.size.extent[a];
        if (pr.border[a] == border_mode::constant)
            reach_along(pr.mask.size.extent[a], pr.array.extent[a], pr.at.erode[a], pr.at.dilate[a], &g.reach_first[a],
                        &g.reach_size[a]);
        if (!times(g.offsets, g.reach_size[a], &g.offsets)) return false;
        if (__builtin_mul_overflow(g.planes, int64_t(pr.array.extent[a]), &g.planes)) return false;
    }
    const int32_t e = element_bytes(pr.element);
    if (!plan_buffer_sizes(pr.element, g.plane, pr.mask.kind, g.section, g.plane_anchors, g.plane_border,
                           &g.sub_spec_bytes, &g.sub_work_bytes))
        return false;

    // A box has one section and a run per line of outer offsets; cells at most one of each per
    // offset.
    const bool box = pr.mask.kind == mask_kind::box;
    const int64_t lines = g.outer_rank == 0 ? 1 : g.offsets / g.reach_size[g.outer_rank - 1];
    const int64_t sections = box ? 1 : g.offsets, runs = box ? lines : g.offsets;
    g.section_capacity = sections;
    g.run_capacity = runs;
    int64_t section_bytes = 0, run_bytes = 0, sub_bytes = 0;
    if (!times(sections, int64_t(sizeof(volume_section)), &section_bytes) ||
        !times(runs, int64_t(sizeof(outer_run)), &run_bytes) || !times(sections, (g.sub_spec_bytes + 7) / 8 * 8, &sub_bytes))
        return false;
    g.spec_bytes = int64_t(sizeof(volume_record)) + section_bytes + run_bytes + sub_bytes;

    // The work: the 2-D plans' work buffer, the sections' plan records, the spec's arrays, then for
    // outer axes the rows a part reads, a row of the border value and three planes (the combined
    // sources of a section, its 2-D result, a running extreme's prefix); planning's scratch lies
    // over the planes.
    int64_t plan_bytes = 0, plane_bytes = 0, scratch = 0;
    if (!times(sections, int64_t(sizeof(plan)), &plan_bytes) || !times(int64_t(g.plane.width) * g.plane.height, e, &plane_bytes) ||
        !times(std::max(sections, runs), 80, &scratch))
        return false;
    g.plane_bytes = round_up64(plane_bytes);
    const bool outer = g.outer_rank > 0;
    g.work_plans_at = round_up64(g.sub_work_bytes);
    g.work_arrays_at = g.work_plans_at + round_up64(plan_bytes);
    g.work_rows_at = g.work_arrays_at + round_up64(section_bytes + run_bytes);
    g.work_border_at = g.work_rows_at + (outer ? round_up64(9 * (int64_t(g.plane.height) + 1)) : 0);
    g.work_planes_at = g.work_border_at + (outer ? round_up64(int64_t(g.plane.width) * e) : 0);
    g.work_bytes = 64 + g.work_planes_at + std::max(outer ? 3 * g.plane_bytes : 0, scratch);
    if (g.spec_bytes > limit_bytes || g.work_bytes > limit_bytes) return false;
    *out = g;
    return true;
}

bool geometry_of_record(const volume_record &r, volume_geometry *out) {
    volume_problem pr{};
    pr.element = r.element;
    pr.array.rank = pr.mask.size.rank = r.rank;
    pr.mask.kind = r.kind;
    for (int32_t a = 0; a < r.rank; ++a) {
        pr.array.extent[a] = r.extent[a];
        pr.mask.size.extent[a] = r.mask_extent[a];
        pr.at.erode[a] = r.erode_anchor[a];
        pr.at.dilate[a] = r.dilate_anchor[a];
        pr.border[a] = r.border[a];
    }
    return r.rank >= 1 && r.rank <= max_rank && volume_geometry_of(pr, out) && r.section_count <= out->section_capacity &&
           r.run_count <= out->run_capacity;
}

}  // namespace zrengine
