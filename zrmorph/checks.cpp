// SPDX-License-Identifier: BSD-3-Clause
// Argument checks, the option defaults, status texts and the version.
#include "checks.hpp"

#include <cstdint>
#include <cstddef>
#include <limits>

#include "engine/element_types.hpp"

namespace zrmorph {

namespace {

// The API's type values are the engine's element types.
static_assert(ZRM_UINT8 == int(zripp::element_type::u8) && ZRM_INT16 == int(zripp::element_type::s16) &&
                  ZRM_UINT16 == int(zripp::element_type::u16) && ZRM_FLOAT32 == int(zripp::element_type::f32) &&
                  ZRM_INT32 == int(zripp::element_type::s32) && ZRM_INT64 == int(zripp::element_type::s64) &&
                  ZRM_FLOAT64 == int(zripp::element_type::f64),
              "zrm_type values are the engine's element types");
bool known_type(zrm_type t) { return zripp::element_bytes(zripp::element_type(int32_t(t))) != 0; }

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

bool known_operation(zrm_operation op) { return op >= ZRM_DILATE && op <= ZRM_BLACKHAT; }

zrm_status check_plan_arguments(zrm_type type, int64_t width, int64_t height, const zrm_mask &mask,
                                const zrm_options &o) {
    if (!known_type(type)) return ZRM_INVALID_ARGUMENT;
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return ZRM_INVALID_ARGUMENT;
    if (mask.width < 0 || mask.height < 0) return ZRM_INVALID_ARGUMENT;
    if (mask.width > INT32_MAX || mask.height > INT32_MAX) return ZRM_MASK_TOO_LARGE;
    if (mask.width > 0 && mask.height > 0) {
        if (!mask.data) return ZRM_INVALID_ARGUMENT;
        if (mask.width * mask.height > int64_t(std::numeric_limits<size_t>::max() / 2)) return ZRM_MASK_TOO_LARGE;
    }
    if (o.border < ZRM_BORDER_IGNORE || o.border > ZRM_BORDER_WRAP) return ZRM_INVALID_ARGUMENT;
    if (o.arithmetic != ZRM_SATURATE && o.arithmetic != ZRM_WRAP) return ZRM_INVALID_ARGUMENT;
    if (o.threads < ZRM_THREADS_AUTO) return ZRM_INVALID_ARGUMENT;
    if (o.explicit_anchor && (!fits_int32(o.anchor_x) || !fits_int32(o.anchor_y))) return ZRM_INVALID_ARGUMENT;
    // The reflected anchor w - 1 - a must fit the engine's 32 bits as well.
    if (o.explicit_anchor && (!fits_int32(mask.width - 1 - o.anchor_x) || !fits_int32(mask.height - 1 - o.anchor_y)))
        return ZRM_INVALID_ARGUMENT;
    return ZRM_OK;
}

zrm_status check_view(const zrm_image &view, zrm_type type, int64_t width, int64_t height, int64_t *span) {
    if (view.type != type || view.width != width || view.height != height) return ZRM_INVALID_ARGUMENT;
    const int64_t elem = zripp::element_bytes(zripp::element_type(int32_t(type)));
    if (view.step < 0) return ZRM_INVALID_ARGUMENT;
    *span = 0;
    if (width == 0 || height == 0) return ZRM_OK;
    if (!view.data || view.step < width * elem || view.step % elem != 0) return ZRM_INVALID_ARGUMENT;
    const uintptr_t start = reinterpret_cast<uintptr_t>(view.data);
    if (start % uintptr_t(elem) != 0) return ZRM_INVALID_ARGUMENT;
    // The last row's end must be addressable: (height - 1) * step + width * elem past data.
    if (height - 1 > (INT64_MAX - width * elem) / view.step) return ZRM_INVALID_ARGUMENT;
    const int64_t bytes = (height - 1) * view.step + width * elem;
    if (uint64_t(bytes) > UINTPTR_MAX - start) return ZRM_INVALID_ARGUMENT;
    *span = bytes;
    return ZRM_OK;
}

}  // namespace zrmorph

extern "C" void zrm_options_init(zrm_options *o) {
    if (!o) return;
    *o = zrm_options{};
    o->border = ZRM_BORDER_IGNORE;
    o->threads = ZRM_THREADS_AUTO;
    o->arithmetic = ZRM_SATURATE;
}

extern "C" const char *zrm_status_message(zrm_status status) {
    switch (status) {
        case ZRM_OK: return "ok";
        case ZRM_INVALID_ARGUMENT: return "invalid argument";
        case ZRM_MASK_TOO_LARGE: return "mask too large for the engine's 32-bit extents and buffers";
        case ZRM_OUT_OF_MEMORY: return "out of memory";
        case ZRM_CANCELLED: return "cancelled by the progress callback";
    }
    return "unknown status";
}

extern "C" const char *zrm_version(void) { return ZRM_VERSION_STRING; }
