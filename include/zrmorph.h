/* SPDX-License-Identifier: BSD-3-Clause */
/* zrmorph.h: the C interface of libzrmorph, grayscale morphology by a flat structuring element on
 * image views (any row step, in place, borders, anchors, composite operations, threads, plans). */
#ifndef ZRMORPH_H
#define ZRMORPH_H

#include <stdint.h>

#include "zrmorph_version.h"

#if defined(__GNUC__)
#  define ZRM_API __attribute__((visibility("default")))
#else
#  define ZRM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The enumerated arguments are plain ints, so that any value a caller passes is defined and an
 * unknown one is refused.
 *
 * Every call returns a status. On any failure other than ZRM_CANCELLED the destination is untouched:
 * every argument is checked and every buffer allocated before the first pixel is written. */
typedef int zrm_status;
enum {
    ZRM_OK = 0,
    ZRM_INVALID_ARGUMENT = 1, /* null pointer, negative or overflowing extent or step, a step shorter
                                 than a row, data or step not a multiple of the element size, unknown
                                 type, operation, border or arithmetic, views of the wrong type or size */
    ZRM_MASK_TOO_LARGE = 2,   /* see "Limits" below */
    ZRM_OUT_OF_MEMORY = 3,
    ZRM_CANCELLED = 4         /* the progress callback asked to stop; dst is then partly written */
};

/* Element types: numpy's uint8, int16, uint16, float32, int32, int64 (its default integer) and
 * float64 (its default float). float64 follows float32's rules: NaN propagates, -0 orders below +0. */
typedef int zrm_type;
enum {
    ZRM_UINT8 = 1, ZRM_INT16 = 2, ZRM_UINT16 = 3, ZRM_FLOAT32 = 4,
    ZRM_INT32 = 5, ZRM_INT64 = 6, ZRM_FLOAT64 = 7
};

/* A view of an image: element (x, y) is at (char *)data + y * step + x * element size. step is in
 * bytes, at least width x element size (regions of larger images, padded rows); data and step are
 * multiples of the element size. Zero extents are valid (nothing is read or written; data may then
 * be null). A source view is only read. */
typedef struct zrm_image {
    void *data;
    int64_t width;
    int64_t height;
    int64_t step;
    zrm_type type;
} zrm_image;

/* A structuring element: width x height bytes, row after row; nonzero cells are on. A mask with a
 * zero extent selects nothing (every output is the operation's identity). */
typedef struct zrm_mask {
    const uint8_t *data;
    int64_t width;
    int64_t height;
} zrm_mask;

/*
 * Operations, with the mask's on-cells (p, q) and the anchor (ax, ay):
 *   erode(f)(x, y)  = min of f(x + p - ax, y + q - ay)
 *   dilate(f)(x, y) = max of f(x - p + ax, y - q + ay)   (the mask reflected, at (w-1-ax, h-1-ay))
 *   open = dilate(erode(f)), close = erode(dilate(f)), gradient = dilate(f) - erode(f),
 *   tophat = f - open(f) (white top-hat), blackhat = close(f) - f (black top-hat).
 * The default anchor is ((w - 1) / 2, (h - 1) / 2) (integer division): dilation is then the
 * adjoint of erosion and openings and closings never shift the image. An explicit anchor for
 * erosion is OpenCV's `anchor`; for both operations scipy.ndimage's grey_erosion / grey_dilation
 * give the same result with origin = (ay - h / 2, ax - w / 2) (row, column; integer division).
 * A composite allocates one intermediate image, and a second (a copy of the source) when the
 * source and destination overlap; it is bit-identical to the composition of the single calls.
 */
typedef int zrm_operation;
enum {
    ZRM_DILATE = 0, ZRM_ERODE = 1, ZRM_OPEN = 2, ZRM_CLOSE = 3,
    ZRM_GRADIENT = 4, ZRM_TOPHAT = 5, ZRM_BLACKHAT = 6
};

/*
 * Borders: what a position outside the image reads (n is the image's extent on that axis).
 *   ZRM_BORDER_IGNORE   the operation's identity, so outside positions never change a result:
 *                       the type's lowest value for dilation, highest for erosion (-inf / +inf for
 *                       float32); a window that holds no image value gets the identity.
 *   ZRM_BORDER_CONSTANT border_value converted to the type: integers round to nearest (halves away
 *                       from zero) and saturate to the type's range (NaN is an invalid argument);
 *                       float32 rounds to nearest, beyond its range to +-inf.
 *   ZRM_BORDER_NEAREST  a a a | a b c d | d d d   (replicate)
 *   ZRM_BORDER_REFLECT  c b a | a b c d | d c b   (scipy "reflect", OpenCV BORDER_REFLECT)
 *   ZRM_BORDER_MIRROR   d c b | a b c d | c b a   (scipy "mirror", OpenCV BORDER_REFLECT_101)
 *   ZRM_BORDER_WRAP     b c d | a b c d | a b c   (scipy "wrap")
 * Reflect, mirror and wrap repeat for masks larger than the image. Every border runs in the
 * engine, which reads the mapped pixels where rows and columns leave the image.
 */
typedef int zrm_border;
enum {
    ZRM_BORDER_IGNORE = 0, ZRM_BORDER_CONSTANT = 1, ZRM_BORDER_NEAREST = 2,
    ZRM_BORDER_REFLECT = 3, ZRM_BORDER_MIRROR = 4, ZRM_BORDER_WRAP = 5
};

