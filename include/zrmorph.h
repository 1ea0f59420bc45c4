/* SPDX-License-Identifier: BSD-3-Clause */
/* zrmorph.h: the C interface of libzrmorph, grayscale morphology by a flat structuring element on
 * image views and on arrays of rank 1 to 8 (any steps, in place, borders, anchors, composite
 * operations, threads, plans). */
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

/**
 * @file zrmorph.h
 * @brief The C interface of libzrmorph: grayscale morphology by a flat structuring element on image
 * views.
 *
 * One call, zrm_morph(), or a plan made once and run many times (zrm_plan_create(), zrm_plan_run(),
 * zrm_plan_destroy()), computes a dilation, an erosion, or an operation built from them
 * (#zrm_operation) of an image view (#zrm_image) by a mask (#zrm_mask), with the border rule and
 * anchor of #zrm_options, on one or more threads. The same serve arrays of rank 1 to #ZRM_MAX_RANK:
 * zrm_morph_array(), zrm_array_plan_create(), zrm_array_plan_run() and zrm_array_plan_destroy() on
 * #zrm_array views with a #zrm_array_mask and #zrm_array_options (see "Arrays" below).
 *
 * The enumerated arguments are plain ints, so that any value a caller passes is defined and an
 * unknown one is refused with #ZRM_INVALID_ARGUMENT.
 *
 * Every call returns a #zrm_status; on a failure, zrm_error_detail() tells the calling thread which
 * argument was refused and why. On any failure other than #ZRM_CANCELLED the destination is
 * untouched: every argument is checked and every buffer allocated before the first pixel is written.
 *
 * @par Thread safety
 * Every function may be called from any number of threads at once on different arguments; a plan
 * may be run by many threads at once. The process-wide state, the engine chosen for the CPU (set once
 * on first use), the pool of worker threads and the kept work buffers (see #ZRM_THREADS_AUTO), is
 * safe from any thread.
 *
 * @par Limits
 * Extents, steps and anchors are 64-bit here, the engine's are 32-bit. Image and mask extents above
 * 2^31 - 1 are refused (#ZRM_INVALID_ARGUMENT for images, #ZRM_MASK_TOO_LARGE for masks), and so is
 * a mask whose engine buffers would pass 2^31 - 1 bytes: with W the image width, r = (w - 1) the
 * mask's reach in columns and h its height, the work buffer holds about
 * max(2h + 3, (h + 1)(log2 w + 1)) rows of (min(W, strip) + r) elements and the plan about
 * 16 h (w + 1) / 2 bytes; each must stay below 2^31 - 1 bytes. With the ignore and constant borders
 * the mask's reach is cut to about twice the image's extents first; the other borders read every
 * cell, so there w and h are the mask's own.
 *
 * @par Arrays
 * zrm_morph_array() and the plans of zrm_array_plan_create() serve arrays of rank 1 to
 * #ZRM_MAX_RANK (#zrm_array) with a mask of the same rank given by its cells or as a box
 * (#zrm_array_mask), a border per axis and an anchor per axis (#zrm_array_options). Extents and
 * anchors are refused beyond 32 bits as above. The engine's buffers for an array plan, its spec and
 * the work buffer of each thread, must each stay below 2^31 - 1 bytes (else #ZRM_MASK_TOO_LARGE):
 * the spec holds a 2-D plan (as above, for the mask's section along the last two axes) per
 * position of the mask along the outer axes (the product of their extents, cut to the array's
 * reach along constant and ignore axes; one for a box), and the work buffer the 2-D work buffer
 * and three planes of the array's last two axes, never a copy of the array. A composite allocates
 * one intermediate array (the extents' product of elements) and, when src and dst overlap, a copy
 * of src.
 */

/**
 * @brief The result of every call: #ZRM_OK or the reason for the failure.
 *
 * zrm_status_message() gives a line of text for each, zrm_error_detail() the reason for the calling
 * thread's last failure.
 */
typedef int zrm_status;
/** @brief The values of #zrm_status. */
enum zrm_status_value {
    /** Done: the destination holds the result. */
    ZRM_OK = 0,
    /** A null pointer, a negative or overflowing extent or step, a step shorter than a row, data or
     * step not a multiple of the element size, an unknown type, operation, border or arithmetic, a
     * NaN border value, an anchor beyond 32 bits, or views of the wrong type or extents; for arrays
     * also a rank outside 1 to #ZRM_MAX_RANK, strides that break #zrm_array's rules, a mask of another
     * rank or kind, or ignore and constant borders together. Nothing is written. */
    ZRM_INVALID_ARGUMENT = 1,
    /** The mask is too large for the engine's 32-bit extents and buffers (see "Limits" in
     * zrmorph.h). Nothing is written. */
    ZRM_MASK_TOO_LARGE = 2,
    /** A buffer could not be allocated. Nothing is written and nothing leaks. */
    ZRM_OUT_OF_MEMORY = 3,
    /** The progress callback asked to stop; the destination is then partly written. */
    ZRM_CANCELLED = 4
};

