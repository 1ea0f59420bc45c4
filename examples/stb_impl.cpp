// SPDX-License-Identifier: BSD-3-Clause
// The one translation unit that compiles the stb image reader and writer, the reader with capped allocations.
#include <cstdlib>

#include "stb_allocation.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_MALLOC(size) demo::stb_malloc(size)
#define STBI_REALLOC(block, size) demo::stb_realloc(block, size)
#define STBI_FREE(block) std::free(block)
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace demo {
namespace {

size_t cap_bytes = 0;  // 0: no cap
bool cap_exceeded = false;

bool refused(size_t size) {
    if (cap_bytes == 0 || size <= cap_bytes) return false;
    cap_exceeded = true;
    return true;
}

}  // namespace

void *stb_malloc(size_t size) { return refused(size) ? nullptr : std::malloc(size); }
void *stb_realloc(void *block, size_t size) { return refused(size) ? nullptr : std::realloc(block, size); }

stb_allocation_cap::stb_allocation_cap(size_t bytes) {
    cap_bytes = bytes;
    cap_exceeded = false;
}
stb_allocation_cap::~stb_allocation_cap() { cap_bytes = 0; }
bool stb_allocation_cap::exceeded() const { return cap_exceeded; }

}  // namespace demo
