// SPDX-License-Identifier: BSD-3-Clause
// Test switches: ways for tests and benchmarks to force a CPU target, a path or a strip width.
// Results never depend on them; they only choose which exact code computes them. They exist only
// in the engine's test build (zrmorph_engine_test, compiled with
// ZRENGINE_TEST_SWITCHES__NOT_FOR_SHIPPING): the shipped library has none in force and reads no
// environment variable.
#pragma once

#include <cstdint>

#include "plan.hpp"

namespace zrengine {

struct test_switches {
    const char *target;  // target name, or null for the best the CPU runs
    bool path_forced;
    path forced;         // taken by Init wherever it serves the mask (else the runs path)
    int32_t strip_limit; // strips of at most this many columns (0: none)
};

#ifdef ZRENGINE_TEST_SWITCHES__NOT_FOR_SHIPPING

// The switches in force: those set in this process by set_test_switches, else the environment's
// ZRENGINE_FORCE_TARGET (scalar, sse2, avx2), ZRENGINE_FORCE_PATH (a path's name) and
// ZRENGINE_FORCE_STRIP (a positive number of columns), read once per process; an empty variable counts as unset. A value of any
// other kind aborts the process with a message naming the variable, the value and the values
// accepted, so that a test never runs what it did not ask for.
ZRENGINE_API test_switches switches_in_force();

// In-process switches for tests and benchmarks that link the engine; null restores the
// environment's. Not for concurrent use with running calls.
ZRENGINE_API void set_test_switches(const test_switches *switches);

#else

// The shipped engine: the CPU's best target, the planner's choice of path, its strips.
inline test_switches switches_in_force() { return test_switches{nullptr, false, path::runs, 0}; }

#endif

}  // namespace zrengine
