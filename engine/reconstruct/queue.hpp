// SPDX-License-Identifier: BSD-3-Clause
// Reconstruction's propagation queue (reconstruct.cpp): entries taken highest key first, so that a
// position raised by the propagation holds its final value and is taken once. Internal linkage: only
// reconstruct.cpp includes it.
//
// A radix heap over the keys' bits: an entry's distance is its position's key complemented (the
// highest key the least distance), and an entry lies in bucket 0 when its distance is at most that
// of the level last taken, else in the bucket of the highest bit in which the two differ. Levels
// taken never fall back (a position takes its value from one taken before it, at most that high),
// so every bucket above 0 holds distances past the level last taken. When bucket 0 is empty the
// lowest other bucket is split: its least distance becomes the level, and its entries fall to lower
// buckets, each at most once per bit. Distances are read from the keys when a bucket is split: an
// entry whose position was raised past the level is taken at once (the caller skips a seed's entry
// raised since it was queued).
//
// Entries are 2 p + e: each position has two, one for the seeds and one for the propagation, each
// queued at most once at a time (the caller's flags), so at most 2 n are queued. A bucket is a stack
// of chunks of chunk_size entries, only its top chunk partly filled, pushed and taken at its top:
// entries are read and written in runs, not one link per entry scattered over the array. Chunks come
// from one pool, an emptied chunk going back to it; the pool of chunks_for(n) chunks holds every
// bucket's partial chunk besides 2 n entries.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zrengine {
namespace {

constexpr int64_t chunk_size = 256;

// The chunks of the pool for n positions and keys of key_bytes: 2 n entries and a partial chunk
// per bucket.
inline int64_t chunks_for(int64_t n, int32_t key_bytes) { return (2 * n + chunk_size - 1) / chunk_size + 8 * key_bytes + 1; }

template <class K, class I>
class level_queue {
    using U = std::make_unsigned_t<K>;
    static constexpr int bits = 8 * int(sizeof(K));
    static constexpr I none = I(~I(0));  // no chunk

public:
    // entries: chunk_size per chunk; links: one per chunk, the chunk below it in its bucket or the
    // next free one.
    level_queue(I *entries, I *links, int64_t chunks) : entry_(entries), link_(links) {
        for (int64_t c = 0; c < chunks; ++c) link_[c] = c + 1 < chunks ? I(c + 1) : none;
        free_ = chunks > 0 ? I(0) : none;
        for (int b = 0; b <= bits; ++b) top_[b] = none, fill_[b] = chunk_size;
    }

    // Queues entry e of a position whose key is key.
    void push(int64_t e, K key) { put(bucket_of(distance(key)), I(e)); }

    // The next entry to take, or -1 when the queue is empty; keys are the positions' current values.
    int64_t pop(const K *keys) {
        if (top_[0] == none && !split(keys)) return -1;
        return int64_t(take(0));
    }

private:
    static U distance(K key) {
        constexpr U sign = U(U(1) << (bits - 1));
        return U(~(std::is_signed_v<K> ? U(U(key) ^ sign) : U(key)));
    }

    int bucket_of(U d) const {
        return d <= level_ ? 0 : 64 - __builtin_clzll(static_cast<unsigned long long>(d ^ level_));
    }

    void put(int b, I e) {
        if (fill_[b] == chunk_size) {  // a chunk from the pool on top
            const I c = free_;
            free_ = link_[c];
            link_[c] = top_[b];
            top_[b] = c;
            fill_[b] = 0;
        }
        entry_[int64_t(top_[b]) * chunk_size + fill_[b]++] = e;
    }

    I take(int b) {
        const I c = top_[b];
        const I e = entry_[int64_t(c) * chunk_size + --fill_[b]];
        if (fill_[b] == 0) {  // the emptied chunk back to the pool; the one below is full
            top_[b] = link_[c];
            link_[c] = free_;
            free_ = c;
            fill_[b] = chunk_size;
        }
        return e;
    }

    // Empties the lowest bucket above 0 into lower ones about its least distance past the level;
    // false when every bucket is empty. Entries raised to the level or past it fall to bucket 0
    // whatever the level; the rest leave bucket b.
    bool split(const K *keys) {
        int b = 1;
        while (b <= bits && top_[b] == none) ++b;
        if (b > bits) return false;
        bool past = false;
        U least = U(~U(0));
        for (I c = top_[b], n = I(fill_[b]); c != none; c = link_[c], n = I(chunk_size)) {
            const I *run = entry_ + int64_t(c) * chunk_size;
            for (I k = 0; k < n; ++k) {
                const U d = distance(keys[run[k] >> 1]);
                if (d > level_ && d <= least) least = d, past = true;
            }
        }
        if (past) level_ = least;
        while (top_[b] != none) {
            const I e = take(b);
            put(bucket_of(distance(keys[e >> 1])), e);
        }
        return true;
    }

    I *entry_, *link_;
    I free_;
    I top_[bits + 1];
    int64_t fill_[bits + 1];  // entries in each bucket's top chunk; chunk_size for an empty bucket
    U level_ = 0;             // the distance of the level last taken
};

}  // namespace
}  // namespace zrengine