/**
 * @brief The element type of an image.
 *
 * numpy's uint8, int8, int16, uint16, int32, uint32, int64 (its default integer), uint64, float32 and
 * float64 (its default float): every integer type numpy has. float64 follows float32's rules: NaN
 * propagates, -0 orders below +0.
 */
typedef int zrm_type;
/** @brief The values of #zrm_type. */
enum zrm_type_value {
    ZRM_UINT8 = 1,   /**< uint8_t */
    ZRM_INT16 = 2,   /**< int16_t */
    ZRM_UINT16 = 3,  /**< uint16_t */
    ZRM_FLOAT32 = 4, /**< float (IEEE single) */
    ZRM_INT32 = 5,   /**< int32_t */
    ZRM_INT64 = 6,   /**< int64_t */
    ZRM_FLOAT64 = 7, /**< double (IEEE double) */
    ZRM_INT8 = 8,    /**< int8_t (from version 1.1) */
    ZRM_UINT32 = 9,  /**< uint32_t (from version 1.2) */
    ZRM_UINT64 = 10  /**< uint64_t (from version 1.2) */
};

/**
 * @brief A view of an image in the caller's memory.
 *
 * Element (x, y) is at (char *)data + y * step + x * element size. step is in bytes, at least width x
 * element size (regions of larger images, padded rows); data and step are multiples of the element
 * size. Zero extents are valid (nothing is read or written; data may then be null). A source view is
 * only read.
 */
typedef struct zrm_image {
    void *data;     /**< element (0, 0) */
    int64_t width;  /**< elements per row, x from 0 to width - 1 */
    int64_t height; /**< rows, y from 0 to height - 1 */
    int64_t step;   /**< bytes from one row to the next */
    zrm_type type;  /**< the element type, a #zrm_type value */
} zrm_image;

/**
 * @brief A structuring element: width x height bytes, row after row; nonzero cells are on.
 *
 * Cell (p, q) is data[p + q * width]. A mask with a zero extent selects nothing: every output is then
 * the operation's identity (the type's lowest value for dilation, its highest for erosion).
 */
typedef struct zrm_mask {
    const uint8_t *data; /**< width x height cells; may be null when an extent is 0 */
    int64_t width;       /**< cells per row */
    int64_t height;      /**< rows */
} zrm_mask;

/**
 * @brief An operation of zrm_morph() and zrm_plan_run().
 *
 * With the mask's on-cells (p, q) and the anchor (ax, ay):
 *   - erode(f)(x, y)  = min of f(x + p - ax, y + q - ay)
 *   - dilate(f)(x, y) = max of f(x - p + ax, y - q + ay)   (the mask reflected, at (w-1-ax, h-1-ay))
 *   - open = dilate(erode(f)), close = erode(dilate(f)), gradient = dilate(f) - erode(f),
 *   - tophat = f - open(f) (white top-hat), blackhat = close(f) - f (black top-hat).
 *
 * The default anchor is ((w - 1) / 2, (h - 1) / 2) (integer division): dilation is then the adjoint of
 * erosion and openings and closings never shift the image. An explicit anchor for erosion is
 * OpenCV's `anchor`; for both operations scipy.ndimage's grey_erosion / grey_dilation give the same
 * result with origin = (ay - h / 2, ax - w / 2) (row, column; integer division).
 *
 * A composite allocates one intermediate image, and a second (a copy of the source) when the source
 * and destination overlap; it is bit-identical to the composition of the single calls. Integer
 * differences follow #zrm_arithmetic.
 */
typedef int zrm_operation;
/** @brief The values of #zrm_operation. */
enum zrm_operation_value {
    ZRM_DILATE = 0,  /**< max over the reflected mask */
    ZRM_ERODE = 1,   /**< min over the mask */
    ZRM_OPEN = 2,    /**< dilate(erode(f)) */
    ZRM_CLOSE = 3,   /**< erode(dilate(f)) */
    ZRM_GRADIENT = 4, /**< dilate(f) - erode(f) */
    ZRM_TOPHAT = 5,  /**< f - open(f) */
    ZRM_BLACKHAT = 6 /**< close(f) - f */
};

/**
 * @brief What a position outside the image reads.
 *
 * With n the image's extent on that axis, outside positions read as shown below (`|` marks the
 * image's ends). Reflect, mirror and wrap repeat for masks larger than the image. Every border runs
 * in the engine, which reads the mapped pixels where rows and columns leave the image.
 */
