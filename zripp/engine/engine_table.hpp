// SPDX-License-Identifier: BSD-3-Clause
// What every per-CPU engine provides: one entry per element type and operation, and the choice
// of the engine that runs the operations.
#pragma once

#include <cstdint>

#include "plan.hpp"

namespace zripp {

// One validated operation: the plan and its detail (still in the caller's spec memory),
// the images with their line steps in bytes, and the caller's work buffer.
struct operation_args {
    const plan *planned;
    const unsigned char *detail;
    const void *src;
    int64_t src_step;
    void *dst;
    int64_t dst_step;
    zripp_size roi;
    int32_t first_row;  // the output rows computed: a band of the image
    int32_t end_row;
    const void *border_value;
    uint8_t *work;
};

using engine_entry = void (*)(const operation_args &);

struct engine {
    const char *name;
    engine_entry run[element_type_count][2];  // [type_index][operation]
};

const engine &scalar_engine();
#if ZRIPP_HAVE_X86
const engine &sse2_engine();
const engine &avx2_engine();
#endif

// The engines this CPU runs, widest first; the first is the best.
int usable_engines(const engine **out, int capacity);

// The best engine this CPU runs, or the one the test switches name when the CPU runs it.
const engine &active_engine();

}  // namespace zripp
