// SPDX-License-Identifier: BSD-3-Clause
// Buffers placed flush against inaccessible guard pages, so that any access past either end faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrtest {

// Which end of the buffer touches its guard page. The other end is also guarded, but with up to a
// page of accessible slack in between.
enum class flush { end, start };

// A read-write region of exactly `bytes` bytes inside an mmap'd block whose first and last pages are
// PROT_NONE. With 0 bytes, data() points at a guard page, so any access at all faults.
class guarded_bytes {
public:
    explicit guarded_bytes(size_t bytes, flush side = flush::end);
    ~guarded_bytes();
    guarded_bytes(const guarded_bytes &) = delete;
    guarded_bytes &operator=(const guarded_bytes &) = delete;

    uint8_t *data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    uint8_t *block_ = nullptr;
    size_t block_bytes_ = 0;
    uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
};

// Typed view of guarded_bytes; element alignment holds because pages are aligned and the region is a
// whole number of elements.
template <class T>
class guarded_array {
public:
    explicit guarded_array(size_t count, flush side = flush::end) : bytes_(count * sizeof(T), side), count_(count) {}
    T *data() const { return reinterpret_cast<T *>(bytes_.data()); }
    size_t size() const { return count_; }
    T &operator[](size_t i) const { return data()[i]; }

private:
    guarded_bytes bytes_;
    size_t count_;
};

// One page that can be neither read nor written, for arguments that must not be touched at all.
uint8_t *inaccessible_page();

}  // namespace zrtest