typedef int zrm_border;
/** @brief The values of #zrm_border. */
enum zrm_border_value {
    /** The operation's identity, so outside positions never change a result: the type's lowest
     * value for dilation, highest for erosion (-inf / +inf for the float types); a window that holds
     * no image value gets the identity. */
    ZRM_BORDER_IGNORE = 0,
    /** zrm_options::border_value converted to the type: integers round to nearest (halves away from
     * zero) and saturate to the type's range (NaN is an invalid argument); float32 rounds to nearest,
     * beyond its range to +-inf. */
    ZRM_BORDER_CONSTANT = 1,
    /** `a a a | a b c d | d d d` (replicate) */
    ZRM_BORDER_NEAREST = 2,
    /** `c b a | a b c d | d c b` (scipy "reflect", OpenCV BORDER_REFLECT) */
    ZRM_BORDER_REFLECT = 3,
    /** `d c b | a b c d | c b a` (scipy "mirror", OpenCV BORDER_REFLECT_101) */
    ZRM_BORDER_MIRROR = 4,
    /** `b c d | a b c d | a b c` (scipy "wrap") */
    ZRM_BORDER_WRAP = 5
};

/**
 * @brief How integer differences (gradient, top-hats) are kept in the type.
 *
 * The float types subtract plainly (IEEE).
 */
typedef int zrm_arithmetic;
/** @brief The values of #zrm_arithmetic. */
enum zrm_arithmetic_value {
    ZRM_SATURATE = 0, /**< clamp to the type's range (as OpenCV) */
    ZRM_WRAP = 1      /**< modulo 2^bits (as numpy) */
};

/**
 * @brief zrm_options::threads: as many threads as suit the image and the mask.
 *
 * #ZRM_THREADS_AUTO uses the cores this process may run on (its affinity mask), one thread per 2^16
 * pixels at most (images under 2^17 pixels, about 362 x 362, run on the calling thread alone); the
 * caller times its first band of rows (its second when the first, on cold caches, would not call for
 * every thread) and wakes a thread for each 100 us of the estimated rest, so cheap masks on mid-sized
 * images stay on one thread and costly ones spread sooner; 0 uses every such core whatever the size;
 * 1 uses no other thread; N > 1 at most N. Results are identical for every count.
 *
 * The pool: threads other than the caller come from one pool of worker threads per process, started
 * on the first calls that need them (at most the cores of the affinity mask less one) and parked
 * between calls, where they use no CPU. A call takes as many idle workers as its count allows, works
 * itself too, and takes bands of rows in turn with them; it gives them back before it returns, and no
 * worker touches its images after. Concurrent callers share the workers: a call gets those idle when
 * it starts (none when other calls hold them all: it then runs on its own thread alone), so many
 * callers with 0 together run at most one thread per core beyond the callers themselves; results do
 * not depend on how many workers a call gets. Workers are never ended: they stay parked until the
 * process ends (exit does not wait for them, nor for calls running on other threads), and the library
 * stays loaded once loaded (dlclose keeps it).
 *
 * Fork: a child has no workers (only the forking thread exists there); its first threaded call starts
 * a pool of its own, and the parent's pool is unaffected. Do not fork from a progress callback of a
 * threaded call: the child would wait for workers it does not have.
 *
 * Memory: a plan keeps a work buffer per thread of its runs (up to 64 MiB in all, and one of any
 * size), and the library keeps up to 16 freed work buffers of at most 8 MiB each, about 64 MiB in all,
 * for later calls, so that repeated calls do not fault in fresh memory on every thread; when all 16
 * are kept (or the 64 MiB), a freed buffer takes the place of a smaller one, so that calls with a
 * larger mask after ones with a small mask find theirs kept too.
 */
#define ZRM_THREADS_AUTO (-1)

/**
 * @brief A progress callback, called from the calling thread after each band of rows it computes.
 *
 * It is called once more with all rows when other threads computed the last bands.
 *
 * @param rows_done  rows done so far, by every thread (a composite counts its source rows once per
 *                   pass)
 * @param rows_total rows in all
 * @param user       zrm_options::progress_user
 * @return 0 to go on; nonzero stops the call, which then returns #ZRM_CANCELLED with dst partly
 *         written (the final call's return is ignored: nothing is left to stop).
 */
typedef int (*zrm_progress_fn)(int64_t rows_done, int64_t rows_total, void *user);

/**
 * @brief The options of a call or plan; zrm_options_init() fills the defaults.
 *
 * A null options pointer anywhere means the defaults.
 */
typedef struct zrm_options {
    zrm_border border;         /**< a #zrm_border value; default #ZRM_BORDER_IGNORE */
    double border_value;       /**< the outside value for #ZRM_BORDER_CONSTANT; default 0 */
    int explicit_anchor;       /**< 0 (default): the default anchor; nonzero: (anchor_x, anchor_y) */
    int64_t anchor_x;          /**< the anchor's column, inside the mask or not: it and its reflection w - 1 - anchor_x fit 32 bits */
    int64_t anchor_y;          /**< the anchor's row, likewise */
    int threads;               /**< #ZRM_THREADS_AUTO (default), 0, 1 or at most N threads */
    zrm_arithmetic arithmetic; /**< a #zrm_arithmetic value; default #ZRM_SATURATE */
    zrm_progress_fn progress;  /**< called after bands of rows (#zrm_progress_fn); default null: none */
    void *progress_user;       /**< passed to progress; default null */
} zrm_options;

