// SPDX-License-Identifier: BSD-3-Clause
// The runs path's stacking of runs that repeat over a stack of mask rows.
#pragma once

#include "planner.hpp"

namespace zrengine {

// Stacks runs where the reads saved outweigh the extra tables, for one level and up to
// `allowance` doublings down the rows; updates ctx.runs and reports the stacked level and depth.
void stack_runs(planning &ctx, int32_t max_level, int32_t allowance, int32_t *stack_level, int32_t *stack_depth);

}  // namespace zrengine
