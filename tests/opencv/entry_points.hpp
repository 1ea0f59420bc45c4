// Picks our entry point for an element type and an operation, so tests and benchmarks can be generic over both.
#ifndef ZRMORPHOP_ENTRY_POINTS_HPP
#define ZRMORPHOP_ENTRY_POINTS_HPP

#include <cstdint>

#include "opencv_morphology.hpp"
#include "zrmorphop.h"

namespace zrmorphop_opencv {

template <typename T>
using entry_point = void (*)(const T *, const double *, const uint8_t *, const double *, T *);

template <typename T> struct element_type;
template <> struct element_type<uint8_t> {
    static constexpr const char *name = "uint8";
    static constexpr entry_point<uint8_t> dilate = dilate_uint8_ipp, erode = erode_uint8_ipp;
};
template <> struct element_type<int16_t> {
    static constexpr const char *name = "int16";
    static constexpr entry_point<int16_t> dilate = dilate_int16_ipp, erode = erode_int16_ipp;
};
template <> struct element_type<uint16_t> {
    static constexpr const char *name = "uint16";
    static constexpr entry_point<uint16_t> dilate = dilate_uint16_ipp, erode = erode_uint16_ipp;
};
template <> struct element_type<float> {
    static constexpr const char *name = "real32";
    static constexpr entry_point<float> dilate = dilate_real32_ipp, erode = erode_real32_ipp;
};

template <typename T> entry_point<T> our_entry_point(morph_op op) {
    return op == morph_op::dilate ? element_type<T>::dilate : element_type<T>::erode;
}

inline const char *op_name(morph_op op) { return op == morph_op::dilate ? "dilate" : "erode"; }

// Calls our entry point on a width x height image with a mask_w x mask_h mask.
template <typename T>
void run_ours(morph_op op, const T *src, int width, int height, const uint8_t *mask, int mask_w, int mask_h, T *dst) {
    const double image_size[2] = {static_cast<double>(width), static_cast<double>(height)};
    const double mask_size[2] = {static_cast<double>(mask_w), static_cast<double>(mask_h)};
    our_entry_point<T>(op)(src, image_size, mask, mask_size, dst);
}

}  // namespace zrmorphop_opencv

#endif