/**
 * @brief Fills the defaults of every field (see #zrm_options).
 * @param options the options to fill; null does nothing.
 * @par Thread safety
 * Writes only *options.
 */
ZRM_API void zrm_options_init(zrm_options *options);

/**
 * @brief Computes one operation: a plan created for src and run once.
 *
 * src and dst are views of the same type and extents, which may be the same or overlap: the result
 * is then as if src had been copied first.
 *
 * @param op      a #zrm_operation value
 * @param src     the source view, only read
 * @param dst     the destination view, of src's type and extents
 * @param mask    the structuring element, only read (see #zrm_operation for the anchor)
 * @param options the border, anchor, threads, arithmetic and progress; null: the defaults
 * @retval ZRM_OK               dst holds the result
 * @retval ZRM_INVALID_ARGUMENT a null src, dst or mask, an unknown op, or a value refused as
 *                              #ZRM_INVALID_ARGUMENT describes; dst is untouched
 * @retval ZRM_MASK_TOO_LARGE   the mask is beyond the limits (see zrmorph.h); dst is untouched
 * @retval ZRM_OUT_OF_MEMORY    dst is untouched
 * @retval ZRM_CANCELLED        the progress callback stopped the call; dst is partly written
 * @par Thread safety
 * Any number of calls may run at once; a call that writes a dst another call reads or writes races
 * with it.
 */
ZRM_API zrm_status zrm_morph(zrm_operation op, const zrm_image *src, const zrm_image *dst, const zrm_mask *mask,
                             const zrm_options *options);

/**
 * @brief A prepared operation for images of one type and extents, one mask and one set of options.
 *
 * Opaque; made by zrm_plan_create(), run by zrm_plan_run(), freed by zrm_plan_destroy().
 */
typedef struct zrm_plan zrm_plan;

/**
 * @brief Makes a plan, run many times, on many threads at once.
 *
 * The mask and options are copied: they may be freed or changed after. zrm_morph() is a plan created
 * and run once.
 *
 * @param[out] plan    receives the new plan on success; untouched on failure
 * @param type         the element type of the images, a #zrm_type value
 * @param width        the images' width in elements
 * @param height       the images' height in rows
 * @param mask         the structuring element
 * @param options      the options; null: the defaults
 * @retval ZRM_OK               *plan is a new plan, to be freed by zrm_plan_destroy()
 * @retval ZRM_INVALID_ARGUMENT a null plan or mask, an unknown type, an extent below 0 or above 2^31 - 1, or an option
 *                              refused as #ZRM_INVALID_ARGUMENT describes
 * @retval ZRM_MASK_TOO_LARGE   the mask is beyond the limits (see zrmorph.h)
 * @retval ZRM_OUT_OF_MEMORY    nothing leaks
 * @par Thread safety
 * Any number of plans may be made at once.
 */
ZRM_API zrm_status zrm_plan_create(zrm_plan **plan, zrm_type type, int64_t width, int64_t height,
                                   const zrm_mask *mask, const zrm_options *options);

/**
 * @brief Runs a plan: one operation of src into dst, as zrm_morph() with the plan's mask and options.
 *
 * @param plan a plan from zrm_plan_create(), only read
 * @param op   a #zrm_operation value
 * @param src  the source view, of the plan's type and extents, only read
 * @param dst  the destination view, of the plan's type and extents; may be src or overlap it
 * @retval ZRM_OK               dst holds the result
 * @retval ZRM_INVALID_ARGUMENT a null argument, an unknown op, or views of another type or extents
 *                              or refused as #ZRM_INVALID_ARGUMENT describes; dst is untouched
 * @retval ZRM_OUT_OF_MEMORY    dst is untouched
 * @retval ZRM_CANCELLED        the progress callback stopped the run; dst is partly written
 * @par Thread safety
 * Many threads may run one plan at once (on destinations of their own).
 */
ZRM_API zrm_status zrm_plan_run(const zrm_plan *plan, zrm_operation op, const zrm_image *src, const zrm_image *dst);

/**
 * @brief Frees a plan.
 * @param plan a plan from zrm_plan_create(); null does nothing.
 * @par Thread safety
 * No run of the plan may be under way or start after.
 */
ZRM_API void zrm_plan_destroy(zrm_plan *plan);

/**
 * @brief The most axes of an array: ranks run from 1 to #ZRM_MAX_RANK.
 */
#define ZRM_MAX_RANK 8

