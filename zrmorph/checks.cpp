// SPDX-License-Identifier: BSD-3-Clause
// Argument checks, the failure text of each thread, the option defaults, status texts and the
// version.
#include "checks.hpp"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <tuple>
#include <utility>

#include "engine/types.hpp"

namespace zrmorph {

namespace {

// The API's type values are the engine's element types.
static_assert(ZRM_UINT8 == int(zrengine::element_type::u8) && ZRM_INT16 == int(zrengine::element_type::s16) &&
                  ZRM_UINT16 == int(zrengine::element_type::u16) && ZRM_FLOAT32 == int(zrengine::element_type::f32) &&
                  ZRM_INT32 == int(zrengine::element_type::s32) && ZRM_INT64 == int(zrengine::element_type::s64) &&
                  ZRM_FLOAT64 == int(zrengine::element_type::f64) && ZRM_INT8 == int(zrengine::element_type::s8) &&
                  ZRM_UINT32 == int(zrengine::element_type::u32) && ZRM_UINT64 == int(zrengine::element_type::u64) &&
                  zrengine::element_type_count == ZRM_UINT64,
              "zrm_type values are the engine's element types");
bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The text of the calling thread's last failure; a fixed array, so that setting it never fails.
thread_local char detail[256];

}  // namespace

// vsnprintf cuts a text longer than 255 characters and still terminates it. Each call replaces the
// thread's previous text.
zrm_status fail(zrm_status s, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    return s;
}

void clear_detail() { detail[0] = '\0'; }

// Rests on element_bytes giving 0 for a value that is no element type; the static_assert above is
// what lets the cast stand in for a conversion.
bool known_type(zrm_type t) { return zrengine::element_bytes(zrengine::element_type(int32_t(t))) != 0; }

// The return after the switch serves values outside the enumeration, which can arrive here:
// check_view names a view's type in its failure text before anything has shown it to be known.
const char *type_name(zrm_type type) {
    switch (type) {
        case ZRM_UINT8: return "uint8";
        case ZRM_INT16: return "int16";
        case ZRM_UINT16: return "uint16";
        case ZRM_FLOAT32: return "float32";
        case ZRM_INT32: return "int32";
        case ZRM_INT64: return "int64";
        case ZRM_FLOAT64: return "float64";
        case ZRM_INT8: return "int8";
        case ZRM_UINT32: return "uint32";
        case ZRM_UINT64: return "uint64";
    }
    return "unknown";
}

// A range test is enough as long as the operations are numbered without gaps from ZRM_DILATE to
// ZRM_BLACKHAT.
zrm_status check_operation(zrm_operation op) {
    if (op >= ZRM_DILATE && op <= ZRM_BLACKHAT) return ZRM_OK;
    return fail(ZRM_INVALID_ARGUMENT, "op %d is not a zrm_operation value (%d to %d)", op, ZRM_DILATE, ZRM_BLACKHAT);
}

// For an unknown operation it returns 0 and leaves out alone. For a single pass out[1] is an empty
// layout that callers must not run, so they go by the count.
int operation_passes(zrm_operation op, pass_layout out[2]) {
    constexpr zrengine::operation erode = zrengine::operation::erode, dilate = zrengine::operation::dilate;
    // The order matters just where a pass names another image; beside none it is a filler. Top-hat
    // needs other_minus_dst because dst then holds the opening: a source value of 9 opened to 4
    // gives 9 - 4 = 5. Black-hat takes dst_minus_other, its closing being the larger one.
    constexpr zrengine::combine_order minus = zrengine::combine_order::dst_minus_other,
                                      from = zrengine::combine_order::other_minus_dst;
    // The gradient's second pass reads the source again, not the intermediate image, which keeps
    // the erosion until it is subtracted. A source eroded to 2 and dilated to 7 gives 5.
    constexpr role src = role::source, temp = role::intermediate, dst = role::destination, none = role::none;
    // Per operation, in the order of zrm_operation: its passes, the second of a single one unused.
    static constexpr pass_layout layouts[][2] = {
        {{dilate, src, dst, none, minus}, {}},                               // dilate
        {{erode, src, dst, none, minus}, {}},                                // erode
        {{erode, src, temp, none, minus}, {dilate, temp, dst, none, minus}}, // open = dilate(erode(f))
        {{dilate, src, temp, none, minus}, {erode, temp, dst, none, minus}}, // close = erode(dilate(f))
        {{erode, src, temp, none, minus}, {dilate, src, dst, temp, minus}},  // gradient = dilate(f) - erode(f)
        {{erode, src, temp, none, minus}, {dilate, temp, dst, src, from}},   // tophat = f - open(f)
        {{dilate, src, temp, none, minus}, {erode, temp, dst, src, minus}},  // blackhat = close(f) - f
    };
    // op indexes layouts directly, so this test must come first, and the rows must follow the
    // numbering of zrm_operation.
    if (op < ZRM_DILATE || op > ZRM_BLACKHAT) return 0;
    out[0] = layouts[op][0];
    out[1] = layouts[op][1];
    return op == ZRM_DILATE || op == ZRM_ERODE ? 1 : 2;
}

// A plain dilation or erosion needs its own engine plan; the other operations set both entries, as
// their two passes use one of each.
void operation_needs(zrm_operation op, bool need[2]) {
    need[int(zrengine::operation::erode)] = op != ZRM_DILATE;
    need[int(zrengine::operation::dilate)] = op != ZRM_ERODE;
}

// The first failing check decides the status and the text, so the order of the checks is part of
// the result. Extents of zero pass, for the image and for the mask.
zrm_status check_plan_arguments(zrm_type type, int64_t width, int64_t height, const zrm_mask &mask,
                                const zrm_options &o, const char *image) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT, too_large = ZRM_MASK_TOO_LARGE;
    if (!known_type(type))
        return fail(invalid, "%stype %d is not a zrm_type value (%d to %d)", image, type, ZRM_UINT8, ZRM_UINT64);
    for (const auto &[axis, n] : {std::pair{"width", width}, std::pair{"height", height}}) {
        if (n < 0) return fail(invalid, "%s%s %lld is negative", image, axis, (long long)n);
        if (n > INT32_MAX) return fail(invalid, "%s%s %lld is beyond 2^31 - 1", image, axis, (long long)n);
    }
    // Two loops, so that a negative extent is reported ahead of an oversized one: a mask 2^40 wide
    // and -1 high is an invalid argument, not a mask too large.
    const std::pair<const char *, int64_t> mask_extents[] = {{"width", mask.width}, {"height", mask.height}};
    for (const auto &[axis, n] : mask_extents)
        if (n < 0) return fail(invalid, "mask %s %lld is negative", axis, (long long)n);
    for (const auto &[axis, n] : mask_extents)
        if (n > INT32_MAX) return fail(too_large, "mask %s %lld is beyond 2^31 - 1", axis, (long long)n);
    // A mask without cells may have null data.
    if (mask.width > 0 && mask.height > 0) {
        if (!mask.data)
            return fail(invalid, "mask data is null for a %lld x %lld mask", (long long)mask.width, (long long)mask.height);
        // Both extents are at most 2^31 - 1 by now, so the product stays below 2^62 and cannot
        // overflow.
        if (mask.width * mask.height > int64_t(std::numeric_limits<size_t>::max() / 2))
            return fail(too_large, "a mask of %lld x %lld cells is beyond the address space", (long long)mask.width,
                        (long long)mask.height);
    }
    if (o.border < ZRM_BORDER_IGNORE || o.border > ZRM_BORDER_WRAP)
        return fail(invalid, "options border %d is not a zrm_border value (%d to %d)", o.border, ZRM_BORDER_IGNORE,
                    ZRM_BORDER_WRAP);
    if (o.arithmetic != ZRM_SATURATE && o.arithmetic != ZRM_WRAP)
        return fail(invalid, "options arithmetic %d is not a zrm_arithmetic value (%d or %d)", o.arithmetic,
                    ZRM_SATURATE, ZRM_WRAP);
    if (o.threads < ZRM_THREADS_AUTO)
        return fail(invalid, "options threads %d is below ZRM_THREADS_AUTO (%d)", o.threads, ZRM_THREADS_AUTO);
    // Without explicit_anchor the anchor fields are ignored, whatever they hold.
    if (o.explicit_anchor) {
        // The reflected anchor w - 1 - a must fit the engine's 32 bits as well.
        for (const auto &[axis, a, n] : {std::tuple{"x", o.anchor_x, mask.width}, std::tuple{"y", o.anchor_y, mask.height}}) {
            // This must precede the reflected test: with a inside 32 bits, n - 1 - a cannot
            // overflow 64 bits.
            if (!fits_int32(a)) return fail(invalid, "options anchor_%s %lld is beyond 32 bits", axis, (long long)a);
            // An anchor can fit while its reflection does not: a = -2147483646 in 3 cells reflects
            // to 2 + 2147483646 = 2^31, one too many. An anchor outside the mask is not refused as
            // such.
            if (!fits_int32(n - 1 - a))
                return fail(invalid, "options anchor_%s %lld reflected in the mask's %lld cells, %lld, is beyond 32 bits",
                            axis, (long long)a, (long long)n, (long long)(n - 1 - a));
        }
    }
    return ZRM_OK;
}

