// SPDX-License-Identifier: BSD-3-Clause
// Test switches: ways for tests and benchmarks to force a CPU target, a path or a strip
// width. Results never depend on them; they only choose which exact code computes them.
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

// The switches in force: those set in this process by set_test_switches, else the environment's
// ZRIPP_TARGET, ZRIPP_PATH and ZRIPP_STRIP, read once per process. Unknown or malformed values
// are ignored.
ZRENGINE_API test_switches switches_in_force();

// In-process switches for tests and benchmarks that link the engine; null restores the
// environment's. Not for concurrent use with running calls.
ZRENGINE_API void set_test_switches(const test_switches *switches);

}  // namespace zrengine
