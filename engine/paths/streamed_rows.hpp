// SPDX-License-Identifier: BSD-3-Clause
// Output rows stored past the caches, for the small-mask paths on images larger than the caches:
// their results are not read again before they leave the caches, and a streamed line is written
// without being read first, a third of the memory traffic of a pass at the speed of memory.
// Internal linkage, like all the kernels' code.
#pragma once

#include <cstdint>

#include "row_kernels.hpp"

namespace zrengine {
namespace {

// Sources larger than this stream their results: below it the result may still find room in the
// last-level cache for the caller that reads it next (real32 square 3 on 2048 x 2048, 16 MiB,
// took 1.07 times as long streamed; 8192 x 8192 uint16 disk 2 and real32 disks 2 and squares 5
// took 0.88 to 0.93 times as long).
constexpr int64_t stream_image_bytes = int64_t(32) << 20;

// One output row from value(x) as K::store_row stores it, its vector-aligned middle streamed; the
// ends, stored as usual, overlap it with equal values. Rows too short for an aligned vector
// between two ends are stored as usual. A run that streams ends with K's target store_fence.
template <class K, class E, class Value>
void stream_row(E *out, int w, Value value) {
    constexpr int N = K::N;
    constexpr int vector_bytes = N * int(sizeof(typename K::L));
    const int head = int((vector_bytes - reinterpret_cast<uintptr_t>(out) % vector_bytes) % vector_bytes);
    const int lead = head / int(sizeof(E));
    if (N == 1 || head % int(sizeof(E)) != 0 || w < lead + 2 * N) return K::store_row(out, w, value);
    if (lead > 0) K::store_out(out, value(0), N);
    int x = lead;
    for (; x + N <= w; x += N) {
        K::V::stream(reinterpret_cast<typename K::L *>(out + x), K::element_bits(value(x)));
    }
    if (x < w) K::store_out(out + w - N, value(w - N), N);
}

}  // namespace
}  // namespace zrengine