/**
 * @brief A view of an array of rank 1 to #ZRM_MAX_RANK in the caller's memory.
 *
 * Axis 0 is the outermost, axis rank - 1 the contiguous one. Element (i0, ..., i[rank-1]) is at
 * (char *)data + i0 * stride[0] + ... + i[rank-1] * stride[rank-1]. The strides are in bytes: the
 * innermost axis's equals the element size, and each other axis's is at least the bytes the axes
 * inside it span, (extent[k+1] - 1) * stride[k+1] + the span of axis k+1 (one element for the
 * innermost), so that no two elements share memory; views into larger arrays (every other plane,
 * a sub-block) fit that rule. data and the strides are multiples of the element size. An extent 0
 * is valid: nothing is read or written (data may then be null, and only the strides' signs and the
 * innermost one are checked). Entries from rank on are not read. A source view is only read.
 */
typedef struct zrm_array {
    void *data;                     /**< element (0, ..., 0) */
    zrm_type type;                  /**< the element type, a #zrm_type value */
    int32_t rank;                   /**< the number of axes, 1 to #ZRM_MAX_RANK */
    int64_t extent[ZRM_MAX_RANK];   /**< elements along each axis, 0 to 2^31 - 1 */
    int64_t stride[ZRM_MAX_RANK];   /**< bytes from one index of each axis to the next */
} zrm_array;

/**
 * @brief How a #zrm_array_mask gives its cells.
 */
typedef int zrm_mask_kind;
/** @brief The values of #zrm_mask_kind. */
enum zrm_mask_kind_value {
    /** zrm_array_mask::cells holds a byte per cell; nonzero cells are on. */
    ZRM_MASK_CELLS = 0,
    /** Every cell is on: the box is given by its extents alone and zrm_array_mask::cells is not read. */
    ZRM_MASK_BOX = 1
};

/**
 * @brief A structuring element of an array's rank: its extents, and its cells or a box.
 *
 * With #ZRM_MASK_CELLS, cell (p0, ..., p[rank-1]) is cells[((p0 * extent[1] + p1) * extent[2] + ...)]
 * (C order, the last axis contiguous). A mask with an extent 0 selects nothing: every output is then
 * the operation's identity, as with #zrm_mask. Entries from rank on are not read.
 */
typedef struct zrm_array_mask {
    const uint8_t *cells;           /**< the cells, for #ZRM_MASK_CELLS; may be null when an extent is 0 */
    zrm_mask_kind kind;             /**< #ZRM_MASK_CELLS or #ZRM_MASK_BOX */
    int32_t rank;                   /**< the array's rank */
    int64_t extent[ZRM_MAX_RANK];   /**< cells along each axis */
} zrm_array_mask;

/**
 * @brief What a NaN under the mask does to a float result.
 */
typedef int zrm_nan_policy;
/** @brief The values of #zrm_nan_policy. */
enum zrm_nan_policy_value {
    /** A NaN under the mask makes the result NaN (the rule of #zrm_morph). */
    ZRM_NAN_PROPAGATE = 0,
    /** A NaN is a missing value: it never changes a result, and a window whose cells under the mask
     * are all NaN gives the quiet NaN (float32 0x7fc00000, float64 0x7ff8000000000000). Positions
     * outside the array read as the border gives them, as numbers: along an ignore axis the identity,
     * so a window of NaNs and outside positions gives the identity. The integer types have no NaN. */
    ZRM_NAN_OMIT = 1
};

/**
 * @brief The options of a call or plan on arrays; zrm_array_options_init() fills the defaults.
 *
 * A null options pointer anywhere means the defaults. The operation, anchor and border rules are
 * those of #zrm_operation and #zrm_border, axis by axis: erosion reads mask cell p at source index
 * i + p - anchor on each axis, dilation the mask reflected at extent - 1 - anchor. A position
 * outside the array along a constant axis reads border_value (one value shared by every constant
 * axis); outside along the other axes only, it reads the element each axis's border maps it to.
 * #ZRM_BORDER_IGNORE and #ZRM_BORDER_CONSTANT may not both appear: a position outside along both
 * would have two values. scipy.ndimage's `mode` sequence is border[], and its `origin` per axis is
 * anchor[k] - extent[k] / 2.
 */
typedef struct zrm_array_options {
    zrm_border border[ZRM_MAX_RANK]; /**< a #zrm_border value per axis; default #ZRM_BORDER_IGNORE */
    double border_value;             /**< the outside value of every #ZRM_BORDER_CONSTANT axis; default 0 */
    int explicit_anchor;             /**< 0 (default): (extent - 1) / 2 on each axis; nonzero: anchor[] */
    int64_t anchor[ZRM_MAX_RANK];    /**< the anchor per axis, inside the mask or not: it and its reflection extent - 1 - anchor fit 32 bits */
    int threads;                     /**< #ZRM_THREADS_AUTO (default), 0, 1 or at most N threads */
    zrm_arithmetic arithmetic;       /**< a #zrm_arithmetic value; default #ZRM_SATURATE */
    zrm_nan_policy nan_policy;       /**< a #zrm_nan_policy value; default #ZRM_NAN_PROPAGATE */
    zrm_progress_fn progress;        /**< called after parts of the array, counting elements (see zrm_morph_array()); default null */
    void *progress_user;             /**< passed to progress; default null */
} zrm_array_options;

