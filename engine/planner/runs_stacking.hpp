// SPDX-License-Identifier: BSD-3-Clause
// The runs path's stacking of runs that repeat over a stack of mask rows.
#pragma once

#include "planner.hpp"

namespace zrengine {

// The tables doubled down the rows: of which level, how many times (0: none), and the runs
// path's cost per output pixel with them, of its reads and the tables to build.
struct stacking {
    int32_t level;
    int32_t depth;
    double cost;
};

// The doubling level and the stacking chosen together, the cheapest in the tables model.
struct levels_choice {
    int32_t max_level;
    stacking stack;
};

// Of doubling levels first .. cap, the cheapest without stacking; with stacking, those within one
// of it, each with the stacked levels down to two below (a level that lets a disk's middle rows
// stack may beat one with fewer reads across), for a ring of ring_rows rows of tables. Uses
// Init's scratch, leaves ctx.runs as they are.
levels_choice choose_levels(const planning &ctx, int32_t first, int32_t cap, int64_t ring_rows);

// The doublings down the rows that fit the promised slots beside tables up to max_level.
int32_t allowance_for(const planning &ctx, int32_t max_level, int64_t ring_rows);

// Stacks the runs as `chosen` (from choose_levels with the same levels) says: ctx.runs then holds
// the stacked runs and the rest.
void stack_runs(planning &ctx, int32_t max_level, int32_t allowance, const stacking &chosen);

}  // namespace zrengine
