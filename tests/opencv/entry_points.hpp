// SPDX-License-Identifier: BSD-3-Clause
// Our entry points for the comparisons with OpenCV (the differential test and the benchmarks),
// taken from the tests' one entry-point table.
#ifndef ZRMORPHOP_ENTRY_POINTS_HPP
#define ZRMORPHOP_ENTRY_POINTS_HPP

#include <cstdint>

#include "../support/entry_points.hpp"
#include "opencv_morphology.hpp"

namespace zrmorphop_opencv {

template <typename T>
struct element_type {
    static constexpr const char *name = zrtest::entry_points<T>::type_name;
};

inline const char *op_name(operation op) { return zrtest::operation_name(op); }

// Calls our entry point on a width x height image with a mask_w x mask_h mask.
template <typename T>
void run_ours(operation op, const T *src, int width, int height, const uint8_t *mask, int mask_w, int mask_h, T *dst) {
    zrtest::run_entry_point(op, src, width, height, mask, mask_w, mask_h, dst);
}

}  // namespace zrmorphop_opencv

#endif
