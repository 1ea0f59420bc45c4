/* SPDX-License-Identifier: BSD-3-Clause */
/* recording_platform.h: control of the recording stand-in for the platform library, a test-only
 * shared library with the platform library's 18 functions that logs every call. */
#ifndef ZRREC_RECORDING_PLATFORM_H
#define ZRREC_RECORDING_PLATFORM_H

#include <stdint.h>

#include "zripp.h"

#if defined(__GNUC__)
#  define ZRREC_API __attribute__((visibility("default")))
#else
#  define ZRREC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zrrec_stage {
    zrrec_malloc,
    zrrec_free,
    zrrec_get_size,
    zrrec_init,
    zrrec_dilate,
    zrrec_erode,
    zrrec_stage_count
} zrrec_stage;

/*
 * Pointers are logged as tags (zrrec_tag), never as addresses, so that the log keeps no block
 * alive in the eyes of a leak checker. A null pointer has tag 0.
 */
typedef struct zrrec_call {
    zrrec_stage stage;
    char suffix[4];               /* "8u", "16s", "16u" or "32f"; "" for the allocator */
    int length;                   /* ippsMalloc_8u: bytes requested */
    uint64_t block;               /* ippsMalloc_8u: the block returned; ippsFree: the pointer freed */
    zripp_size roi;               /* size query, Init, operations */
    zripp_size mask_size;         /* size query, Init */
    int spec_size_before;         /* size query: *spec_size on entry (or -1 when the pointer is null) */
    int buffer_size_before;       /* size query: *buffer_size on entry (or -1 when the pointer is null) */
    uint64_t mask;                /* Init */
    const uint8_t *mask_bytes;    /* Init: copy of the mask_w x mask_h bytes, valid until zrrec_reset */
    int mask_length;              /* Init: bytes in mask_bytes */
    uint64_t spec;                /* Init, operations */
    uint64_t buffer;              /* Init, operations */
    uint64_t src, dst;            /* operations */
    int src_step, dst_step;       /* operations */
    int border;                   /* operations */
    uint32_t border_bits;         /* operations: the border value's bits, zero-extended */
} zrrec_call;

ZRREC_API uint64_t zrrec_tag(const void *ptr);

/* Clears the log and the counters and restores the defaults: sizes 96 and 160, every status 0,
 * no failing allocation. Blocks still outstanding stay allocated. */
ZRREC_API void zrrec_reset(void);

ZRREC_API int zrrec_call_count(void);
ZRREC_API const zrrec_call *zrrec_call_at(int index);

/* What the size query writes to *spec_size and *buffer_size. */
ZRREC_API void zrrec_set_sizes(int spec_size, int buffer_size);
/* What a stage returns. A size query with a nonzero status writes nothing. */
ZRREC_API void zrrec_set_status(zrrec_stage stage, zripp_status status);
/* The k-th ippsMalloc_8u call after the reset (counted from 1) returns null; 0 for none. */
ZRREC_API void zrrec_fail_malloc(int k);

/* Blocks from ippsMalloc_8u not yet freed. */
ZRREC_API int zrrec_outstanding(void);
/* ippsFree calls with a non-null pointer that is not an outstanding block. */
ZRREC_API int zrrec_foreign_frees(void);

#ifdef __cplusplus
}
#endif

#endif