// The type must be a known one, as its size is a divisor below, and the extents must be within 0
// to 2^31 - 1, so that width * elem cannot overflow. The span leaves out the padding after the
// last row: 3 rows of 10 int16 at a step of 32 span 2 * 32 + 20 = 84 bytes.
zrm_status check_view(const zrm_image &view, zrm_type type, int64_t width, int64_t height, int64_t *span,
                      const char *name, const char *against) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    if (view.type != type)
        return fail(invalid, "%s type %d (%s) differs from %s type %d (%s)", name, view.type, type_name(view.type),
                    against, type, type_name(type));
    if (view.width != width || view.height != height)
        return fail(invalid, "%s extents %lld x %lld differ from %s %lld x %lld", name, (long long)view.width,
                    (long long)view.height, against, (long long)width, (long long)height);
    const int64_t elem = zrengine::element_bytes(zrengine::element_type(int32_t(type)));
    if (view.step < 0) return fail(invalid, "%s row step %lld is negative", name, (long long)view.step);
    *span = 0;
    // An empty view passes with span 0 and whatever data pointer it has, though its type, extents
    // and the sign of its step have been checked.
    if (width == 0 || height == 0) return ZRM_OK;
    if (!view.data)
        return fail(invalid, "%s data is null for a %lld x %lld image", name, (long long)width, (long long)height);
    // This also makes the step positive, which the division by view.step below relies on. It holds
    // for a single row too.
    if (view.step < width * elem)
        return fail(invalid, "%s row step %lld is shorter than a row of %lld %s, %lld bytes", name,
                    (long long)view.step, (long long)width, type_name(type), (long long)(width * elem));
    // With an aligned start, a step of whole elements keeps each row aligned. For 10 int16 a step
    // of 21 is long enough but refused; 22 passes.
    if (view.step % elem != 0)
        return fail(invalid, "%s row step %lld is not a multiple of the %s size, %lld bytes", name,
                    (long long)view.step, type_name(type), (long long)elem);
    const uintptr_t start = reinterpret_cast<uintptr_t>(view.data);
    if (start % uintptr_t(elem) != 0)
        return fail(invalid, "%s data %p is not aligned to the %s size, %lld bytes", name, view.data, type_name(type),
                    (long long)elem);
    // The last row's end must be addressable: (height - 1) * step + width * elem past data.
    if (height - 1 > (INT64_MAX - width * elem) / view.step ||
        uint64_t((height - 1) * view.step + width * elem) > UINTPTR_MAX - start)
        return fail(invalid, "%s rows pass the end of the address space: %lld rows %lld bytes apart from %p", name,
                    (long long)height, (long long)view.step, view.data);
    *span = (height - 1) * view.step + width * elem;
    return ZRM_OK;
}

}  // namespace zrmorph

// The fields not set here become zero, so explicit_anchor is off. A null pointer is ignored.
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

// The pointer leads into the calling thread's own buffer: the next failure or clear_detail on that
// thread changes the text, so a caller who wants to keep it must copy it. Another thread's failure
// does not show here.
extern "C" const char *zrm_error_detail(void) { return zrmorph::detail; }

extern "C" const char *zrm_version(void) { return ZRM_VERSION_STRING; }
