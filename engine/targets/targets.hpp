// SPDX-License-Identifier: BSD-3-Clause
// What every CPU target provides: its kernels, one entry per element type and operation, and the
// passes the faces run on results; and the choice of the target that runs them.
#pragma once

#include <cstdint>

#include "../plan.hpp"

namespace zrengine {

// One validated operation: the plan and its detail (still in the caller's spec memory),
// the images with their line steps in bytes, and the caller's work buffer.
struct operation_args {
    const plan *planned;
    const unsigned char *detail;
    const void *src;
    int64_t src_step;
    void *dst;
    int64_t dst_step;
    extents roi;
    int32_t first_row;  // the output rows computed: a band of the image
    int32_t end_row;
    const void *border_value;
    uint8_t *work;
};

using kernel_entry = void (*)(const operation_args &);

// One combination of a composite: `rows` rows of `width` elements of dst combined in place with
// those of other, line steps in bytes.
struct combine_args {
    void *dst;
    int64_t dst_step;
    const void *other;
    int64_t other_step;
    int64_t width;
    int32_t rows;
    combine_order order;
    bool saturate;  // integers: saturate, else wrap
};

using combine_entry = void (*)(const combine_args &);

// The elementwise operation of `count` elements of a and b into out, and the same chained on to c
// in one pass (extremes.hpp).
using extremes_entry = void (*)(const void *a, const void *b, void *out, int64_t count);
using chain_entry = void (*)(const void *a, const void *b, void *ab, const void *c, void *abc, int64_t count);

// Reconstruction's chain along a row of keys (passes/clamp_chain.hpp), from *carry before the row.
using clamp_chain_entry = void (*)(const void *low, const void *high, void *out, int64_t count, const void *carry);

struct target_kernels {
    const char *name;
    kernel_entry run[element_type_count][2];  // [type_index][operation]
    void (*restore_infinities)(float *values, uint64_t count);
    combine_entry combine[element_type_count];  // [type_index]
    extremes_entry extremes[element_type_count][2][2];  // [type_index][operation][nan_policy]
    chain_entry chains[element_type_count][2][2];       // [type_index][operation][nan_policy]
    // On the keys of 1, 2, 4 and 8 bytes (uint8, uint16, int32, int64 lanes) [log2 bytes][backward].
    clamp_chain_entry clamp_chains[4][2];
};

const target_kernels &scalar_kernels();
#if ZRENGINE_HAVE_X86
const target_kernels &sse2_kernels();
const target_kernels &avx2_kernels();
#endif

// The targets this CPU runs, widest first; the first is the best.
ZRENGINE_API int usable_targets(const target_kernels **out, int capacity);

// The best target this CPU runs, or the one the test switches name when the CPU runs it.
const target_kernels &active_kernels();

}  // namespace zrengine
