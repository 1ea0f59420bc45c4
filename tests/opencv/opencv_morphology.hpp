// SPDX-License-Identifier: BSD-3-Clause
// OpenCV's erode/dilate set up to compute exactly what our entry points compute (used as test oracle and benchmark baseline).
#ifndef ZRMORPHOP_OPENCV_MORPHOLOGY_HPP
#define ZRMORPHOP_OPENCV_MORPHOLOGY_HPP

#include <cstddef>
#include <cstdint>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/types.hpp"

namespace zrmorphop_opencv {

using zrengine::operation;
// The benchmarks' name for the operation.
using morph_op = operation;

template <typename T> int cv_depth();
template <> inline int cv_depth<uint8_t>() { return CV_8U; }
template <> inline int cv_depth<int16_t>() { return CV_16S; }
template <> inline int cv_depth<uint16_t>() { return CV_16U; }
template <> inline int cv_depth<float>() { return CV_32F; }

// The value outside pixels read as: the identity of the operation among finite values.
template <typename T> T border_value(operation op) {
    return op == operation::dilate ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
}

// A kernel and anchor for cv::erode/cv::dilate. Erosion uses the caller's mask as it is, anchored at
// ((w - 1) / 2, (h - 1) / 2). Our dilation is max f(i - p + cx, j - q + cy), while OpenCV's is
// max f(x + kx - ax, y + ky - ay) without reflection: so OpenCV gets the mask rotated by 180 degrees
// (cell p becomes w - 1 - p) and the anchor w - 1 - cx, h - 1 - cy.
struct cv_kernel {
    cv::Mat kernel;
    cv::Point anchor;
};

inline cv_kernel equivalent_kernel(operation op, const uint8_t *mask, int mask_w, int mask_h) {
    cv::Mat as_given(mask_h, mask_w, CV_8U, const_cast<uint8_t *>(mask));
    const int cx = (mask_w - 1) / 2, cy = (mask_h - 1) / 2;
    cv_kernel result;
    if (op == operation::erode) {
        result.kernel = as_given.clone();
        result.anchor = cv::Point(cx, cy);
    } else {
        cv::flip(as_given, result.kernel, -1);
        result.anchor = cv::Point(mask_w - 1 - cx, mask_h - 1 - cy);
    }
    return result;
}

// Runs OpenCV on a width x height image stored line after line (element (i, j) at i + j * width).
// The mask must select at least one cell: OpenCV returns arbitrary values for an all-zero kernel
// (and copies the image for a 1 x 1 kernel whatever its byte), where we return the identity.
template <typename T>
void run_opencv(operation op, const T *src, int width, int height, const cv_kernel &k, T *dst) {
    if (width <= 0 || height <= 0) return;
    const cv::Mat in(height, width, cv_depth<T>(), const_cast<T *>(src));
    cv::Mat out(height, width, cv_depth<T>(), dst);
    // An explicit border value: the default one means "identity" too, but that is OpenCV's own rule.
    const cv::Scalar border = cv::Scalar::all(static_cast<double>(border_value<T>(op)));
    if (op == operation::erode)
        cv::erode(in, out, k.kernel, k.anchor, 1, cv::BORDER_CONSTANT, border);
    else
        cv::dilate(in, out, k.kernel, k.anchor, 1, cv::BORDER_CONSTANT, border);
    CV_Assert(out.data == reinterpret_cast<uchar *>(dst));  // OpenCV wrote into our buffer
}

// Our real32 entry points return +-infinity where the result is the largest finite magnitude.
inline void restore_infinities(float *values, size_t count) {
    const float top = std::numeric_limits<float>::max();
    for (size_t i = 0; i < count; ++i) {
        if (values[i] == top)
            values[i] = std::numeric_limits<float>::infinity();
        else if (values[i] == -top)
            values[i] = -std::numeric_limits<float>::infinity();
    }
}
template <typename T> void restore_infinities(T *, size_t) {}

// What our entry point should return, computed by OpenCV.
template <typename T>
void opencv_equivalent(operation op, const T *src, int width, int height, const uint8_t *mask, int mask_w,
                       int mask_h, T *dst) {
    run_opencv(op, src, width, height, equivalent_kernel(op, mask, mask_w, mask_h), dst);
    restore_infinities(dst, static_cast<size_t>(width) * static_cast<size_t>(height));
}

}  // namespace zrmorphop_opencv

#endif
