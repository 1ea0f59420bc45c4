// SPDX-License-Identifier: BSD-3-Clause
// zrmorph.hpp: the C++ face of libzrmorph over its C interface: typed views, footprints, an RAII
// plan and exceptions carrying the status and its reason. Header only; the C functions stay the ABI.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "zrmorph.h"

/**
 * @file zrmorph.hpp
 * @brief The C++ face of libzrmorph (header only, C++17): typed views, footprints (disk, square,
 * rectangle, diamond), an RAII plan, and exceptions carrying the status and the reason for it. The C
 * functions of zrmorph.h stay the ABI; their rules (anchor, borders, statuses, threads) hold here as
 * there.
 */

/** @brief The C++ interface of libzrmorph. */
namespace zrm {

/**
 * @brief Thrown for every status other than #ZRM_OK (#ZRM_CANCELLED included).
 *
 * what() is zrm_status_message() of the status, then ": " and the reason when there is one, e.g.
 * "invalid argument: dst row step 100 is shorter than a row of 640 uint16, 1280 bytes".
 */
class error : public std::runtime_error {
public:
    /**
     * @brief An error for status s of the call this thread made last, with its reason.
     * @param s the status; the reason is zrm_error_detail() of the calling thread
     */
    explicit error(zrm_status s) : error(s, zrm_error_detail()) {}
    /**
     * @brief An error for status s with a reason of the caller's.
     * @param s      the status
     * @param detail the reason: which argument and why; empty for none
     */
    error(zrm_status s, const std::string &detail)
        : std::runtime_error(detail.empty() ? zrm_status_message(s) : zrm_status_message(s) + (": " + detail)),
          status_(s), detail_at_(std::strlen(zrm_status_message(s)) + (detail.empty() ? 0 : 2)) {}
    /** @brief The status of the failed call. @return a #zrm_status value other than #ZRM_OK */
    zrm_status status() const noexcept { return status_; }
    /** @brief The reason alone, as zrm_error_detail() gave it. @return the end of what(); empty for none */
    const char *detail() const noexcept { return what() + detail_at_; }

private:
    zrm_status status_;
    size_t detail_at_;  // where the reason starts in what()
};

/**
 * @brief Throws zrm::error unless s is #ZRM_OK.
 * @param s the status a call of this thread returned just now
 * @throws error for any other status, with the reason zrm_error_detail() gives
 */
inline void check(zrm_status s) {
    if (s != ZRM_OK) throw error(s);
}

/** @brief The #zrm_type of the element type E: element<E>::type, for the eight types of #zrm_type. */
template <class E> struct element;
/// @cond specialisations
template <> struct element<uint8_t> { static constexpr zrm_type type = ZRM_UINT8; };
template <> struct element<int16_t> { static constexpr zrm_type type = ZRM_INT16; };
template <> struct element<uint16_t> { static constexpr zrm_type type = ZRM_UINT16; };
template <> struct element<float> { static constexpr zrm_type type = ZRM_FLOAT32; };
template <> struct element<int32_t> { static constexpr zrm_type type = ZRM_INT32; };
template <> struct element<int64_t> { static constexpr zrm_type type = ZRM_INT64; };
template <> struct element<double> { static constexpr zrm_type type = ZRM_FLOAT64; };
template <> struct element<int8_t> { static constexpr zrm_type type = ZRM_INT8; };
/// @endcond

/**
 * @brief A view of width x height elements of E at data, rows step_bytes apart: a typed #zrm_image.
 *
 * E may be const for sources. Nothing is copied: the view refers to the caller's memory.
 * @tparam E the element type, one of element's eight, const for a source
 */
template <class E>
class view {
public:
    /** @brief E without const. */
    using value_type = std::remove_const_t<E>;
    /**
     * @brief A view of the caller's memory.
     * @param data       element (0, 0)
     * @param width      elements per row
     * @param height     rows
     * @param step_bytes bytes from one row to the next; 0: packed rows (width x sizeof(E))
     */
    view(E *data, int64_t width, int64_t height, int64_t step_bytes = 0)
        : image_{const_cast<value_type *>(data), width, height,
                 step_bytes ? step_bytes : width * int64_t(sizeof(E)), element<value_type>::type} {}
    /** @brief A view of mutable elements serves as a source as well. @param other the mutable view */
    template <class F, class = std::enable_if_t<std::is_same_v<const F, E> && !std::is_same_v<F, E>>>
    view(const view<F> &other) : image_(other.c()) {}
    /** @brief The C view. @return the #zrm_image this view passes to the C functions */
    const zrm_image &c() const { return image_; }
    /** @brief Element (0, 0). @return the caller's memory */
    E *data() const { return static_cast<E *>(image_.data); }
    /** @brief Elements per row. @return the width */
    int64_t width() const { return image_.width; }
    /** @brief Rows. @return the height */
    int64_t height() const { return image_.height; }
    /** @brief Bytes from one row to the next. @return the step */
    int64_t step() const { return image_.step; }

private:
    zrm_image image_;
};

/** @brief A structuring element: width x height bytes, row after row, nonzero on (not copied); a typed #zrm_mask. */
class mask {
public:
    /**
     * @brief A mask over the caller's cells.
     * @param data   width x height bytes, cell (p, q) at data[p + q * width]
     * @param width  cells per row
     * @param height rows
     */
    mask(const uint8_t *data, int64_t width, int64_t height) : mask_{data, width, height} {}
    /** @brief The C mask. @return the #zrm_mask passed to the C functions */
    const zrm_mask &c() const { return mask_; }

private:
    zrm_mask mask_;
};

/**
 * @brief A structuring element that owns its cells, width x height bytes of 0 or 1, row after row;
 * disk(), square(), rectangle() and diamond() build the common ones. It serves wherever a mask does.
 */
class footprint {
public:
    /**
     * @brief width x height cells, all off.
     * @param width  cells per row, from 0 to 2^31 - 1
     * @param height rows, from 0 to 2^31 - 1
     * @throws error #ZRM_INVALID_ARGUMENT for a negative extent, #ZRM_MASK_TOO_LARGE beyond 2^31 - 1
     * @throws std::bad_alloc when the cells cannot be allocated
     */
    footprint(int64_t width, int64_t height) : width_(width), height_(height) {
        for (int64_t n : {width, height}) {
            if (n < 0) throw error(ZRM_INVALID_ARGUMENT, "footprint extent " + std::to_string(n) + " is negative");
            if (n > INT32_MAX)
                throw error(ZRM_MASK_TOO_LARGE, "footprint extent " + std::to_string(n) + " is beyond 2^31 - 1");
        }
        cells_.resize(size_t(width) * size_t(height));
    }
    /** @brief Cell (x, y), 0 or 1. @param x the column @param y the row @return the cell */
    uint8_t &at(int64_t x, int64_t y) { return cells_[size_t(x + y * width_)]; }
    /** @brief Cell (x, y), 0 or 1. @param x the column @param y the row @return the cell */
    uint8_t at(int64_t x, int64_t y) const { return cells_[size_t(x + y * width_)]; }
    /** @brief Cells per row. @return the width */
    int64_t width() const { return width_; }
    /** @brief Rows. @return the height */
    int64_t height() const { return height_; }
    /** @brief The cells that are on. @return their count */
    int64_t count() const {
        int64_t n = 0;
        for (uint8_t c : cells_) n += c;
        return n;
    }
    /** @brief A mask over these cells, valid while the footprint lives. @return the mask */
    operator mask() const { return mask(cells_.data(), width_, height_); }

private:
    int64_t width_, height_;
    std::vector<uint8_t> cells_;
};

/// @cond internal
namespace internal {
// The footprint of the (2 radius + 1) square's cells whose offsets (dx, dy) from its centre pass on.
template <class Predicate>
footprint centred(int64_t radius, const char *shape, Predicate on) {
    if (radius < 0) throw error(ZRM_INVALID_ARGUMENT, std::string(shape) + " radius " + std::to_string(radius) + " is negative");
    if (radius > (INT32_MAX - 1) / 2)
        throw error(ZRM_MASK_TOO_LARGE, std::string(shape) + " radius " + std::to_string(radius) + " is beyond 2^30 - 1");
    footprint f(2 * radius + 1, 2 * radius + 1);
    for (int64_t y = 0; y <= 2 * radius; ++y)
        for (int64_t x = 0; x <= 2 * radius; ++x) f.at(x, y) = on(x - radius, y - radius) ? 1 : 0;
    return f;
}
}  // namespace internal
/// @endcond

/**
 * @brief The cells within Euclidean distance radius of the centre of a (2 radius + 1) square:
 * dx^2 + dy^2 <= radius^2 (scikit-image's disk; disk(1) is the cross of 5 cells).
 * @param radius from 0 to 2^30 - 1
 * @return the footprint
 * @throws error #ZRM_INVALID_ARGUMENT for a negative radius, #ZRM_MASK_TOO_LARGE beyond 2^30 - 1
 */
inline footprint disk(int64_t radius) {
    return internal::centred(radius, "disk", [radius](int64_t dx, int64_t dy) { return dx * dx + dy * dy <= radius * radius; });
}

/**
 * @brief The cells within city-block distance radius of the centre of a (2 radius + 1) square:
 * |dx| + |dy| <= radius (scikit-image's diamond).
 * @param radius from 0 to 2^30 - 1
 * @return the footprint
 * @throws error #ZRM_INVALID_ARGUMENT for a negative radius, #ZRM_MASK_TOO_LARGE beyond 2^30 - 1
 */
inline footprint diamond(int64_t radius) {
    return internal::centred(radius, "diamond", [radius](int64_t dx, int64_t dy) { return std::llabs(dx) + std::llabs(dy) <= radius; });
}

/**
 * @brief width x height cells, all on. Width (columns) comes first, as everywhere in this header;
 * scikit-image's rectangle takes (rows, columns).
 * @param width  cells per row
 * @param height rows
 * @return the footprint
 * @throws error as footprint::footprint()
 */
inline footprint rectangle(int64_t width, int64_t height) {
    footprint f(width, height);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) f.at(x, y) = 1;
    return f;
}

