// SPDX-License-Identifier: BSD-3-Clause
// zrmorph.hpp: the C++ face of libzrmorph over its C interface: typed views, an RAII plan and
// exceptions carrying the status. Header only; the C functions stay the ABI.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "zrmorph.h"

/**
 * @file zrmorph.hpp
 * @brief The C++ face of libzrmorph (header only, C++17): typed views, an RAII plan, and exceptions
 * carrying the status. The C functions of zrmorph.h stay the ABI; their rules (anchor, borders,
 * statuses, threads) hold here as there.
 */

/** @brief The C++ interface of libzrmorph. */
namespace zrm {

/** @brief Thrown for every status other than #ZRM_OK (#ZRM_CANCELLED included). */
class error : public std::runtime_error {
public:
    /** @brief An error for status s, with zrm_status_message(s) as what(). @param s the status */
    explicit error(zrm_status s) : std::runtime_error(zrm_status_message(s)), status_(s) {}
    /** @brief The status of the failed call. @return a #zrm_status value other than #ZRM_OK */
    zrm_status status() const noexcept { return status_; }

private:
    zrm_status status_;
};

/** @brief Throws zrm::error unless s is #ZRM_OK. @param s a status @throws error for any other status */
inline void check(zrm_status s) {
    if (s != ZRM_OK) throw error(s);
}

/** @brief The #zrm_type of the element type E: element<E>::type, for the seven types of #zrm_type. */
template <class E> struct element;
/// @cond specialisations
template <> struct element<uint8_t> { static constexpr zrm_type type = ZRM_UINT8; };
template <> struct element<int16_t> { static constexpr zrm_type type = ZRM_INT16; };
template <> struct element<uint16_t> { static constexpr zrm_type type = ZRM_UINT16; };
template <> struct element<float> { static constexpr zrm_type type = ZRM_FLOAT32; };
template <> struct element<int32_t> { static constexpr zrm_type type = ZRM_INT32; };
template <> struct element<int64_t> { static constexpr zrm_type type = ZRM_INT64; };
template <> struct element<double> { static constexpr zrm_type type = ZRM_FLOAT64; };
/// @endcond

/**
 * @brief A view of width x height elements of E at data, rows step_bytes apart: a typed #zrm_image.
 *
 * E may be const for sources. Nothing is copied: the view refers to the caller's memory.
 * @tparam E the element type, one of element's seven, const for a source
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

/** @brief The C options (#zrm_options), made with their defaults. */
struct options : zrm_options {
    /** @brief The defaults, by zrm_options_init(). */
    options() { zrm_options_init(this); }
};

/**
 * @brief zrm_morph() on typed views: one operation of src into dst.
 * @param op  a #zrm_operation value
 * @param src the source view
 * @param dst the destination view, of src's extents; may be src or overlap it
 * @param m   the structuring element
 * @param o   the options
 * @throws error for every status of zrm_morph() other than #ZRM_OK
 * @par Thread safety
 * As zrm_morph().
 */
template <class E>
void morph(zrm_operation op, view<const E> src, view<E> dst, const mask &m, const options &o = options()) {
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
