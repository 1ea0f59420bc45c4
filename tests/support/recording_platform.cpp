// SPDX-License-Identifier: BSD-3-Clause
// The recording stand-in for the platform library: the 18 functions log their arguments and
// answer as configured; the allocator really allocates; the operations copy src to dst line by
// line (a 1 x 1 mask), so that what the caller does with dst afterwards can be seen.
#include "recording_platform.h"
#include "value_bits.hpp"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// One log entry. call.mask_bytes points into this entry's own mask_bytes vector, so the mask a
// test reads lives only as long as the entry itself.
struct logged_call {
    zrrec_call call;
    std::vector<uint8_t> mask_bytes;
};

struct recorder {
    std::mutex lock;
    // A deque, since emplace_back at its end leaves references to earlier entries valid. Pointers
    // returned by zrrec_call_at therefore survive later calls, which a vector's reallocation would
    // break.
    std::deque<logged_call> log;
    // Tags, not addresses, of the blocks handed out and not yet freed.
    std::unordered_set<uint64_t> outstanding;
    int foreign_frees = 0;
    int mallocs = 0;
    // The request to refuse, counted from 1; 0 refuses none, because mallocs is already at least 1
    // when the two are compared.
    int failing_malloc = 0;
    // These two defaults are repeated in zrrec_reset and must be changed together with it.
    int spec_size = 96;
    int buffer_size = 160;
    zripp_status status[zrrec_stage_count] = {};
};

// Built on first use, so it is ready even for a call made during static initialisation.
recorder &state() {
    static recorder instance;
    return instance;
}

// An address scrambled so that a leak checker scanning the log does not see a pointer.
constexpr uint64_t tag_key = 0xa5a5f00dc0ffee11ull;

// Starts a log entry for the caller to complete. The caller must hold r.lock, and keep it while
// filling in the returned reference.
logged_call &append(recorder &r, zrrec_stage stage, const char *suffix) {
    r.log.emplace_back();
    logged_call &entry = r.log.back();
    // Fields that a stage does not set read as zero. The zeroing also supplies the terminator for
    // the strncpy below, which copies at most one byte less than the array holds.
    std::memset(&entry.call, 0, sizeof entry.call);
    entry.call.stage = stage;
    std::strncpy(entry.call.suffix, suffix, sizeof entry.call.suffix - 1);
    return entry;
}

zripp_status get_size(const char *suffix, zripp_size roi, zripp_size mask_size, int *spec_size, int *buffer_size) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    zrrec_call &call = append(r, zrrec_get_size, suffix).call;
    call.roi = roi;
    call.mask_size = mask_size;
    // The incoming values are logged before they are overwritten, with -1 standing for a null
    // pointer.
    call.spec_size_before = spec_size ? *spec_size : -1;
    call.buffer_size_before = buffer_size ? *buffer_size : -1;
    const zripp_status status = r.status[zrrec_get_size];
    // The outputs are written only on success; with a failing status configured, the caller's
    // variables keep what they held.
    if (status == zripp_ok) {
        if (spec_size) *spec_size = r.spec_size;
        if (buffer_size) *buffer_size = r.buffer_size;
    }
    return status;
}

// Logs the arguments and copies the mask, so that a test can inspect it after the caller has
// released its own. Nothing is written to spec or buffer.
zripp_status init(const char *suffix, zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                  zripp_morph_spec *spec, uint8_t *buffer) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    logged_call &entry = append(r, zrrec_init, suffix);
    entry.call.roi = roi;
    entry.call.mask_size = mask_size;
    entry.call.mask = zrrec_tag(mask);
    entry.call.spec = zrrec_tag(spec);
    entry.call.buffer = zrrec_tag(buffer);
    if (mask != nullptr && mask_size.width > 0 && mask_size.height > 0)
        entry.mask_bytes.assign(mask, mask + size_t(mask_size.width) * size_t(mask_size.height));
    // Taken only after assign, which may move the vector's storage. For a null mask or an empty
    // size the length is 0 and the pointer must not be read.
    entry.call.mask_bytes = entry.mask_bytes.data();
    entry.call.mask_length = int(entry.mask_bytes.size());
    return r.status[zrrec_init];
}

template <class E>
zripp_status operation(zrrec_stage stage, const char *suffix, const E *src, int src_step, E *dst, int dst_step,
                       zripp_size roi, zripp_border_type border, E border_value, const zripp_morph_spec *spec,
                       uint8_t *buffer) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    zrrec_call &call = append(r, stage, suffix).call;
    call.src = zrrec_tag(src);
    call.dst = zrrec_tag(dst);
    call.src_step = src_step;
    call.dst_step = dst_step;
    call.roi = roi;
    call.border = border;
    call.border_bits = zrtest::value_bits(border_value);
    call.spec = zrrec_tag(spec);
    call.buffer = zrrec_tag(buffer);
    // The copy does not depend on the configured status: dst is filled even when the call then
    // reports a failure.
    if (src != nullptr && dst != nullptr && roi.width > 0 && roi.height > 0) {
        const auto *from = reinterpret_cast<const unsigned char *>(src);
        auto *to = reinterpret_cast<unsigned char *>(dst);
        for (int y = 0; y < roi.height; ++y)
            std::memcpy(to + int64_t(y) * dst_step, from + int64_t(y) * src_step, size_t(roi.width) * sizeof(E));
    }
    return r.status[stage];
}

}  // namespace

