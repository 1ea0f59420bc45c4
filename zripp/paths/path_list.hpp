// SPDX-License-Identifier: BSD-3-Clause
// The engine's paths, listed once: the path enum, the planner's table of offers, the engine's
// kernels and the test switches follow from this list, in its order (the runs path, which
// serves every mask, first). A path named p has its kernel p_path in paths/p.hpp and its offer
// p_entry in paths/p_plan.cpp.
#pragma once

#define ZRIPP_PATHS(X) X(runs) X(separable) X(line) X(columns) X(direct)
