/* SPDX-License-Identifier: BSD-3-Clause */
/* zripp.h: the platform library's interface, an allocator and border-aware grayscale morphology
 * (size query, spec init, dilation, erosion) on single-channel images. */
#ifndef ZRIPP_H
#define ZRIPP_H

#include <stdint.h>

#if defined(__GNUC__)
#  define ZRIPP_API __attribute__((visibility("default")))
#else
#  define ZRIPP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Extents of an image or mask in elements. */
typedef struct zripp_size {
    int32_t width;
    int32_t height;
} zripp_size;

/* 0 is success; every failure has its own negative code and leaves all outputs untouched. */
typedef int zripp_status;
enum {
    zripp_ok = 0,
    zripp_err_null_pointer = -1,  /* a pointer argument is null */
    zripp_err_image_size = -2,    /* an image extent is 0 or negative */
    zripp_err_mask_size = -3,     /* a mask extent is 0 or negative */
    zripp_err_step = -4,          /* a line step is smaller than width x element size */
    zripp_err_border = -5,        /* the border type is not zripp_border_const */
    zripp_err_spec = -6,          /* the spec was not prepared by Init for this element type */
    zripp_err_roi = -7,           /* the operation's image is larger than the one given to Init */
    zripp_err_overflow = -8       /* a size or buffer would not fit a signed 32-bit integer */
};

/* Border handling: only the constant border is served; outside pixels read as border_value. */
typedef int zripp_border_type;
enum { zripp_border_const = 6 };

/* Opaque: prepared by Init in caller-owned memory of the size that GetSize reports. */
typedef struct zripp_morph_spec zripp_morph_spec;

/* 64-byte aligned memory, or null when len <= 0 or memory is short. ippsFree(NULL) does nothing. */
ZRIPP_API uint8_t *ippsMalloc_8u(int len);
ZRIPP_API void ippsFree(void *ptr);

/*
 * GetSize reports the bytes of the spec and of the work buffer for an image of roi and a
 * mask of mask_size. Init prepares the spec from the mask (nonzero bytes are on); it uses
 * the work buffer as scratch. Dilate and Erode then compute, for every pixel (x, y),
 *   erode:  min over on-cells (p, q) of src(x + p - (mask_w - 1) / 2, y + q - (mask_h - 1) / 2)
 *   dilate: max over on-cells (p, q) of src(x + p - mask_w / 2,       y + q - mask_h / 2)
 * with positions outside the image reading as border_value. For 32f, a NaN at any selected
 * position gives NaN. Nothing is allocated; calls on distinct buffers may run concurrently.
 *
 * Reach: only the mask columns p with (mask_w - 1) / 2 - (width - 1) <= p <= mask_w / 2 + (width - 1),
 * and likewise the rows, can select a position inside an image of roi; the others read the border
 * for every pixel. The buffers are sized for that part of the mask, so a mask far larger than the
 * image costs no more than one about twice the image's extents, and GetSize refuses a mask
 * (zripp_err_overflow) only when a buffer for that part would pass 2^31 - 1 bytes.
 *
 * The operation's roi may be smaller than Init's, never larger; the work buffer is always one of
 * the size GetSize reported for Init's roi and mask (the operation cannot see its size).
 *
 * The library reads no configuration and no environment variable: it runs the widest vectors the
 * CPU has and the method Init chose. (The project's tests and benchmarks run on a test build of the
 * engine whose switches, ZRENGINE_FORCE_TARGET, ZRENGINE_FORCE_PATH and ZRENGINE_FORCE_STRIP, force
 * a CPU target, a path or narrower strips; results do not depend on them.)
 */
ZRIPP_API zripp_status ippiMorphologyBorderGetSize_8u_C1R(zripp_size roi, zripp_size mask_size,
                                                         int *spec_size, int *buffer_size);
ZRIPP_API zripp_status ippiMorphologyBorderInit_8u_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                                      zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiDilateBorder_8u_C1R(const uint8_t *src, int src_step, uint8_t *dst, int dst_step,
                                              zripp_size roi, zripp_border_type border, uint8_t border_value,
                                              const zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiErodeBorder_8u_C1R(const uint8_t *src, int src_step, uint8_t *dst, int dst_step,
                                             zripp_size roi, zripp_border_type border, uint8_t border_value,
                                             const zripp_morph_spec *spec, uint8_t *buffer);

ZRIPP_API zripp_status ippiMorphologyBorderGetSize_16s_C1R(zripp_size roi, zripp_size mask_size,
                                                         int *spec_size, int *buffer_size);
ZRIPP_API zripp_status ippiMorphologyBorderInit_16s_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                                      zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiDilateBorder_16s_C1R(const int16_t *src, int src_step, int16_t *dst, int dst_step,
                                              zripp_size roi, zripp_border_type border, int16_t border_value,
                                              const zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiErodeBorder_16s_C1R(const int16_t *src, int src_step, int16_t *dst, int dst_step,
                                             zripp_size roi, zripp_border_type border, int16_t border_value,
                                             const zripp_morph_spec *spec, uint8_t *buffer);

ZRIPP_API zripp_status ippiMorphologyBorderGetSize_16u_C1R(zripp_size roi, zripp_size mask_size,
                                                         int *spec_size, int *buffer_size);
ZRIPP_API zripp_status ippiMorphologyBorderInit_16u_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                                      zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiDilateBorder_16u_C1R(const uint16_t *src, int src_step, uint16_t *dst, int dst_step,
                                              zripp_size roi, zripp_border_type border, uint16_t border_value,
                                              const zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiErodeBorder_16u_C1R(const uint16_t *src, int src_step, uint16_t *dst, int dst_step,
                                             zripp_size roi, zripp_border_type border, uint16_t border_value,
                                             const zripp_morph_spec *spec, uint8_t *buffer);

ZRIPP_API zripp_status ippiMorphologyBorderGetSize_32f_C1R(zripp_size roi, zripp_size mask_size,
                                                         int *spec_size, int *buffer_size);
ZRIPP_API zripp_status ippiMorphologyBorderInit_32f_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                                      zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiDilateBorder_32f_C1R(const float *src, int src_step, float *dst, int dst_step,
                                              zripp_size roi, zripp_border_type border, float border_value,
                                              const zripp_morph_spec *spec, uint8_t *buffer);
ZRIPP_API zripp_status ippiErodeBorder_32f_C1R(const float *src, int src_step, float *dst, int dst_step,
                                             zripp_size roi, zripp_border_type border, float border_value,
                                             const zripp_morph_spec *spec, uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif
