// SPDX-License-Identifier: BSD-3-Clause
// Running the passes of one operation on an image over bands of output rows (parts.hpp).
#pragma once

#include <cstdint>

#include "plan.hpp"

namespace zrmorph {

struct pass {
    zrengine::operation op;
    const uint8_t *src;
    int64_t src_step;
    uint8_t *dst;
    int64_t dst_step;
    // After a band is computed its rows may be combined with another image's rows of the same
    // extents (none when other is null): dst = dst - other (gradient, black top-hat) or
    // dst = other - dst (white top-hat), by the engine.
    const uint8_t *other = nullptr;
    int64_t other_step = 0;
    zrengine::combine_order order = zrengine::combine_order::dst_minus_other;
};

// Runs the passes (at most two) one after the other, each over every band, and reports progress; every
// buffer is allocated before the first pass writes.
zrm_status run_passes(const zrm_plan &p, const pass *passes, int count);

}  // namespace zrmorph
