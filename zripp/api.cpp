// The platform library's exported morphology functions: argument checks, then the plan (Init)
// or the active engine (operations). Nothing here touches memory before the checks pass.
#include <cstring>

#include "engine/engine.hpp"
#include "plan.hpp"
#include "zripp.h"

namespace zripp {

namespace {

template <class E>
constexpr element_type element_of();
template <>
constexpr element_type element_of<uint8_t>() { return element_type::u8; }
template <>
constexpr element_type element_of<int16_t>() { return element_type::s16; }
template <>
constexpr element_type element_of<uint16_t>() { return element_type::u16; }
template <>
constexpr element_type element_of<float>() { return element_type::f32; }

zripp_status check_extents(zripp_size roi, zripp_size mask) {
    if (roi.width <= 0 || roi.height <= 0) return zripp_err_image_size;
    if (mask.width <= 0 || mask.height <= 0) return zripp_err_mask_size;
    if (int64_t(mask.width) * mask.height > INT32_MAX) return zripp_err_overflow;
    return zripp_ok;
}

template <class E>
zripp_status get_size(zripp_size roi, zripp_size mask, int *spec_size, int *buffer_size) {
    if (spec_size == nullptr || buffer_size == nullptr) return zripp_err_null_pointer;
    if (const zripp_status status = check_extents(roi, mask); status != zripp_ok) return status;
    layout geometry;
    if (!compute_layout(roi, mask, sizeof(E), &geometry)) return zripp_err_overflow;
    *spec_size = int(geometry.spec_bytes);
    *buffer_size = int(geometry.work_bytes);
    return zripp_ok;
}

template <class E>
zripp_status init(zripp_size roi, const uint8_t *mask, zripp_size mask_size, zripp_morph_spec *spec, uint8_t *buffer) {
    if (mask == nullptr || spec == nullptr || buffer == nullptr) return zripp_err_null_pointer;
    if (const zripp_status status = check_extents(roi, mask_size); status != zripp_ok) return status;
    layout geometry;
    if (!compute_layout(roi, mask_size, sizeof(E), &geometry)) return zripp_err_overflow;
    auto *bytes = reinterpret_cast<unsigned char *>(spec);
    // The work buffer is Init's scratch; its alignment slack is part of the promised bytes.
    auto *scratch = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(buffer) + 63) & ~uintptr_t(63));
    plan header;
    build_plan(roi, mask, mask_size, element_of<E>(), geometry, &header, reinterpret_cast<run *>(bytes + sizeof(plan)),
               scratch);
    seal_plan(&header, bytes + sizeof(plan));
    std::memcpy(bytes, &header, sizeof header);
    return zripp_ok;
}

template <class E, bool IsDilation>
zripp_status morphology(const E *src, int src_step, E *dst, int dst_step, zripp_size roi, zripp_border_type border,
                        E border_value, const zripp_morph_spec *spec, uint8_t *buffer) {
    if (src == nullptr || dst == nullptr || spec == nullptr || buffer == nullptr) return zripp_err_null_pointer;
    if (roi.width <= 0 || roi.height <= 0) return zripp_err_image_size;
    const int64_t line_bytes = int64_t(roi.width) * int64_t(sizeof(E));
    if (line_bytes > INT32_MAX) return zripp_err_overflow;
    if (src_step < line_bytes || dst_step < line_bytes) return zripp_err_step;
    if (border != zripp_border_const) return zripp_err_border;
    const auto *bytes = reinterpret_cast<const unsigned char *>(spec);
    plan header;
    std::memcpy(&header, bytes, sizeof header);
    if (!plan_is_sealed(header, bytes + sizeof(plan), element_of<E>())) return zripp_err_spec;
    if (roi.width > header.roi.width || roi.height > header.roi.height) return zripp_err_roi;

    const operation_args args{&header, bytes + sizeof(plan), src, src_step, dst, dst_step, roi, &border_value, buffer};
    active_engine().run[int(element_of<E>()) - 1][IsDilation](args);
    return zripp_ok;
}

}  // namespace

}  // namespace zripp

using zripp::get_size;
using zripp::init;
using zripp::morphology;