/* Integer differences (gradient, top-hats): saturate to the type's range (as OpenCV) or wrap
 * modulo 2^bits (as numpy). float32 subtracts plainly (IEEE). */
typedef int zrm_arithmetic;
enum { ZRM_SATURATE = 0, ZRM_WRAP = 1 };

/* Threads: ZRM_THREADS_AUTO uses the cores this process may run on (its affinity mask), one
 * thread per 2^16 pixels at most (images under 2^17 pixels, about 362 x 362, run on the calling
 * thread alone); the caller times its first band of rows (its second when the first, on cold
 * caches, would not call for every thread) and wakes a thread for each 100 us of the estimated
 * rest, so cheap masks on mid-sized images stay on one thread and costly ones spread sooner;
 * 0 uses every such core whatever the size; 1 uses no other thread; N > 1 at most N. Results are
 * identical for every count.
 * The pool: threads other than the caller come from one pool of worker threads per process,
 * started on the first calls that need them (at most the cores of the affinity mask less one)
 * and parked between calls, where they use no CPU. A call takes as many idle workers as its count
 * allows, works itself too, and takes bands of rows in turn with them; it gives them back before
 * it returns, and no worker touches its images after. Concurrent callers share the workers: a
 * call gets those idle when it starts (none when other calls hold them all: it then runs on its
 * own thread alone), so many callers with 0 together run at most one thread per core beyond the
 * callers themselves; results do not depend on how many workers a call gets. Workers are never
 * ended: they stay parked until the process ends (exit does not wait for them, nor for calls
 * running on other threads), and the library stays loaded once loaded (dlclose keeps it).
 * Fork: a child has no workers (only the forking thread exists there); its first threaded call
 * starts a pool of its own, and the parent's pool is unaffected. Do not fork from a progress
 * callback of a threaded call: the child would wait for workers it does not have.
 * Memory: a plan keeps a work buffer per thread of its runs (up to 64 MiB in all, and one of any
 * size), and the library keeps up to 16 freed work buffers of at most 4 MiB each for later calls,
 * so that repeated calls do not fault in fresh memory on every thread. */
#define ZRM_THREADS_AUTO (-1)

/* Called from the calling thread after each band of rows it computes, with the rows done so far
 * (by every thread) and the rows in all (a composite counts its source rows once per pass), and
 * once more with all rows when other threads computed the last bands; nonzero stops the call,
 * which then returns ZRM_CANCELLED with dst partly written (the final call's return is ignored:
 * nothing is left to stop). */
typedef int (*zrm_progress_fn)(int64_t rows_done, int64_t rows_total, void *user);

typedef struct zrm_options {
    zrm_border border;         /* ZRM_BORDER_IGNORE */
    double border_value;       /* 0; for ZRM_BORDER_CONSTANT */
    int explicit_anchor;       /* 0: the default anchor; nonzero: (anchor_x, anchor_y) */
    int64_t anchor_x;          /* any value that fits 32 bits, inside the mask or not */
    int64_t anchor_y;
    int threads;               /* ZRM_THREADS_AUTO */
    zrm_arithmetic arithmetic; /* ZRM_SATURATE */
    zrm_progress_fn progress;  /* null: none */
    void *progress_user;
} zrm_options;

/* Fills the defaults above. A null options pointer anywhere means the defaults. */
ZRM_API void zrm_options_init(zrm_options *options);

/*
 * Limits: extents, steps and anchors are 64-bit here, the engine's are 32-bit. Image and mask
 * extents above 2^31 - 1 are refused (invalid argument for images, ZRM_MASK_TOO_LARGE for masks),
 * and so is a mask whose engine buffers would pass 2^31 - 1 bytes: with W the image width,
 * r = (w - 1) the mask's reach in columns and h its height, the work buffer holds about
 * max(2h + 3, (h + 1)(log2 w + 1)) rows of (min(W, strip) + r) elements and the plan about
 * 16 h (w + 1) / 2 bytes; each must stay below 2^31 - 1 bytes. With the ignore and constant
 * borders the mask's reach is cut to about twice the image's extents first; the other borders
 * read every cell, so there w and h are the mask's own.
 */

/* One call: src and dst views of the same type and extents, which may be the same or overlap (the
 * result is as if src had been copied first). */
ZRM_API zrm_status zrm_morph(zrm_operation op, const zrm_image *src, const zrm_image *dst, const zrm_mask *mask,
                             const zrm_options *options);

/* A plan for images of one type and extents, one mask and options (copied; the mask may be freed
 * after), run many times, on many threads at once. zrm_morph is a plan created and run once. */
typedef struct zrm_plan zrm_plan;
ZRM_API zrm_status zrm_plan_create(zrm_plan **plan, zrm_type type, int64_t width, int64_t height,
                                   const zrm_mask *mask, const zrm_options *options);
ZRM_API zrm_status zrm_plan_run(const zrm_plan *plan, zrm_operation op, const zrm_image *src, const zrm_image *dst);
ZRM_API void zrm_plan_destroy(zrm_plan *plan); /* null does nothing */

/* Static English text for a status ("unknown status" for any other value). */
ZRM_API const char *zrm_status_message(zrm_status status);
/* The library's version, "MAJOR.MINOR.PATCH". */
ZRM_API const char *zrm_version(void);

#ifdef __cplusplus
}
#endif

#endif
