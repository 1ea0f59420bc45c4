// SPDX-License-Identifier: BSD-3-Clause
// zrmorph.hpp: the C++ face of libzrmorph over its C interface: typed views of images and arrays,
// footprints, RAII plans and exceptions carrying the status and its reason. Header only; the C
// functions stay the ABI.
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
 * @brief The C++ face of libzrmorph (header only, C++17): typed views of images and arrays,
 * footprints (disk, square, rectangle, diamond; ball, cube, octahedron), RAII plans, and exceptions
 * carrying the status and the reason for it. The C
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

/** @brief The #zrm_type of the element type E: element<E>::type, for the ten types of #zrm_type. */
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
template <> struct element<uint32_t> { static constexpr zrm_type type = ZRM_UINT32; };
template <> struct element<uint64_t> { static constexpr zrm_type type = ZRM_UINT64; };
/// @endcond

/**
 * @brief A view of width x height elements of E at data, rows step_bytes apart: a typed #zrm_image.
 *
 * E may be const for sources. Nothing is copied: the view refers to the caller's memory.
 * @tparam E the element type, one of element's ten, const for a source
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
// Throws for a radius whose (2 radius + 1) extent a footprint cannot have.
inline void check_radius(int64_t radius, const char *shape) {
    if (radius < 0) throw error(ZRM_INVALID_ARGUMENT, std::string(shape) + " radius " + std::to_string(radius) + " is negative");
    if (radius > (INT32_MAX - 1) / 2)
        throw error(ZRM_MASK_TOO_LARGE, std::string(shape) + " radius " + std::to_string(radius) + " is beyond 2^30 - 1");
}
// The footprint of the (2 radius + 1) square's cells whose offsets (dx, dy) from its centre pass on.
template <class Predicate>
footprint centred(int64_t radius, const char *shape, Predicate on) {
    check_radius(radius, shape);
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
// A plan of the C interface, freed by destroy with its owner.
template <class Plan, void (*destroy)(Plan *)>
struct owned_plan {
    struct free_plan {
        void operator()(Plan *p) const { destroy(p); }
    };
    std::unique_ptr<Plan, free_plan> plan;
    // Takes the plan that create(&plan) makes; throws for its failure.
    template <class Create>
    explicit owned_plan(Create create) {
        Plan *p = nullptr;
        check(create(&p));
        plan.reset(p);
    }
};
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
    plan(int64_t width, int64_t height, const mask &m, const options &o = options())
        : plan_([&](zrm_plan **p) { return zrm_plan_create(p, element<E>::type, width, height, &m.c(), &o); }) {}
    /**
     * @brief zrm_plan_run(): one operation of src into dst.
     * @param op  a #zrm_operation value
     * @param src the source view, of the plan's extents
     * @param dst the destination view, of the plan's extents
     * @throws error for every status of zrm_plan_run() other than #ZRM_OK
     */
    void run(zrm_operation op, view<const E> src, view<E> dst) const {
        check(zrm_plan_run(plan_.plan.get(), op, &src.c(), &dst.c()));
    }

private:
    internal::owned_plan<zrm_plan, zrm_plan_destroy> plan_;
};

/**
 * @brief A view of an array of E of rank 1 to #ZRM_MAX_RANK in the caller's memory: a typed #zrm_array.
 *
 * Axis 0 is the outermost; strides are in bytes, as #zrm_array describes. Nothing is copied or
 * checked here: the calls refuse what #zrm_array does not allow (a rank beyond #ZRM_MAX_RANK among
 * it: only the first #ZRM_MAX_RANK extents are kept, and the rank as given).
 * @tparam E the element type, one of element's ten, const for a source
 */