/**
 * @brief Fills the defaults of every field (see #zrm_array_options).
 * @param options the options to fill; null does nothing.
 * @par Thread safety
 * Writes only *options.
 */
ZRM_API void zrm_array_options_init(zrm_array_options *options);

/**
 * @brief Computes one operation on arrays: a plan created for src and run once.
 *
 * As zrm_morph(), on arrays: src and dst are views of the same type, rank and extents, which may be
 * the same or overlap (the result is then as if src had been copied first). Threads compute parts of
 * the output along one axis the engine chooses; the progress callback counts output elements
 * (rows_done and rows_total of #zrm_progress_fn are elements here, a composite counting each once
 * per pass).
 *
 * @param op      a #zrm_operation value
 * @param src     the source view, only read
 * @param dst     the destination view, of src's type, rank and extents
 * @param mask    the structuring element, of src's rank, only read
 * @param options the borders, anchor, threads, arithmetic, NaN policy and progress; null: the defaults
 * @retval ZRM_OK               dst holds the result
 * @retval ZRM_INVALID_ARGUMENT a null src, dst or mask, an unknown op, or a value refused as
 *                              #ZRM_INVALID_ARGUMENT and #zrm_array describe; dst is untouched
 * @retval ZRM_MASK_TOO_LARGE   the mask is beyond the limits (see "Arrays" in zrmorph.h); dst is untouched
 * @retval ZRM_OUT_OF_MEMORY    dst is untouched
 * @retval ZRM_CANCELLED        the progress callback stopped the call; dst is partly written
 * @par Thread safety
 * As zrm_morph().
 */
ZRM_API zrm_status zrm_morph_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                   const zrm_array_mask *mask, const zrm_array_options *options);

/**
 * @brief A prepared operation for arrays of one type, rank and extents, one mask and one set of options.
 *
 * Opaque; made by zrm_array_plan_create(), run by zrm_array_plan_run(), freed by zrm_array_plan_destroy().
 */
typedef struct zrm_array_plan zrm_array_plan;

/**
 * @brief Makes a plan for arrays, run many times, on many threads at once.
 *
 * The mask (its cells too) and options are copied: they may be freed or changed after.
 *
 * @param[out] plan receives the new plan on success; untouched on failure
 * @param type      the element type of the arrays, a #zrm_type value
 * @param rank      the arrays' rank, 1 to #ZRM_MAX_RANK
 * @param extent    the arrays' extents, rank entries from 0 to 2^31 - 1
 * @param mask      the structuring element, of the same rank
 * @param options   the options; null: the defaults
 * @retval ZRM_OK               *plan is a new plan, to be freed by zrm_array_plan_destroy()
 * @retval ZRM_INVALID_ARGUMENT a null plan, extent or mask, an unknown type, a rank or extent out of range, or an
 *                              option refused as #ZRM_INVALID_ARGUMENT describes
 * @retval ZRM_MASK_TOO_LARGE   the mask is beyond the limits (see "Arrays" in zrmorph.h)
 * @retval ZRM_OUT_OF_MEMORY    nothing leaks
 * @par Thread safety
 * Any number of plans may be made at once.
 */
ZRM_API zrm_status zrm_array_plan_create(zrm_array_plan **plan, zrm_type type, int32_t rank, const int64_t *extent,
                                         const zrm_array_mask *mask, const zrm_array_options *options);

/**
 * @brief Runs a plan: one operation of src into dst, as zrm_morph_array() with the plan's mask and options.
 *
 * @param plan a plan from zrm_array_plan_create(), only read
 * @param op   a #zrm_operation value
 * @param src  the source view, of the plan's type, rank and extents, only read
 * @param dst  the destination view, likewise; may be src or overlap it
 * @retval ZRM_OK               dst holds the result
 * @retval ZRM_INVALID_ARGUMENT a null argument, an unknown op, or views of another type, rank or extents or
 *                              refused as #zrm_array describes; dst is untouched
 * @retval ZRM_OUT_OF_MEMORY    dst is untouched
 * @retval ZRM_CANCELLED        the progress callback stopped the run; dst is partly written
 * @par Thread safety
 * Many threads may run one plan at once (on destinations of their own).
 */
ZRM_API zrm_status zrm_array_plan_run(const zrm_array_plan *plan, zrm_operation op, const zrm_array *src,
                                      const zrm_array *dst);

/**
 * @brief Frees a plan for arrays.
 * @param plan a plan from zrm_array_plan_create(); null does nothing.
 * @par Thread safety
 * No run of the plan may be under way or start after.
 */
ZRM_API void zrm_array_plan_destroy(zrm_array_plan *plan);