extern "C" {

zripp_status ippiMorphologyBorderGetSize_8u_C1R(zripp_size roi, zripp_size mask_size, int *spec_size, int *buffer_size) {
    return get_size<uint8_t>(roi, mask_size, spec_size, buffer_size);
}
zripp_status ippiMorphologyBorderGetSize_16s_C1R(zripp_size roi, zripp_size mask_size, int *spec_size, int *buffer_size) {
    return get_size<int16_t>(roi, mask_size, spec_size, buffer_size);
}
zripp_status ippiMorphologyBorderGetSize_16u_C1R(zripp_size roi, zripp_size mask_size, int *spec_size, int *buffer_size) {
    return get_size<uint16_t>(roi, mask_size, spec_size, buffer_size);
}
zripp_status ippiMorphologyBorderGetSize_32f_C1R(zripp_size roi, zripp_size mask_size, int *spec_size, int *buffer_size) {
    return get_size<float>(roi, mask_size, spec_size, buffer_size);
}

zripp_status ippiMorphologyBorderInit_8u_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                             zripp_morph_spec *spec, uint8_t *buffer) {
    return init<uint8_t>(roi, mask, mask_size, spec, buffer);
}
zripp_status ippiMorphologyBorderInit_16s_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                              zripp_morph_spec *spec, uint8_t *buffer) {
    return init<int16_t>(roi, mask, mask_size, spec, buffer);
}
zripp_status ippiMorphologyBorderInit_16u_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                              zripp_morph_spec *spec, uint8_t *buffer) {
    return init<uint16_t>(roi, mask, mask_size, spec, buffer);
}
zripp_status ippiMorphologyBorderInit_32f_C1R(zripp_size roi, const uint8_t *mask, zripp_size mask_size,
                                              zripp_morph_spec *spec, uint8_t *buffer) {
    return init<float>(roi, mask, mask_size, spec, buffer);
}

zripp_status ippiDilateBorder_8u_C1R(const uint8_t *src, int src_step, uint8_t *dst, int dst_step, zripp_size roi,
                                     zripp_border_type border, uint8_t border_value, const zripp_morph_spec *spec,
                                     uint8_t *buffer) {
    return morphology<uint8_t, true>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiDilateBorder_16s_C1R(const int16_t *src, int src_step, int16_t *dst, int dst_step, zripp_size roi,
                                      zripp_border_type border, int16_t border_value, const zripp_morph_spec *spec,
                                      uint8_t *buffer) {
    return morphology<int16_t, true>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiDilateBorder_16u_C1R(const uint16_t *src, int src_step, uint16_t *dst, int dst_step, zripp_size roi,
                                      zripp_border_type border, uint16_t border_value, const zripp_morph_spec *spec,
                                      uint8_t *buffer) {
    return morphology<uint16_t, true>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiDilateBorder_32f_C1R(const float *src, int src_step, float *dst, int dst_step, zripp_size roi,
                                      zripp_border_type border, float border_value, const zripp_morph_spec *spec,
                                      uint8_t *buffer) {
    return morphology<float, true>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}

zripp_status ippiErodeBorder_8u_C1R(const uint8_t *src, int src_step, uint8_t *dst, int dst_step, zripp_size roi,
                                    zripp_border_type border, uint8_t border_value, const zripp_morph_spec *spec,
                                    uint8_t *buffer) {
    return morphology<uint8_t, false>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiErodeBorder_16s_C1R(const int16_t *src, int src_step, int16_t *dst, int dst_step, zripp_size roi,
                                     zripp_border_type border, int16_t border_value, const zripp_morph_spec *spec,
                                     uint8_t *buffer) {
    return morphology<int16_t, false>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiErodeBorder_16u_C1R(const uint16_t *src, int src_step, uint16_t *dst, int dst_step, zripp_size roi,
                                     zripp_border_type border, uint16_t border_value, const zripp_morph_spec *spec,
                                     uint8_t *buffer) {
    return morphology<uint16_t, false>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}
zripp_status ippiErodeBorder_32f_C1R(const float *src, int src_step, float *dst, int dst_step, zripp_size roi,
                                     zripp_border_type border, float border_value, const zripp_morph_spec *spec,
                                     uint8_t *buffer) {
    return morphology<float, false>(src, src_step, dst, dst_step, roi, border, border_value, spec, buffer);
}

}  // extern "C"
