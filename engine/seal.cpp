// SPDX-License-Identifier: BSD-3-Clause
// Sealing a plan: checksums over the record and its detail, so that an operation refuses a
// spec that Init did not prepare, or that was altered since, before reading it; the same
// checksum seals the N-D plans (volume/).
#include <cstring>

#include "plan.hpp"

namespace zrengine {

namespace {

constexpr uint64_t plan_magic = 0x7a72697070706c6eull;

uint64_t fnv1a(const unsigned char *bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

}  // namespace

// Hashed a word at a time: an operation hashes the detail on every call.
uint64_t bytes_checksum(const unsigned char *bytes, int64_t count) {
    const size_t length = size_t(count);
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    return fnv1a(bytes + i, length - i, hash);
}

// Every call of an operation checks its record: hashed a word at a time, like the detail.
static uint64_t plan_checksum(const plan &p) {
    plan copy = p;
    copy.checksum = 0;
    unsigned char bytes[sizeof(plan)];
    std::memcpy(bytes, &copy, sizeof bytes);
    return bytes_checksum(bytes, int64_t(sizeof bytes));
}

void seal_plan(plan *p, const unsigned char *detail) {
    p->magic = plan_magic;
    p->detail_checksum = bytes_checksum(detail, p->detail_bytes);
    p->checksum = plan_checksum(*p);
}

bool plan_is_sealed(const plan &p, const unsigned char *detail, element_type element) {
    // The record first: only then are its detail's length and capacity to be trusted.
    if (p.magic != plan_magic || p.element != element || p.checksum != plan_checksum(p)) return false;
    return p.detail_bytes >= 0 && p.detail_bytes <= p.geometry.detail_capacity &&
           p.detail_checksum == bytes_checksum(detail, p.detail_bytes);
}

}  // namespace zrengine
