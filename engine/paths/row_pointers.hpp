// SPDX-License-Identifier: BSD-3-Clause
// Copies of the few row pointers a kernel reads each output row through (taps, window rows), made
// into locals pointer by pointer. Internal linkage, like all the kernels' code.
#pragma once

namespace zrengine {
namespace {

// out[k] = in[k] for k < n, one pointer at a time. The caller stored the pointers one at a time
// just before: a copy the compiler widened to vectors would read two at once and wait every row
// for both stores to reach the cache (a fifth of the time of a uint8 cross on 256 x 256).
template <class P>
void copy_pointers(P *const *in, int n, P **out) {
    for (int k = 0; k < n; ++k) {
        P *p = in[k];
        asm("" : "+r"(p));  // held in a register as it is: the loop stays one pointer a step
        out[k] = p;
    }
}

}  // namespace
}  // namespace zrengine
