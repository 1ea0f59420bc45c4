// SPDX-License-Identifier: BSD-3-Clause
// The eight exported functions, each the instance of the generic procedure for its type and operation.
#include "zrmorphop.h"

#include "morphop_ipp.hpp"

using zrmorphop::morphop_ipp;
using zrmorphop::operation;

extern "C" {

void dilate_uint8_ipp(const uint8_t *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                      uint8_t *dst) {
    // Dilation copies the mask back to front: a 3x1 mask {1, 0, 0} becomes {0, 0, 1}, so with cx =
    // 1 each result is src(i + 1).
    morphop_ipp<uint8_t, operation::dilate>(src, image_size, mask, mask_size, dst);
}
void dilate_int16_ipp(const int16_t *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                      int16_t *dst) {
    // The identity is signed here, so an all-zero mask fills dst with -32768, not 0.
    morphop_ipp<int16_t, operation::dilate>(src, image_size, mask, mask_size, dst);
}
void dilate_uint16_ipp(const uint16_t *src, const double *image_size, const uint8_t *mask,
                       const double *mask_size, uint16_t *dst) {
    // Two-byte elements halve the widest line: width 1073741823 passes the size check, 1073741824
    // returns with dst unwritten.
    morphop_ipp<uint16_t, operation::dilate>(src, image_size, mask, mask_size, dst);
}
void dilate_real32_ipp(const float *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                       float *dst) {
    // An all-zero mask writes -infinity directly and returns before the platform stages and their
    // clean-up pass.
    morphop_ipp<float, operation::dilate>(src, image_size, mask, mask_size, dst);
}
void erode_uint8_ipp(const uint8_t *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                     uint8_t *dst) {
    // Erosion keeps the mask order, so {1, 0, 0} gives src(i - 1), the opposite shift to dilation.
    morphop_ipp<uint8_t, operation::erode>(src, image_size, mask, mask_size, dst);
}
void erode_int16_ipp(const int16_t *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                     int16_t *dst) {
    morphop_ipp<int16_t, operation::erode>(src, image_size, mask, mask_size, dst);
}
void erode_uint16_ipp(const uint16_t *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                      uint16_t *dst) {
    // Outside pixels read as 65535, which cannot lower a minimum.
    morphop_ipp<uint16_t, operation::erode>(src, image_size, mask, mask_size, dst);
}
void erode_real32_ipp(const float *src, const double *image_size, const uint8_t *mask, const double *mask_size,
                      float *dst) {
    // Four-byte elements limit the width to 536870911.
    morphop_ipp<float, operation::erode>(src, image_size, mask, mask_size, dst);
}

}  // extern "C"