template <class E>
class array_view {
public:
    /** @brief E without const. */
    using value_type = std::remove_const_t<E>;
    /**
     * @brief A view of the caller's memory.
     * @param data    element (0, ..., 0)
     * @param extents elements along each axis, axis 0 first
     * @param strides bytes from one index of each axis to the next; empty: a packed array in C order
     * @throws error #ZRM_INVALID_ARGUMENT when strides are given and their count is not the extents'
     */
    array_view(E *data, const std::vector<int64_t> &extents, const std::vector<int64_t> &strides = {})
        : array_{const_cast<value_type *>(data), element<value_type>::type, int32_t(extents.size()), {}, {}} {
        if (!strides.empty() && strides.size() != extents.size())
            throw error(ZRM_INVALID_ARGUMENT, "array_view: " + std::to_string(extents.size()) + " extents and " +
                                                  std::to_string(strides.size()) + " strides");
        int64_t packed = int64_t(sizeof(E));
        for (size_t k = extents.size(); k-- > 0;) {
            if (k >= ZRM_MAX_RANK) continue;
            array_.extent[k] = extents[k];
            array_.stride[k] = strides.empty() ? packed : strides[k];
            packed *= extents[k];
        }
    }
    /** @brief A view of mutable elements serves as a source as well. @param other the mutable view */
    template <class F, class = std::enable_if_t<std::is_same_v<const F, E> && !std::is_same_v<F, E>>>
    array_view(const array_view<F> &other) : array_(other.c()) {}
    /** @brief The C view. @return the #zrm_array this view passes to the C functions */
    const zrm_array &c() const { return array_; }
    /** @brief Element (0, ..., 0). @return the caller's memory */
    E *data() const { return static_cast<E *>(array_.data); }
    /** @brief The number of axes. @return the rank */
    int32_t rank() const { return array_.rank; }
    /** @brief Elements along an axis. @param axis from 0 to rank() - 1 @return the extent */
    int64_t extent(int32_t axis) const { return array_.extent[axis]; }
    /** @brief Bytes from one index of an axis to the next. @param axis from 0 to rank() - 1 @return the stride */
    int64_t stride(int32_t axis) const { return array_.stride[axis]; }

private:
    zrm_array array_;
};

/**
 * @brief A structuring element of an array's rank: the caller's cells in C order (not copied), or
 * a box given by its extents alone; a typed #zrm_array_mask.
 */
class array_mask {
public:
    /**
     * @brief A mask over the caller's cells.
     * @param cells   the product of the extents bytes in C order (the last axis contiguous), nonzero on
     * @param extents cells along each axis, axis 0 first
     */
    array_mask(const uint8_t *cells, const std::vector<int64_t> &extents)
        : mask_{cells, ZRM_MASK_CELLS, int32_t(extents.size()), {}} {
        for (size_t k = 0; k < extents.size() && k < ZRM_MAX_RANK; ++k) mask_.extent[k] = extents[k];
    }
    /** @brief A box of the extents, every cell on, with no cells to hold. @param extents cells along each axis @return the mask */
    static array_mask box(const std::vector<int64_t> &extents) {
        array_mask m(nullptr, extents);
        m.mask_.kind = ZRM_MASK_BOX;
        return m;
    }
    /** @brief The C mask. @return the #zrm_array_mask passed to the C functions */
    const zrm_array_mask &c() const { return mask_; }

private:
    zrm_array_mask mask_;
};

/**
 * @brief A structuring element of rank 1 to #ZRM_MAX_RANK that owns its cells, 0 or 1 in C order;
 * ball(), cube() and octahedron() build the common ones. It serves wherever an array_mask does.
 */
