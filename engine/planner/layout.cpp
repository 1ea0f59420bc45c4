// SPDX-License-Identifier: BSD-3-Clause
// The buffer layout: computed from the image and mask extents alone by the size query and Init,
// and each path's strips spread over it.
#include <algorithm>

#include "planner.hpp"

namespace zrengine {

namespace {

// The row slots of one strip take the least of 1, 2 and 4 MiB that holds strips as wide as the
// image, else 4 MiB. Wider strips keep the reads of src and the writes of dst sequential and build
// the levels over less reach per output column: on a 2048 x 2048 image a disk of radius 63 costs
// 15 % less (uint8) and 22 % less (float32) at 4 MiB than at 1 MiB, while masks whose strips
// span the image at 1 MiB keep their layout; beyond 4 MiB no disk gained beyond the noise, and
// the rings of a thread per core would no longer share the last-level cache
// (bench/measurements.md).
constexpr int64_t least_budget_bytes = int64_t(1) << 20;
constexpr int64_t most_budget_bytes = int64_t(4) << 20;

int64_t strip_within(int64_t budget, int64_t slots, int element_bytes, int64_t reach, int64_t lanes) {
    return budget / (slots * element_bytes) - reach - 2 * lanes;
}

int64_t slot_budget(int64_t slots, int element_bytes, int64_t reach, int64_t lanes, int64_t width) {
    int64_t budget = least_budget_bytes;
    while (budget < most_budget_bytes && strip_within(budget, slots, element_bytes, reach, lanes) / lanes * lanes < width)
        budget *= 2;
    return budget;
}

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

    const int64_t budget = slot_budget(slot_count, element_bytes, reach, lanes, roi.width);
    int64_t strip = strip_within(budget, slot_count, element_bytes, reach, lanes);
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
    out->slot_budget = int32_t(budget);
    return true;
}

void fit_strip(plan *p, int64_t slots) {
    const layout &g = p->geometry;
    const int64_t e = element_bytes(p->element), lanes = g.vector_lanes, reach = int64_t(p->mask.width) - 1;
    const int64_t room = slot_elements(g) / slots / lanes * lanes;
    int64_t strip = strip_within(g.slot_budget, slots, int(e), reach, lanes);
    strip = std::min(strip, room - reach - 2 * lanes) / lanes * lanes;
    strip = std::min<int64_t>(std::max<int64_t>(strip, g.base_strip), p->roi.width);
    p->strip_width = int32_t(strip);
    p->slot_stride = int32_t(std::max<int64_t>(round_up(round_up(strip, lanes) + reach + 2 * lanes, lanes), g.base_stride));
}

}  // namespace zrengine
