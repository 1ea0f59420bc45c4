// SPDX-License-Identifier: BSD-3-Clause
// The runs path's stacking of runs that repeat over a stack of mask rows.
#pragma once

#include "planner.hpp"

namespace zrengine {

// The tables doubled down the rows: of which level, how many times (0: none), and the runs
// path's cost per output pixel with them, of its reads and the stacked tables to build.
struct stacking {
    int32_t level;
    int32_t depth;
    double cost;
};

// The cheapest stacking for tables built up to max_level and up to `allowance` doublings down the
// rows, every level tried; reads Init's scratch, leaves ctx.runs as they are.
stacking plan_stacking(const planning &ctx, int32_t max_level, int32_t allowance);

// Stacks the runs as `chosen` (from plan_stacking with the same levels) says: ctx.runs then holds
// the stacked runs and the rest.
void stack_runs(planning &ctx, int32_t max_level, int32_t allowance, const stacking &chosen);

}  // namespace zrengine
