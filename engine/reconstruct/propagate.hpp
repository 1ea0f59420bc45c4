// SPDX-License-Identifier: BSD-3-Clause
// Reconstruction's propagation (reconstruct.cpp): the queue's entries taken highest first, each raising
// the neighbours that read its position. Internal linkage: only reconstruct.cpp includes it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../reconstruct.hpp"
#include "queue.hpp"

namespace zrengine {
namespace {

// A position's flags: its propagation entry queued, its seed's entry queued, raised since it was seeded.
constexpr uint8_t raise_queued = 1, seed_queued = 2, raised_since_seed = 4;

// Raises j (under i) from the queue's entries until the queue is empty; the neighbours of p that read
// it are p - offset[o] for the count offsets. A position raised while its seed's entry waits is queued
// again by its propagation entry, and the seed's entry is then skipped: taken by its old value it
// would come after its level. progress is called every 2^16 steps with (total, total); false when it
// asked to stop.
template <class K, class I>
bool propagate(K *j, const K *i, uint8_t *queued, const int64_t *offset, int64_t count, level_queue<K, I> *queue,
               reconstruct_progress progress, int64_t total, void *user) {
    int64_t steps = 0;
    for (int64_t e; (e = queue->pop(j)) >= 0;) {
        const int64_t p = e >> 1;
        const uint8_t flags = queued[p];
        if (e & 1) {
            queued[p] = uint8_t(flags & ~(seed_queued | raised_since_seed));
            if (flags & raised_since_seed) continue;
        } else {
            queued[p] = uint8_t(flags & ~raise_queued);
        }
        const K v = j[p];
        for (int64_t o = 0; o < count; ++o) {
            const int64_t q = p - offset[o];
            const K before = j[q], raised = std::max(before, std::min(v, i[q]));
            if (raised != before) {
                j[q] = raised;
                const uint8_t at = queued[q];
                queued[q] = uint8_t(at | raise_queued | (at & seed_queued ? raised_since_seed : 0));
                if (!(at & raise_queued)) queue->push(2 * q, raised);
            }
        }
        if (progress && ++steps % (int64_t(1) << 16) == 0 && progress(total, total, user)) return false;
    }
    return true;
}

}  // namespace
}  // namespace zrengine
