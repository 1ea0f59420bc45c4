// SPDX-License-Identifier: BSD-3-Clause
// Aligned buffers, and the work buffers that runs keep for the runs after them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zrmorph {

// Memory from std::aligned_alloc, 64-byte aligned, freed with std::free.
struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using buffer = std::unique_ptr<uint8_t, free_deleter>;
// Null when memory is short (or bytes is beyond size_t).
buffer allocate(int64_t bytes);

// A work buffer knows its size, so that one freed by one plan can serve another.
struct work_deleter {
    void operator()(uint8_t *p) const;
};
using work_buffer = std::unique_ptr<uint8_t, work_deleter>;

// Work buffers kept between runs. A fresh buffer costs the thread that first writes it its page
// faults and cold caches, a large share of a band's time on a large image and all of a small
// image's gain from threads. A plan keeps up to the count reserved; beyond that, and when a plan
// is destroyed, the process keeps a few small ones for any later call (the one-shot call's
// worker threads among them). Any number of runs at once may take and give.
class work_pool {
public:
    work_pool() = default;
    work_pool(const work_pool &) = delete;
    work_pool &operator=(const work_pool &) = delete;
    ~work_pool();

    // Room for `count` buffers; false when memory is short.
    bool reserve(size_t count);
    // A buffer of at least `bytes`, 64-byte aligned: a kept one, else a new one; null when
    // memory is short.
    work_buffer take(int64_t bytes);
    // Keeps b for later runs when there is room, else frees it.
    void give(work_buffer b);

private:
    std::mutex lock_;
    std::unique_ptr<uint8_t *[]> kept_;
    size_t room_ = 0, count_ = 0;
};

}  // namespace zrmorph
