// SPDX-License-Identifier: BSD-3-Clause
// Sample conversions between uint8, uint16, int16 and real32, by value or by range.
#include "conversions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

#include "tool_error.hpp"

namespace tool {
namespace {

// Where v lies in its range, 0 to 1: an integer type's whole range, or the given range for real32
// (a range of one value puts it at 0 and anything above at 1).
template <typename T>
double to_unit(T v, real_range range) {
    // Both ends are widened to double before subtracting. For int16, -32768 gives 0, 32767 gives 1
    // and 0 gives 32768 / 65535, just above one half.
    if constexpr (std::is_floating_point_v<T>) {
        if (range.high > range.low) return (double(v) - range.low) / (range.high - range.low);
        // NaN compares false with the range's high, so it needs its own test here; it is passed on
        // as NaN and from_unit decides what it becomes.
        return double(v) > range.high ? 1.0 : std::isnan(v) ? double(v) : 0.0;
    } else {
        return (double(v) - std::numeric_limits<T>::lowest()) / (double(std::numeric_limits<T>::max()) - std::numeric_limits<T>::lowest());
    }
}

template <typename T>
T from_unit(double u) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(u);
    } else {
        // Undoes to_unit over T's whole range. NaN is replaced before the clamp, which would let
        // it through to lround, where its result is unspecified. Halves round away from zero: 0.5
        // becomes 127.5 and then 128 in uint8, and 32768 - 32768 = 0 in int16.
        const double span = double(std::numeric_limits<T>::max()) - std::numeric_limits<T>::lowest();
        const double clamped = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
        return static_cast<T>(std::lround(clamped * span) + static_cast<long>(std::numeric_limits<T>::lowest()));
    }
}

// By value: false when v has no equal (after rounding, for real32 to an integer) in To.
template <typename From, typename To>
bool keep_value(From v, To &out) {
    if constexpr (std::is_floating_point_v<To>) {
        out = static_cast<To>(v);
        return true;
    } else {
        // nearbyint follows the current rounding mode, by default halves to even, so 2.5 becomes 2
        // and 3.5 becomes 4.
        const double d = std::is_floating_point_v<From> ? std::nearbyint(double(v)) : double(v);
        // Tested after rounding, so 255.4 fits uint8 as 255 but 255.5 becomes 256 and is refused.
        // The negated form also refuses NaN, for which both comparisons are false; casting such
        // values to an integer would be undefined.
        if (!(d >= std::numeric_limits<To>::lowest() && d <= std::numeric_limits<To>::max())) return false;
        out = static_cast<To>(d);
        return true;
    }
}

// Returns -1, or the first column that keep_value refuses; the columns before it are already
// written by then. Equal types are copied as they are, whatever scale and range say. The scaled
// path has no failure to report, since from_unit clamps for integer types.
template <typename From, typename To>
int64_t convert(const From *in, int64_t width, bool scale, real_range range, To *out) {
    if constexpr (std::is_same_v<From, To>) {
        std::copy(in, in + width, out);
    } else if (scale) {
        for (int64_t x = 0; x < width; ++x) out[x] = from_unit<To>(to_unit(in[x], range));
    } else {
        for (int64_t x = 0; x < width; ++x)
            if (!keep_value(in[x], out[x])) return x;
    }
    return -1;
}

std::string number(double value) {
    char text[32];
    // Nine significant digits tell any two floats apart, and the integer limits used here print in
    // full, such as -32768.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The values a type's samples span as --scale sees them: real32 in the given range.
std::string span(pixel_type type, real_range range) {
    return with_type(type, [&](auto *t) {
        using T = std::remove_pointer_t<decltype(t)>;
        if constexpr (std::is_floating_point_v<T>) return number(range.low) + " to " + number(range.high);
        else return number(std::numeric_limits<T>::lowest()) + " to " + number(std::numeric_limits<T>::max());
    });
}

}  // namespace

real_extent finite_extent(const image &img) {
    real_extent extent;
    if (img.type != pixel_type::real32) return extent;
    // The bounds start inverted, so the first finite sample sets both. Infinities neither widen
    // the range nor count as NaN: NaN, 2, +inf, 5 gives 2 to 5 with one NaN.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    const float *values = img.pixels<float>();
    for (size_t k = 0, n = img.pixel_count(); k < n; ++k) {
        const float v = values[k];
        if (std::isnan(v)) ++extent.nans;
        else if (std::isfinite(v)) low = std::min(low, double(v)), high = std::max(high, double(v));
    }
    // Without a finite sample low is still above high, and the default 0 to 0 stays. A single
    // distinct value passes as a range of one value, which to_unit handles apart.
    if (low <= high) extent.range = {low, high};
    return extent;
}

std::string scale_note(pixel_type from, pixel_type to, real_range range, int64_t nans) {
    // The range describes the source; a real32 target is shown as 0 to 1, which is what from_unit
    // is given to write.
    std::string note = "--scale maps " + std::string(type_name(from)) + " " + span(from, range) + " onto " +
                       type_name(to) + " " + span(to, {0, 1});
    if (from == pixel_type::real32) {
        const std::string lowest = with_type(to, [](auto *t) {
            return number(std::numeric_limits<std::remove_pointer_t<decltype(t)>>::lowest());
        });
        note += ", values beyond clamped; NaN becomes " + lowest + " (" + std::to_string(nans) +
                (nans == 1 ? " pixel)" : " pixels)");
    }
    return note;
}

int64_t convert_row(const image &src, int64_t y, pixel_type to, bool scale, void *out, real_range range) {
    // The outer call fixes the source type and the inner one the target, so each pair gets its own
    // convert. The buffer at out must hold src.width samples of the target type, suitably aligned.
    return with_type(src.type, [&](auto *from_type) {
        using From = std::remove_pointer_t<decltype(from_type)>;
        const From *in = reinterpret_cast<const From *>(src.row(y));
        return with_type(to, [&](auto *to_type) {
            using To = std::remove_pointer_t<decltype(to_type)>;
            return convert(in, src.width, scale, range, static_cast<To *>(out));
        });
    });
}

image convert_image(image &&src, pixel_type to, bool scale, const char *hint, real_range range) {
    if (src.type == to) return std::move(src);
    image result(src.width, src.height, to, src.depth);
    for (int64_t y = 0; y < src.rows(); ++y) {
        const int64_t x = convert_row(src, y, to, scale, result.row(y), range);
        if (x >= 0) {
            // The value is read again from the source, because the refused sample was not stored
            // in the result.
            const std::string value = with_type(src.type, [&](auto *type) {
                using T = std::remove_pointer_t<decltype(type)>;
                const T v = reinterpret_cast<const T *>(src.row(y))[x];
                return std::is_floating_point_v<T> ? std::to_string(double(v)) : std::to_string(long(v));
            });
            // Rows run on through the planes, so y is split by the height: with 100 rows a page, y
            // = 250 is row 50 of page 2, counting from 0.
            const std::string where = src.depth == 1 ? std::to_string(x) + ", " + std::to_string(y)
                                                      : std::to_string(x) + ", " + std::to_string(y % src.height) +
                                                            " of page " + std::to_string(y / src.height);
            throw io_error("pixel (" + where + ") holds " + value +
                           ", which " + type_name(to) + " cannot hold; " + hint);
        }
    }
    src = image();
    return result;
}

}  // namespace tool