/**
 * @brief side x side cells, all on (scikit-image's square).
 * @param side cells per row and rows
 * @return the footprint
 * @throws error as footprint::footprint()
 */
inline footprint square(int64_t side) { return rectangle(side, side); }

/** @brief The C options (#zrm_options), made with their defaults. */
struct options : zrm_options {
    /** @brief The defaults, by zrm_options_init(). */
    options() { zrm_options_init(this); }
};

/// @cond internal
namespace internal {
// T itself, where it does not take part in deducing a template argument.
template <class T> struct same { using type = T; };
}  // namespace internal
/// @endcond

/**
 * @brief zrm_morph() on typed views: one operation of src into dst.
 *
 * The element type is dst's: src may be a view of const or of mutable elements of it.
 * @tparam E the element type, not const
 * @param op  a #zrm_operation value
 * @param src the source view
 * @param dst the destination view, of src's extents; may be src or overlap it
 * @param m   the structuring element (a mask or a footprint)
 * @param o   the options
 * @throws error for every status of zrm_morph() other than #ZRM_OK
 * @par Thread safety
 * As zrm_morph().
 */
template <class E>
void morph(zrm_operation op, view<const typename internal::same<E>::type> src, view<E> dst, const mask &m,
           const options &o = options()) {
    static_assert(!std::is_const_v<E>, "the destination is a view of mutable elements");
    check(zrm_morph(op, &src.c(), &dst.c(), &m.c(), &o));
}