class array_footprint {
public:
    /**
     * @brief Cells of the extents, all off.
     * @param extents cells along each axis, axis 0 first, each from 0 to 2^31 - 1
     * @throws error #ZRM_INVALID_ARGUMENT for a rank outside 1 to #ZRM_MAX_RANK or a negative extent,
     *         #ZRM_MASK_TOO_LARGE for an extent beyond 2^31 - 1 or cells beyond the address space
     * @throws std::bad_alloc when the cells cannot be allocated
     */
    explicit array_footprint(const std::vector<int64_t> &extents) : extents_(extents) {
        if (extents.empty() || extents.size() > ZRM_MAX_RANK)
            throw error(ZRM_INVALID_ARGUMENT, "footprint rank " + std::to_string(extents.size()) + " is outside 1 to " +
                                                  std::to_string(ZRM_MAX_RANK));
        size_t cells = 1;
        for (int64_t n : extents) {
            if (n < 0) throw error(ZRM_INVALID_ARGUMENT, "footprint extent " + std::to_string(n) + " is negative");
            if (n > INT32_MAX)
                throw error(ZRM_MASK_TOO_LARGE, "footprint extent " + std::to_string(n) + " is beyond 2^31 - 1");
            if (n > 0 && cells > SIZE_MAX / 2 / size_t(n))
                throw error(ZRM_MASK_TOO_LARGE, "footprint cells beyond the address space");
            cells *= size_t(n);
        }
        cells_.resize(cells);
    }
    /** @brief The cell at an index, 0 or 1. @param index one entry per axis @return the cell */
    uint8_t &at(const std::vector<int64_t> &index) { return cells_[offset(index)]; }
    /** @brief The cell at an index, 0 or 1. @param index one entry per axis @return the cell */
    uint8_t at(const std::vector<int64_t> &index) const { return cells_[offset(index)]; }
    /** @brief The number of axes. @return the rank */
    int32_t rank() const { return int32_t(extents_.size()); }
    /** @brief Cells along each axis. @return the extents, axis 0 first */
    const std::vector<int64_t> &extents() const { return extents_; }
    /** @brief The cells in C order. @return the cells */
    const std::vector<uint8_t> &cells() const { return cells_; }
    /** @brief The cells that are on. @return their count */
    int64_t count() const {
        int64_t n = 0;
        for (uint8_t c : cells_) n += c;
        return n;
    }
    /** @brief A mask over these cells, valid while the footprint lives. @return the mask */
    operator array_mask() const { return array_mask(cells_.data(), extents_); }

private:
    size_t offset(const std::vector<int64_t> &index) const {
        size_t at = 0;
        for (size_t k = 0; k < extents_.size(); ++k) at = at * size_t(extents_[k]) + size_t(index[k]);
        return at;
    }
    std::vector<int64_t> extents_;
    std::vector<uint8_t> cells_;
};

/// @cond internal
namespace internal {
// The footprint of the (2 radius + 1) cube's cells whose offsets (dz, dy, dx) from its centre pass on.
template <class Predicate>
array_footprint centred_3d(int64_t radius, const char *shape, Predicate on) {
    check_radius(radius, shape);
    const int64_t n = 2 * radius + 1;
    array_footprint f({n, n, n});
    for (int64_t z = 0; z < n; ++z)
        for (int64_t y = 0; y < n; ++y)
            for (int64_t x = 0; x < n; ++x) f.at({z, y, x}) = on(z - radius, y - radius, x - radius) ? 1 : 0;
    return f;
}
}  // namespace internal
/// @endcond

/**
 * @brief The cells within Euclidean distance radius of the centre of a (2 radius + 1) cube:
 * dx^2 + dy^2 + dz^2 <= radius^2 (scikit-image's ball; ball(1) is the 7 cells of a 3-D cross).
 * @param radius from 0 to 2^30 - 1 (and the (2 radius + 1)^3 cells within memory)
 * @return the footprint, of rank 3
 * @throws error #ZRM_INVALID_ARGUMENT for a negative radius, #ZRM_MASK_TOO_LARGE beyond 2^30 - 1 or
 *         cells beyond the address space
 * @throws std::bad_alloc when the cells cannot be allocated
 */
inline array_footprint ball(int64_t radius) {
    return internal::centred_3d(radius, "ball", [radius](int64_t dz, int64_t dy, int64_t dx) {
        return dx * dx + dy * dy + dz * dz <= radius * radius;
    });
}

/**
 * @brief The cells within city-block distance radius of the centre of a (2 radius + 1) cube:
 * |dx| + |dy| + |dz| <= radius (scikit-image's octahedron).
 * @param radius from 0 to 2^30 - 1 (and the (2 radius + 1)^3 cells within memory)
 * @return the footprint, of rank 3
 * @throws error #ZRM_INVALID_ARGUMENT for a negative radius, #ZRM_MASK_TOO_LARGE beyond 2^30 - 1 or
 *         cells beyond the address space
 * @throws std::bad_alloc when the cells cannot be allocated
 */
inline array_footprint octahedron(int64_t radius) {
    return internal::centred_3d(radius, "octahedron", [radius](int64_t dz, int64_t dy, int64_t dx) {
        return std::llabs(dx) + std::llabs(dy) + std::llabs(dz) <= radius;
    });
}