/**
 * @brief Geodesic reconstruction of a marker under a mask (by dilation) or over it (by erosion).
 *
 * By dilation (op #ZRM_DILATE) the result is the limit of J = min(dilation of J by the footprint,
 * mask) from J = marker, which needs marker <= mask everywhere; by erosion (#ZRM_ERODE) the limit of
 * J = max(erosion of J, mask), which needs marker >= mask. The footprint joins each element to the
 * elements at its cells' offsets from the anchor (default: every neighbour, a box of 3 along each
 * axis); positions outside the array take no part. Order is the type's: float values by their bits
 * (-0 below +0, NaNs with the sign bit clear above +inf, with it set below -inf). The three arrays
 * have marker's type, rank and extents, and dst may be marker or mask or overlap them.
 *
 * The method is exact and queue based (pairs of raster and anti-raster scans, then a first-in
 * first-out propagation) and runs on the calling thread alone: options::threads is not read, nor are the
 * borders, border value, arithmetic and NaN policy. Its work is a buffer of the array with a margin
 * of the footprint's reach, twice in keys of the element's size, plus a byte and a 4-byte index per
 * position (8 bytes past 2^32 positions): about 36 MiB for a 2048 x 2048 uint16 image, 115 MiB for a
 * 256^3 uint8 volume, allocated per call.
 *
 * @param op        #ZRM_DILATE or #ZRM_ERODE
 * @param marker    the marker (seed)
 * @param mask      the mask
 * @param dst       the result
 * @param footprint the neighbours (cells or a box, of the arrays' rank); null: a box of 3 per axis
 * @param options   the anchor and progress (which counts the elements each scan visits, of a total
 *                  that grows by two scans while scans go on, and is called during the propagation
 *                  with rows_done = rows_total); null: the defaults
 * @retval ZRM_OK               dst holds the reconstruction
 * @retval ZRM_INVALID_ARGUMENT as zrm_morph_array(), or the marker on the wrong side of the mask
 *                              (zrm_error_detail() says so), or an anchor outside the footprint;
 *                              nothing is written
 * @retval ZRM_OUT_OF_MEMORY    the work could not be allocated; nothing is written
 * @retval ZRM_CANCELLED        the progress callback stopped the call; nothing is written
 * @par Thread safety
 * Reentrant; the arrays may be shared with other calls that only read them.
 */
ZRM_API zrm_status zrm_reconstruct(zrm_operation op, const zrm_array *marker, const zrm_array *mask,
                                   const zrm_array *dst, const zrm_array_mask *footprint,
                                   const zrm_array_options *options);

/**
 * @brief The options of zrm_binary_array(); zrm_binary_options_init() fills the defaults.
 *
 * A null options pointer means the defaults.
 */
typedef struct zrm_binary_options {
    int border_value;               /**< 0 (default): elements outside the array are false; nonzero: true */
    int explicit_anchor;            /**< 0 (default): (extent - 1) / 2 on each axis; nonzero: anchor[] */
    int64_t anchor[ZRM_MAX_RANK];   /**< the anchor per axis, a cell of the structure: 0 to extent - 1 */
    /** steps of each erosion and dilation (default 1); below 1: steps until one changes nothing, which
     * needs the anchor's cell on */
    int64_t iterations;
    /** null (default), or a uint8 array of src's extents: only elements where it is nonzero change, at
     * every step */
    const zrm_array *step_mask;
    int threads;                    /**< #ZRM_THREADS_AUTO (default), 0, 1 or at most N threads */
} zrm_binary_options;

/**
 * @brief Fills the defaults of every field (see #zrm_binary_options).
 * @param options the options to fill; null does nothing.
 * @par Thread safety
 * Writes only *options.
 */
ZRM_API void zrm_binary_options_init(zrm_binary_options *options);

/**
 * @brief Binary morphology of a uint8 array of rank 1 to #ZRM_MAX_RANK: nonzero elements are true.
 *
 * ZRM_ERODE: true where every cell of the structure, read as for zrm_morph_array() (cell p at source
 * index i + p - anchor), is true; ZRM_DILATE: true where any cell of the structure reflected about
 * its anchor (index i - p + anchor) is true; positions outside the array read border_value. Each is
 * repeated `iterations` times, and where the step mask is zero an element keeps its value at every
 * step. ZRM_OPEN is the erosion then the dilation, each repeated; ZRM_CLOSE the dilation then the
 * erosion. dst receives 0 and 1. src, dst and the step mask may overlap: the result is as if src and
 * the step mask had been copied first. The work is done on rows packed 64 elements to a word: work
 * memory two eighths of the array's bytes (three with a step mask) and, for each distinct row of the
 * structure's cells along the last axis other than the single anchor cell, a ring of about twice the
 * rows the structure spans per thread, or with many threads on few rows another eighth.
 *
 * @param op        #ZRM_DILATE, #ZRM_ERODE, #ZRM_OPEN or #ZRM_CLOSE
 * @param src       a #ZRM_UINT8 array, only read
 * @param dst       a #ZRM_UINT8 array of src's rank and extents
 * @param structure a mask of src's rank, extents 1 to 2^31 - 1 (cells or a box), only read
 * @param options   null for the defaults
 * @retval ZRM_OK               dst holds the result
 * @retval ZRM_INVALID_ARGUMENT another operation or type, views that break #zrm_array's rules, a
 *                              structure of another rank or an extent 0, an anchor outside it,
 *                              iterations below 1 with the anchor's cell off; dst is untouched
 * @retval ZRM_MASK_TOO_LARGE   a structure of more than 2^31 - 1 cells
 * @retval ZRM_OUT_OF_MEMORY    the packed images could not be allocated; dst is untouched
 * @par Thread safety
 * Any number of calls at once on distinct dst arrays.
 */
