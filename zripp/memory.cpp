// SPDX-License-Identifier: BSD-3-Clause
// The platform library's allocator: 64-byte aligned blocks, so that every row a caller or the
// engine touches can start on a cache line.
#include <cstdlib>

#include "zripp.h"

extern "C" {

uint8_t *ippsMalloc_8u(int len) {
    if (len <= 0) return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (size_t(len) + 63) & ~size_t(63);
    return static_cast<uint8_t *>(std::aligned_alloc(64, rounded));
}

void ippsFree(void *ptr) { std::free(ptr); }

}  // extern "C"