extern "C" {

// Equal pointers give equal tags, so tests can match a block with its later uses, and null stays
// 0. It takes no lock, so the functions above can call it while holding the mutex, which is not
// recursive.
uint64_t zrrec_tag(const void *ptr) { return ptr == nullptr ? 0 : uint64_t(reinterpret_cast<uintptr_t>(ptr)) ^ tag_key; }

// Restores the defaults and empties the log, which invalidates every pointer from zrrec_call_at.
// Outstanding blocks are forgotten, not freed, so callers should have released theirs first.
void zrrec_reset(void) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    r.log.clear();
    r.outstanding.clear();
    r.foreign_frees = 0;
    r.mallocs = 0;
    r.failing_malloc = 0;
    r.spec_size = 96;
    r.buffer_size = 160;
    for (zripp_status &s : r.status) s = zripp_ok;
}

int zrrec_call_count(void) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    return int(r.log.size());
}

// Returns null for an index out of range. The entry is read after the lock is released, so it must
// not be used across a zrrec_reset.
const zrrec_call *zrrec_call_at(int index) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    if (index < 0 || size_t(index) >= r.log.size()) return nullptr;
    return &r.log[size_t(index)].call;
}

void zrrec_set_sizes(int spec_size, int buffer_size) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    r.spec_size = spec_size;
    r.buffer_size = buffer_size;
}

// Takes effect for get_size, init, dilate and erode. The allocator does not consult the status
// table; zrrec_fail_malloc makes it fail.
void zrrec_set_status(zrrec_stage stage, zripp_status status) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    if (stage >= 0 && stage < zrrec_stage_count) r.status[stage] = status;
}

// k counts from the last reset, not from this call: after two requests, k = 3 refuses the next
// one.
void zrrec_fail_malloc(int k) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    r.failing_malloc = k;
}

int zrrec_outstanding(void) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    return int(r.outstanding.size());
}

int zrrec_foreign_frees(void) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.foreign_frees;
}

uint8_t *ippsMalloc_8u(int len) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    zrrec_call &call = append(r, zrrec_malloc, "").call;
    call.length = len;
    // Every request counts, even one whose length is not positive and which gets null anyway.
    const bool fail = ++r.mallocs == r.failing_malloc;
    uint8_t *block = nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so the length is rounded up
    // to the next 64: 96 becomes 128 and 160 becomes 192.
    if (len > 0 && !fail) block = static_cast<uint8_t *>(std::aligned_alloc(64, (size_t(len) + 63) & ~size_t(63)));
    if (block != nullptr) r.outstanding.insert(zrrec_tag(block));
    call.block = zrrec_tag(block);
    return block;
}

void ippsFree(void *ptr) {
    recorder &r = state();
    std::lock_guard<std::mutex> guard(r.lock);
    zrrec_call &call = append(r, zrrec_free, "").call;
    call.block = zrrec_tag(ptr);
    // Freeing null is logged with block 0 but does not count as foreign.
    if (ptr == nullptr) return;
    // A pointer we never handed out is counted, not freed: freeing it would crash the test run.
    if (r.outstanding.erase(zrrec_tag(ptr)) == 0) {
        // A second free of the same block also lands here, since the first one erased its tag.
        ++r.foreign_frees;
        return;
    }
    std::free(ptr);
}

// Defines the four functions of one element type. S is pasted into the names and, as a string,
// logged as the suffix: 8u gives ippiDilateBorder_8u_C1R and "8u". The expansions must stay inside
// extern "C" so that the names link as the platform library's do.
#define ZRREC_FAMILY(S, E)                                                                                         \
    zripp_status ippiMorphologyBorderGetSize_##S##_C1R(zripp_size roi, zripp_size mask_size, int *spec_size,       \
                                                       int *buffer_size) {                                         \
        return get_size(#S, roi, mask_size, spec_size, buffer_size);                                               \
    }                                                                                                              \
    zripp_status ippiMorphologyBorderInit_##S##_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,     \
                                                    zripp_morph_spec *spec, uint8_t *buffer) {                     \
        return init(#S, roi, mask, mask_size, spec, buffer);                                                       \
    }                                                                                                              \
    zripp_status ippiDilateBorder_##S##_C1R(const E *src, int src_step, E *dst, int dst_step, zripp_size roi,      \
                                            zripp_border_type border, E border_value,                              \
                                            const zripp_morph_spec *spec, uint8_t *buffer) {                       \
        return operation<E>(zrrec_dilate, #S, src, src_step, dst, dst_step, roi, border, border_value, spec,       \
                            buffer);                                                                               \
    }                                                                                                              \
    zripp_status ippiErodeBorder_##S##_C1R(const E *src, int src_step, E *dst, int dst_step, zripp_size roi,       \
                                           zripp_border_type border, E border_value, const zripp_morph_spec *spec, \
                                           uint8_t *buffer) {                                                      \
        return operation<E>(zrrec_erode, #S, src, src_step, dst, dst_step, roi, border, border_value, spec,        \
                            buffer);                                                                               \
    }

// The four families differ only in suffix and element type; one macro keeps their 16 signatures
// identical to the platform header's.
ZRREC_FAMILY(8u, uint8_t)
ZRREC_FAMILY(16s, int16_t)
ZRREC_FAMILY(16u, uint16_t)
ZRREC_FAMILY(32f, float)

}  // extern "C"
