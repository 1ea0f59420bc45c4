// What every per-CPU engine provides, and the choice of the engine that runs the operations.
#pragma once

#include <cstdint>

#include "../plan.hpp"

namespace zripp {

// One validated operation: the plan and its runs (still in the caller's specification memory),
// the images with their line steps in bytes, and the caller's work buffer.
struct operation_args {
    const plan *header;
    const unsigned char *runs;
    const void *src;
    int64_t src_step;
    void *dst;
    int64_t dst_step;
    zripp_size roi;
    const void *border_value;
    uint8_t *work;
};

using engine_entry = void (*)(const operation_args &);

struct engine {
    const char *name;
    engine_entry run[4][2];  // [element_type - 1][0 erode, 1 dilate]
};

const engine &scalar_engine();
#if ZRIPP_HAVE_X86
const engine &sse2_engine();
const engine &avx2_engine();
#endif

// The best engine this CPU runs, or the one ZRIPP_TARGET names (scalar, sse2, avx2) when the CPU
// runs it; decided once per process.
const engine &active_engine();

}  // namespace zripp
