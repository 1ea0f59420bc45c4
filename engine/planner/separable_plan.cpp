// SPDX-License-Identifier: BSD-3-Clause
// The separable path's offer and plan: a stack of identical mask rows, its row's runs as taps
// over one padded row, then a window over the stack's rows.
#include <algorithm>

#include "planner.hpp"

namespace zrengine {

namespace {

// Up to this many stack rows the window is the plain operation over them; beyond, van Herk /
// Gil-Werman, which needs two blocks of stack rows.
constexpr int32_t direct_window_rows = 8;

int64_t slots_for(const row_stack &stack) {
    return stack.rows <= direct_window_rows ? stack.rows + 3 : 2 * int64_t(stack.rows) + 3;
}

bool offer_separable(const planning &ctx, path_offer *offer) {
    const row_stack &stack = ctx.stack;
    if (!stack.is_stack || slots_for(stack) > ctx.geometry.slot_count) return false;
    separable_detail d{};
    d.stack_first_row = stack.first_row;
    d.stack_rows = stack.rows;
    d.vertical_direct = stack.rows <= direct_window_rows;
    // The stack row's levels are built in place, so every run reads the top level.
    int32_t shortest = ctx.runs.longest;
    for (int32_t i = 0; i < stack.per_row; ++i) shortest = std::min(shortest, ctx.runs.at(i).length);
    d.max_level = cheapest_level(ctx, stack.per_row, floor_log2(shortest), &offer->cost);
    offer->cost += d.vertical_direct ? stack.rows - 1 : 3;
    offer->planned.kind = path::separable;
    fit_strip(&offer->planned, slots_for(stack));
    store_head(offer->head, d);
    return true;
}

int32_t complete_separable(planning &ctx, plan *, unsigned char *detail) {
    separable_detail d = load_head<separable_detail>(detail);
    auto *taps = reinterpret_cast<int64_t *>(detail + detail_head_bytes);
    const int32_t tile = 1 << d.max_level;
    int32_t count = 0;
    for (int32_t i = 0; i < ctx.stack.per_row; ++i) {
        const run r = ctx.runs.at(i);
        for (int32_t covered = tile; covered < r.length; covered += tile) taps[count++] = r.col + covered - tile;
        taps[count++] = r.col + r.length - tile;
    }
    d.tap_count = count;
    store_head(detail, d);
    return detail_head_bytes + count * int32_t(sizeof(int64_t));
}

}  // namespace

const path_entry separable_entry{path::separable, "separable", weighed::by_tables, offer_separable, complete_separable};

}  // namespace zrengine