/**
 * @brief A #zrm_plan for images of E and one extent, one mask and options; freed with the object.
 * @tparam E the element type
 * @par Thread safety
 * run() may be called from many threads at once.
 */
template <class E>
class plan {
public:
    /**
     * @brief zrm_plan_create() for images of E.
     * @param width  the images' width
     * @param height the images' height
     * @param m      the structuring element (copied)
     * @param o      the options (copied)
     * @throws error for every status of zrm_plan_create() other than #ZRM_OK
     */
    plan(int64_t width, int64_t height, const mask &m, const options &o = options()) {
        zrm_plan *p = nullptr;
        check(zrm_plan_create(&p, element<E>::type, width, height, &m.c(), &o));
        plan_.reset(p);
    }
    /**
     * @brief zrm_plan_run(): one operation of src into dst.
     * @param op  a #zrm_operation value
     * @param src the source view, of the plan's extents
     * @param dst the destination view, of the plan's extents
     * @throws error for every status of zrm_plan_run() other than #ZRM_OK
     */
    void run(zrm_operation op, view<const E> src, view<E> dst) const {
        check(zrm_plan_run(plan_.get(), op, &src.c(), &dst.c()));
    }

private:
    struct destroy {
        void operator()(zrm_plan *p) const { zrm_plan_destroy(p); }
    };
    std::unique_ptr<zrm_plan, destroy> plan_;
};

}  // namespace zrm
