/* SPDX-License-Identifier: BSD-3-Clause */
/* zrmorphop.h: the public interface of libzrmorphop_ipp, grayscale dilation and erosion by a flat
 * structuring element for uint8, int16, uint16 and real32 images. */
#ifndef ZRMORPHOP_H
#define ZRMORPHOP_H

#include <stdint.h>

#if defined(_WIN32)
#  define ZRMORPHOP_API __declspec(dllimport)
#elif defined(__GNUC__)
#  define ZRMORPHOP_API __attribute__((visibility("default")))
#else
#  define ZRMORPHOP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @file zrmorphop.h
 * @brief The public interface of libzrmorphop_ipp: grayscale dilation and erosion by a flat
 * structuring element for uint8, int16, uint16 and real32 images.
 *
 * Every function takes the same five arguments and returns nothing:
 *
 * | argument   | what it is |
 * |------------|------------|
 * | src        | source image, image_size[0] x image_size[1] elements, read only |
 * | image_size | the two image extents as doubles; element (i, j) is at src[i + j * image_size[0]] |
 * | mask       | structuring element, one byte per element in the same layout; nonzero selects |
 * | mask_size  | the two mask extents as doubles |
 * | dst        | destination image with the extents of src, written by the call |
 *
 * @par Sizes
 * Extents are whole numbers from 0 to 2^31 - 1 (a fractional part is truncated); the mask's element
 * count and a line of the image in bytes must fit a signed 32-bit integer. Calls with sizes outside
 * these limits (NaN, negative, too large) write nothing, and so do calls with a mask too large for the
 * platform library's buffers (for real32 only the clean-up pass then runs over dst). Only the part of
 * the mask within the image's reach counts, so a small image takes a mask of any size.
 *
 * @par Overlap
 * src and dst may be the same array or overlap in part: the call then reads a copy of src, or, for
 * an image of more than 2^31 - 1 bytes, makes the result in bands of rows read from a window of saved
 * source rows (a few MiB for common masks). Out of memory, dst is left untouched and nothing leaks.
 *
 * @par Anchor
 * With cx = (mask_size[0] - 1) / 2 and cy = (mask_size[1] - 1) / 2 (integer division) and (p, q) the
 * selected mask elements:
 *   - erode(f)(i, j)  = min of f(i + p - cx, j + q - cy)
 *   - dilate(f)(i, j) = max of f(i - p + cx, j - q + cy)
 *
 * Dilation uses the mask reflected through its anchor, so dilation and erosion are an adjoint pair for
 * every mask size: openings and closings never shift the image, also for even-sized masks.
 *
 * @par Border and special values
 * Positions outside the image read as the type's identity (the lowest value for dilation, the highest
 * for erosion; for real32 the largest finite magnitude, and results equal to +-3.4028235e38 are
 * returned as +-infinity), so the border never changes a result. A mask that selects nothing gives the
 * lowest value of the type (dilation) or the highest (erosion), -infinity and +infinity for real32. A
 * NaN at a selected position makes the real32 result NaN; -0 orders below +0.
 *
 * @par Thread safety
 * The functions keep no state, create no threads and take no locks, so any number of calls may run at
 * once (a call that writes a dst another call reads or writes races with it).
 */

/**
 * @brief Dilates a uint8 image: dst(i, j) = max of src(i - p + cx, j - q + cy) over the selected (p, q).
 * @param src        the source image, read only
 * @param image_size its extents {width, height}; element (i, j) is at src[i + j * width]
 * @param mask       the structuring element, nonzero bytes select
 * @param mask_size  its extents {width, height}
 * @param dst        the result, of src's extents; may be src or overlap it
 */
ZRMORPHOP_API void dilate_uint8_ipp(const uint8_t *src, const double *image_size, const uint8_t *mask,
                                    const double *mask_size, uint8_t *dst);
/**
 * @brief Dilates an int16 image, as dilate_uint8_ipp().
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void dilate_int16_ipp(const int16_t *src, const double *image_size, const uint8_t *mask,
                                    const double *mask_size, int16_t *dst);
/**
 * @brief Dilates a uint16 image, as dilate_uint8_ipp().
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void dilate_uint16_ipp(const uint16_t *src, const double *image_size, const uint8_t *mask,
                                     const double *mask_size, uint16_t *dst);
/**
 * @brief Dilates a real32 image, as dilate_uint8_ipp(); NaN propagates, +-3.4028235e38 become +-infinity.
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void dilate_real32_ipp(const float *src, const double *image_size, const uint8_t *mask,
                                     const double *mask_size, float *dst);
/**
 * @brief Erodes a uint8 image: dst(i, j) = min of src(i + p - cx, j + q - cy) over the selected (p, q).
 * @param src        the source image, read only
 * @param image_size its extents {width, height}; element (i, j) is at src[i + j * width]
 * @param mask       the structuring element, nonzero bytes select
 * @param mask_size  its extents {width, height}
 * @param dst        the result, of src's extents; may be src or overlap it
 */
ZRMORPHOP_API void erode_uint8_ipp(const uint8_t *src, const double *image_size, const uint8_t *mask,
                                   const double *mask_size, uint8_t *dst);
/**
 * @brief Erodes an int16 image, as erode_uint8_ipp().
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void erode_int16_ipp(const int16_t *src, const double *image_size, const uint8_t *mask,
                                   const double *mask_size, int16_t *dst);
/**
 * @brief Erodes a uint16 image, as erode_uint8_ipp().
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void erode_uint16_ipp(const uint16_t *src, const double *image_size, const uint8_t *mask,
                                    const double *mask_size, uint16_t *dst);
/**
 * @brief Erodes a real32 image, as erode_uint8_ipp(); NaN propagates, +-3.4028235e38 become +-infinity.
 * @param src the source image  @param image_size its extents  @param mask the structuring element
 * @param mask_size its extents  @param dst the result
 */
ZRMORPHOP_API void erode_real32_ipp(const float *src, const double *image_size, const uint8_t *mask,
                                    const double *mask_size, float *dst);

#ifdef __cplusplus
}
#endif

#endif
