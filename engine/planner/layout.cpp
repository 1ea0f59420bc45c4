// SPDX-License-Identifier: BSD-3-Clause
// The buffer layout: computed from the image and mask extents alone by the size query and Init,
// and each path's strips spread over it.
#include <algorithm>

#include "planner.hpp"

namespace zrengine {

namespace {

// The row slots of one strip: 1 MiB, the second-level cache and a share of the last level on
// current x86 cores. Wider strips keep the reads of src and the writes of dst sequential.
constexpr int64_t slot_budget_bytes = 1024 * 1024;

int64_t round_up(int64_t v, int64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

// Init's scratch: the runs, 64 bytes of alignment, then the doubling level's count per run
// length, or where the mask may stack runs, 24 bytes per run for the stacks and sort keys.
int64_t init_scratch_bytes(extents mask, int64_t run_capacity) {
    const int64_t after_runs = stack_allowance(mask) > 0 ? 24 * run_capacity : 4 * (int64_t(mask.width) + 2);
    return int64_t(sizeof(run)) * run_capacity + 64 + after_runs;
}

}  // namespace

bool compute_layout(extents roi, mask_kind kind, extents mask_size, const anchors &at, border_modes border,
                    int element_bytes, layout *out) {
    const extents mask = reach_of(roi, mask_size, at, border).size;
    const int64_t lanes = 64 / element_bytes;
    const int64_t reach = int64_t(mask.width) - 1;
    // The runs path keeps every doubling level of a mask height of rows, and one more, in view
    // (rows outside the image too, holding the border); the other paths are only chosen when
    // they fit in the same slots. The separable path's block method needs two blocks of stack
    // rows; it is offered when that stays within a few times what the runs path needs anyway.
    // Stacked runs add the tables of one level doubled down the rows.
    const int64_t levels = floor_log2(mask.width) + 1;
    const int64_t ring_rows = int64_t(mask.height) + 1;
    const int64_t runs_slots = ring_rows * (levels + stack_allowance(mask));
    const int64_t slot_count = std::max({runs_slots, std::min(2 * int64_t(mask.height) + 3, 4 * runs_slots + 64), int64_t(4)});

    int64_t strip = slot_budget_bytes / (slot_count * element_bytes) - reach - 2 * lanes;
    strip = std::max(strip / lanes * lanes, 4 * lanes);
    strip = std::min<int64_t>(strip, roi.width);
    const int64_t slot_stride = round_up(round_up(strip, lanes) + reach + 2 * lanes, lanes);

    // A box has one run per row, which reads the top level (cheapest_level): its detail grows with
    // its height alone.
    const int64_t run_capacity =
        kind == mask_kind::box ? int64_t(mask.height) : int64_t(mask.height) * ((int64_t(mask.width) + 1) / 2);
    // The runs path reads at most two table entries per run of the capacity (never more than the
    // mask's cells), and finds its window rows' first reads in one more int32 per mask row.
    const int64_t detail_capacity = round_up(detail_head_bytes + 16 * run_capacity + 4 * (int64_t(mask.height) + 2), 8);
    const int64_t spec_bytes = int64_t(sizeof(plan)) + detail_capacity;
    // Alignment slack, the row slots, then Init's scratch, where the operation also keeps its
    // copy of the detail's offsets.
    const int64_t scratch = std::max(init_scratch_bytes(mask, run_capacity), detail_capacity);
    const int64_t work_bytes = 64 + slot_count * slot_stride * element_bytes + scratch;
    if (spec_bytes > INT32_MAX || work_bytes > INT32_MAX || run_capacity > INT32_MAX) return false;

    *out = layout{};
    out->spec_bytes = spec_bytes;
    out->work_bytes = work_bytes;
    out->vector_lanes = int32_t(lanes);
    out->base_strip = int32_t(strip);
    out->base_stride = int32_t(slot_stride);
    out->slot_count = int32_t(slot_count);
    out->run_capacity = int32_t(run_capacity);
    out->detail_capacity = int32_t(detail_capacity);
    out->stack_allowance = int32_t(stack_allowance(mask));
    return true;
}

void fit_strip(plan *p, int64_t slots) {
    const layout &g = p->geometry;
    const int64_t e = element_bytes(p->element), lanes = g.vector_lanes, reach = int64_t(p->mask.width) - 1;
    const int64_t room = slot_elements(g) / slots / lanes * lanes;
    int64_t strip = slot_budget_bytes / (slots * e) - reach - 2 * lanes;
    strip = std::min(strip, room - reach - 2 * lanes) / lanes * lanes;
    strip = std::min<int64_t>(std::max<int64_t>(strip, g.base_strip), p->roi.width);
    p->strip_width = int32_t(strip);
    p->slot_stride = int32_t(std::max<int64_t>(round_up(round_up(strip, lanes) + reach + 2 * lanes, lanes), g.base_stride));
}

}  // namespace zrengine