ZRM_API zrm_status zrm_binary_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                    const zrm_array_mask *structure, const zrm_binary_options *options);

/**
 * @brief Fills the holes of a binary uint8 array of rank 1 to #ZRM_MAX_RANK: nonzero elements are true.
 *
 * Element i reads the elements i + p - anchor for the cells p of the structure (null: the neighbours
 * one step along an axis, three cells per axis). The background (zero elements) reached from
 * outside is the least set that holds every background element reading a position outside the
 * array or an element of the set; dst receives 0 there and 1 elsewhere (scipy.ndimage's
 * binary_fill_holes with the structure reflected about its anchor). A structure with no cell on
 * reaches nothing: dst is all 1. src and dst may overlap: src is read before dst is written.
 *
 * The work is done on rows packed 64 elements to a word on the calling thread (options::threads is
 * not read, nor are the borders, border value, arithmetic and NaN policy): raster and anti-raster
 * sweeps over the rows while they change many words, then a first-in first-out propagation of the
 * words left, each queued at most once at a time, so that a long winding path costs about a visit
 * per change of a word. Work memory: about 3.1 eighths of the array's bytes (the packed image, the
 * reached background, a queue index and a flag byte per word), allocated per call.
 *
 * @param src       a #ZRM_UINT8 array, only read
 * @param dst       a #ZRM_UINT8 array of src's rank and extents
 * @param structure a mask of src's rank, extents 1 to 2^31 - 1 (cells or a box), only read; null:
 *                  the neighbours one step along an axis
 * @param options   the anchor (default (extent - 1) / 2 per axis, an explicit one inside the
 *                  structure) and progress (called after each sweep with the rows swept, of a total
 *                  that grows by two sweeps while sweeps go on, and during the propagation with
 *                  rows_done = rows_total); null: the defaults
 * @retval ZRM_OK               dst holds the filled array
 * @retval ZRM_INVALID_ARGUMENT another type, views that break #zrm_array's rules, a structure of
 *                              another rank or an extent 0, an anchor outside it; nothing is written
 * @retval ZRM_MASK_TOO_LARGE   a structure of more than 2^31 - 1 cells
 * @retval ZRM_OUT_OF_MEMORY    the work could not be allocated; nothing is written
 * @retval ZRM_CANCELLED        the progress callback stopped the call; nothing is written
 * @par Thread safety
 * Reentrant; src may be shared with other calls that only read it.
 */
ZRM_API zrm_status zrm_binary_fill_holes(const zrm_array *src, const zrm_array *dst, const zrm_array_mask *structure,
                                         const zrm_array_options *options);

/**
 * @brief A line of English text for a status.
 * @param status a #zrm_status value
 * @return static text; "unknown status" for any other value.
 * @par Thread safety
 * Any thread, at any time.
 */
ZRM_API const char *zrm_status_message(zrm_status status);

/**
 * @brief Why the calling thread's last call failed: which argument and why, with its figures.
 *
 * For example "dst row step 100 is shorter than a row of 640 uint16, 1280 bytes" after a refusal of
 * zrm_morph(). zrm_morph(), zrm_plan_create(), zrm_plan_run(), zrm_morph_array(),
 * zrm_array_plan_create() and zrm_array_plan_run() set it when they return a status other than
 * #ZRM_OK (#ZRM_CANCELLED included) and leave it empty when they return #ZRM_OK (even when a
 * progress callback's own call failed meanwhile); the other functions leave it as it is. Each
 * thread has its own text: a call on one thread never changes another's.
 *
 * Text for people, in English; its wording may change between versions, so programs decide by the
 * status, never by the text.
 *
 * @return the text, empty after a success; it stays valid and unchanged until the calling thread's
 *         next call of one of the six functions that set it, or until the thread ends.
 * @par Thread safety
 * Any thread, at any time; it reads the calling thread's text alone.
 */
ZRM_API const char *zrm_error_detail(void);

/**
 * @brief The version of the library loaded at run time, "MAJOR.MINOR.PATCH".
 *
 * Compare with #ZRM_VERSION_STRING, the version of the headers built against.
 * @return static text.
 * @par Thread safety
 * Any thread, at any time.
 */
ZRM_API const char *zrm_version(void);

#ifdef __cplusplus
}
#endif

#endif
