// SPDX-License-Identifier: BSD-3-Clause
// A cap on each block the stb image decoder allocates, so that a small file cannot inflate to gigabytes.
#pragma once

#include <cstddef>

namespace demo {

// stb's allocation functions (see stb_impl.cpp): plain malloc and realloc while no cap is set.
void *stb_malloc(size_t size);
void *stb_realloc(void *block, size_t size);

// While it lives, stb's requests for blocks above `bytes` fail, so stb gives up ("outofmem"), and
// exceeded() says so. The demo decodes one file at a time on one thread, as the cap's one global needs.
class stb_allocation_cap {
public:
    explicit stb_allocation_cap(size_t bytes);
    ~stb_allocation_cap();
    stb_allocation_cap(const stb_allocation_cap &) = delete;
    stb_allocation_cap &operator=(const stb_allocation_cap &) = delete;
    bool exceeded() const;
};

}  // namespace demo
