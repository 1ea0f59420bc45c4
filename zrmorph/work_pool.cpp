// SPDX-License-Identifier: BSD-3-Clause
// Aligned buffers, and the work buffers that runs keep for the runs after them: a plan's own,
// and a few slots for the process that any call may take from without a lock (so that a child
// forked while another thread holds one still finds them usable).
#include "work_pool.hpp"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace zrmorph {

buffer allocate(int64_t bytes) {
    if (bytes < 0 || uint64_t(bytes) > std::numeric_limits<size_t>::max() - 64) return nullptr;
    const size_t rounded = (size_t(bytes) + 63) / 64 * 64;
    return buffer(static_cast<uint8_t *>(std::aligned_alloc(64, rounded == 0 ? 64 : rounded)));
}

namespace {

// A work buffer's size is kept in the 64 bytes before it.
constexpr int64_t header = 64;

int64_t size_of(const uint8_t *b) {
    int64_t bytes;
    std::memcpy(&bytes, b - header, sizeof bytes);
    return bytes;
}

work_buffer new_work(int64_t bytes) {
    // Sizes rounded up to 64 KiB, so that plans of nearly the same layout share buffers.
    constexpr int64_t grain = 64 << 10;
    if (bytes < 0 || bytes > std::numeric_limits<int64_t>::max() - header - grain) return nullptr;
    const int64_t rounded = (std::max<int64_t>(bytes, 1) + grain - 1) / grain * grain;
    buffer raw = allocate(header + rounded);
    if (!raw) return nullptr;
    std::memcpy(raw.get(), &rounded, sizeof rounded);
    return work_buffer(raw.release() + header);
}

// The process's slots: at most 16 buffers of at most 8 MiB each, and about 64 MiB in all, stay
// after the calls that used them. 8 MiB holds the work of any mask whose strips the planner's
// 4 MiB budget sizes (engine/planner/layout.cpp), with its runs and detail; 16 serve a thread per
// core of a one-shot call. The total is kept as the slots change hands, so races may pass it by a
// buffer or so, never more.
constexpr int slot_count = 16;
constexpr int64_t slot_bytes_max = int64_t(8) << 20;
constexpr int64_t kept_bytes_max = int64_t(64) << 20;
std::atomic<uint8_t *> slots[slot_count];
std::atomic<int64_t> kept_bytes{0};

// Takes slot's buffer, if any, out of the slots' total.
work_buffer take_slot(std::atomic<uint8_t *> &slot) {
    work_buffer b(slot.exchange(nullptr, std::memory_order_acquire));
    if (b) kept_bytes.fetch_sub(size_of(b.get()), std::memory_order_relaxed);
    return b;
}

// Puts b into slot if it is empty and the total allows: true when it did (b is then released).
bool put_slot(std::atomic<uint8_t *> &slot, work_buffer &b) {
    const int64_t bytes = size_of(b.get());
    if (kept_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > kept_bytes_max) {
        kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }
    uint8_t *none = nullptr;
    if (slot.compare_exchange_strong(none, b.get(), std::memory_order_release)) {
        b.release();
        return true;
    }
    kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

work_buffer from_slots(int64_t bytes) {
    for (std::atomic<uint8_t *> &slot : slots) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        work_buffer b = take_slot(slot);
        if (!b) continue;
        if (size_of(b.get()) >= bytes) return b;
        put_slot(slot, b);  // too small for this call: back for another, or freed
    }
    return nullptr;
}

// Into an empty slot, else in place of a smaller buffer: the freed buffers of calls with small
// masks must not keep those of larger ones out for good. A slot's buffer is taken before its size
// is read (another call may take and free it meanwhile), and put back when it is not smaller or
// the total has no room for b.
void to_slots(work_buffer b) {
    if (!b || size_of(b.get()) > slot_bytes_max) return;
    for (std::atomic<uint8_t *> &slot : slots)
        if (slot.load(std::memory_order_relaxed) == nullptr && put_slot(slot, b)) return;
    const int64_t bytes = size_of(b.get());
    for (std::atomic<uint8_t *> &slot : slots) {
        work_buffer held = take_slot(slot);
        if (!held) continue;
        const bool smaller = size_of(held.get()) < bytes;
        if (smaller && put_slot(slot, b)) return;  // held is freed
        // held goes back, or is freed with b when another call filled the slot meanwhile.
        put_slot(slot, held);
        if (smaller) return;
    }
}

}  // namespace

void work_deleter::operator()(uint8_t *p) const { std::free(p - header); }

work_pool::~work_pool() {
    for (size_t i = 0; i < count_; ++i) to_slots(work_buffer(kept_[i]));
}

bool work_pool::reserve(size_t count) {
    kept_.reset(new (std::nothrow) uint8_t *[count]);
    room_ = kept_ ? count : 0;
    count_ = 0;
    return kept_ != nullptr;
}

work_buffer work_pool::take(int64_t bytes) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = count_; i-- > 0;) {
            if (size_of(kept_[i]) < bytes) continue;
            work_buffer b(kept_[i]);
            kept_[i] = kept_[--count_];
            return b;
        }
    }
    if (work_buffer b = from_slots(bytes)) return b;
    return new_work(bytes);
}

void work_pool::give(work_buffer b) {
    if (!b) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (count_ < room_) {
            kept_[count_++] = b.release();
            return;
        }
    }
    to_slots(std::move(b));
}

}  // namespace zrmorph
