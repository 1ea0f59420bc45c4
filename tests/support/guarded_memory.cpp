// SPDX-License-Identifier: BSD-3-Clause
// Guard-page buffers: mmap a block, make its first and last pages inaccessible, and hand out a region
// that touches one of them.
#include "guarded_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zrtest {

namespace {

size_t page_bytes() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

[[noreturn]] void fail(const char *what) {
    std::perror(what);
    std::abort();
}

}  // namespace

guarded_bytes::guarded_bytes(size_t bytes, flush side) : bytes_(bytes) {
    const size_t page = page_bytes();
    const size_t inner_pages = (bytes + page - 1) / page;
    block_bytes_ = (inner_pages + 2) * page;
    void *block = mmap(nullptr, block_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) fail("mmap");
    block_ = static_cast<uint8_t *>(block);
    uint8_t *last_guard = block_ + (inner_pages + 1) * page;
    if (mprotect(block_, page, PROT_NONE) != 0 || mprotect(last_guard, page, PROT_NONE) != 0) fail("mprotect");
    data_ = side == flush::end ? last_guard - bytes : block_ + page;
    if (bytes == 0) data_ = last_guard;
}

guarded_bytes::~guarded_bytes() { munmap(block_, block_bytes_); }

uint8_t *inaccessible_page() {
    static guarded_bytes nothing(0);
    return nothing.data();
}

}  // namespace zrtest