/**
 * @brief side x side x side cells, all on (scikit-image's cube). array_mask::box({side, side, side})
 * is the same mask with no cells to hold.
 * @param side cells along each axis
 * @return the footprint, of rank 3
 * @throws error as array_footprint::array_footprint()
 */
inline array_footprint cube(int64_t side) {
    array_footprint f({side, side, side});
    for (int64_t z = 0; z < side; ++z)
        for (int64_t y = 0; y < side; ++y)
            for (int64_t x = 0; x < side; ++x) f.at({z, y, x}) = 1;
    return f;
}

/** @brief The C options of the calls on arrays (#zrm_array_options), made with their defaults. */
struct array_options : zrm_array_options {
    /** @brief The defaults, by zrm_array_options_init(). */
    array_options() { zrm_array_options_init(this); }
};

/**
 * @brief zrm_morph_array() on typed views: one operation of src into dst.
 *
 * The element type is dst's: src may be a view of const or of mutable elements of it.
 * @tparam E the element type, not const
 * @param op  a #zrm_operation value
 * @param src the source view
 * @param dst the destination view, of src's rank and extents; may be src or overlap it
 * @param m   the structuring element (an array_mask or an array_footprint)
 * @param o   the options
 * @throws error for every status of zrm_morph_array() other than #ZRM_OK
 * @par Thread safety
 * As zrm_morph_array().
 */
template <class E>
void morph_array(zrm_operation op, array_view<const typename internal::same<E>::type> src, array_view<E> dst,
                 const array_mask &m, const array_options &o = array_options()) {
    static_assert(!std::is_const_v<E>, "the destination is a view of mutable elements");
    check(zrm_morph_array(op, &src.c(), &dst.c(), &m.c(), &o));
}

/**
 * @brief zrm_reconstruct() on typed views: the reconstruction of marker under mask (#ZRM_DILATE) or
 * over it (#ZRM_ERODE) into dst.
 * @tparam E the element type, not const
 * @param op        #ZRM_DILATE or #ZRM_ERODE
 * @param marker    the marker
 * @param mask      the mask, of marker's rank and extents
 * @param dst       the result; may be marker or mask
 * @param footprint the neighbours (an array_mask or an array_footprint)
 * @param o         the anchor and progress
 * @throws error for every status of zrm_reconstruct() other than #ZRM_OK
 * @par Thread safety
 * As zrm_reconstruct().
 */
template <class E>
void reconstruct(zrm_operation op, array_view<const typename internal::same<E>::type> marker,
                 array_view<const typename internal::same<E>::type> mask, array_view<E> dst,
                 const array_mask &footprint, const array_options &o = array_options()) {
    static_assert(!std::is_const_v<E>, "the destination is a view of mutable elements");
    check(zrm_reconstruct(op, &marker.c(), &mask.c(), &dst.c(), &footprint.c(), &o));
}

/**
 * @brief A #zrm_array_plan for arrays of E and one rank and extents, one mask and options; freed
 * with the object.
 * @tparam E the element type
 * @par Thread safety
 * run() may be called from many threads at once.
 */
template <class E>
class array_plan {
public:
    /**
     * @brief zrm_array_plan_create() for arrays of E.
     * @param extents the arrays' extents, axis 0 first
     * @param m       the structuring element (copied)
     * @param o       the options (copied)
     * @throws error for every status of zrm_array_plan_create() other than #ZRM_OK
     */
    array_plan(const std::vector<int64_t> &extents, const array_mask &m, const array_options &o = array_options())
        : plan_([&](zrm_array_plan **p) {
              return zrm_array_plan_create(p, element<E>::type, int32_t(extents.size()), extents.data(), &m.c(), &o);
          }) {}
    /**
     * @brief zrm_array_plan_run(): one operation of src into dst.
     * @param op  a #zrm_operation value
     * @param src the source view, of the plan's rank and extents
     * @param dst the destination view, likewise
     * @throws error for every status of zrm_array_plan_run() other than #ZRM_OK
     */
    void run(zrm_operation op, array_view<const E> src, array_view<E> dst) const {
        check(zrm_array_plan_run(plan_.plan.get(), op, &src.c(), &dst.c()));
    }

private:
    internal::owned_plan<zrm_array_plan, zrm_array_plan_destroy> plan_;
};

}  // namespace zrm
