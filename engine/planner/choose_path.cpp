// SPDX-License-Identifier: BSD-3-Clause
// Init's plan: the part of the mask within reach, its runs, every path's offer, and the choice
// among them; then the chosen path completes its detail record.
#include <algorithm>

#include "../test_switches.hpp"
#include "planner.hpp"

namespace zrengine {

namespace {

// Every path but `empty`, in the list's order; the runs path serves every mask and comes first.
#define ZRENGINE_ENTRY_ADDRESS(name) &name##_entry,
const path_entry *const path_table[] = {ZRENGINE_PATHS(ZRENGINE_ENTRY_ADDRESS)};
#undef ZRENGINE_ENTRY_ADDRESS
constexpr int path_count = int(sizeof path_table / sizeof path_table[0]);

int64_t round_up(int64_t v, int64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

// The small-mask paths are taken when one beats reading every on-cell from copied rows (a read
// per cell, the row copy, converting it for real32, the store, and the ring of rows that the runs
// path charges for its tables), the cheapest first; else
// the cheapest doubling-table path. A forced path is taken wherever it serves the mask, else the
// runs path.
// The real types' copied rows cost the runs path more than one converted load: as measured by
// zrmorphop_path_choice_bench (real32 disk 2 on 2048 x 2048 and 8192 x 8192, whose columns cost
// the model put half a load above the estimate while the runs path took 1.10-1.17 times the
// columns path's time), about one load more per output pixel.
constexpr double real_row_copy_extra = 1;

int choose(const path_offer *offers, const bool *offered, const planning &ctx) {
    const test_switches switches = switches_in_force();
    if (switches.path_forced) {
        for (int i = 0; i < path_count; ++i)
            if (offered[i] && path_table[i]->kind == switches.forced) return i;
        return 0;
    }
    int chosen = -1;
    double best = double(ctx.runs.cells) + 3 + source_load_cost(ctx.element) +
                  (is_real_type(ctx.element) ? real_row_copy_extra : 0);
    for (int i = 0; i < path_count; ++i)
        if (offered[i] && offers[i].competes && path_table[i]->model == weighed::against_copied_rows &&
            offers[i].cost < best) {
            best = offers[i].cost;
            chosen = i;
        }
    if (chosen >= 0) return chosen;
    for (int i = 0; i < path_count; ++i)
        if (offered[i] && offers[i].competes && path_table[i]->model == weighed::by_tables &&
            (chosen < 0 || offers[i].cost < offers[chosen].cost))
            chosen = i;
    return chosen;
}

}  // namespace

const char *path_name(path kind) {
    if (kind == path::empty) return "empty";
    for (const path_entry *entry : path_table)
        if (entry->kind == kind) return entry->name;
    return "unknown";
}

void build_plan(extents roi, const mask_source &mask, const anchors &at, border_modes border, element_type element,
                const layout &geometry, plan *out, unsigned char *detail, uint8_t *scratch) {
    std::memset(out, 0, sizeof *out);
    out->element = element;
    out->roi = roi;
    out->geometry = geometry;
    out->border = border;
    planning ctx{};
    ctx.roi = roi;
    ctx.element = element;
    ctx.border = border;
    ctx.geometry = geometry;
    ctx.mask = planned_part(roi, mask, at, border, out);
    ctx.runs = find_runs(ctx.mask, reinterpret_cast<run *>(scratch));
    ctx.scratch = scratch + round_up(int64_t(ctx.runs.count) * int64_t(sizeof(run)), 64);
    // The whole work buffer past its alignment slack is Init's.
    ctx.scratch_bytes = geometry.work_bytes - 64 - (ctx.scratch - scratch);
    const test_switches switches = switches_in_force();
    ctx.path_forced = switches.path_forced;
    ctx.forced = switches.forced;
    if (ctx.runs.count == 0) {
        out->kind = path::empty;
        return;
    }
    ctx.stack = stack_of_runs(ctx.runs);
    ctx.level_cost = double(geometry.base_stride) / double(geometry.base_strip);
    out->strip_width = geometry.base_strip;
    out->slot_stride = geometry.base_stride;

    path_offer offers[path_count];
    bool offered[path_count];
    for (int i = 0; i < path_count; ++i) {
        offers[i].planned = *out;
        // The whole head is copied into the spec and checksummed: the bytes past the path's record
        // are zero, so that a plan depends on its arguments alone.
        std::memset(offers[i].head, 0, sizeof offers[i].head);
        offers[i].cost = 0;
        offers[i].competes = true;
        offered[i] = path_table[i]->offer(ctx, &offers[i]);
    }
    const int chosen = choose(offers, offered, ctx);
    *out = offers[chosen].planned;
    std::memcpy(detail, offers[chosen].head, detail_head_bytes);
    out->detail_bytes =
        path_table[chosen]->complete ? path_table[chosen]->complete(ctx, out, detail) : detail_head_bytes;
    if (const int32_t limit = switches_in_force().strip_limit; limit > 0)
        out->strip_width = std::min(out->strip_width, limit);
}

}  // namespace zrengine
