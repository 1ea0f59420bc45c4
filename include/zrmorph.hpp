// SPDX-License-Identifier: BSD-3-Clause
// zrmorph.hpp: the C++ face of libzrmorph over its C interface: typed views, an RAII plan and
// exceptions carrying the status. Header only; the C functions stay the ABI.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "zrmorph.h"

namespace zrm {

// Thrown for every status other than ZRM_OK (ZRM_CANCELLED included).
class error : public std::runtime_error {
public:
    explicit error(zrm_status s) : std::runtime_error(zrm_status_message(s)), status_(s) {}
    zrm_status status() const noexcept { return status_; }

private:
    zrm_status status_;
};

inline void check(zrm_status s) {
    if (s != ZRM_OK) throw error(s);
}

template <class E> struct element;
template <> struct element<uint8_t> { static constexpr zrm_type type = ZRM_UINT8; };
template <> struct element<int16_t> { static constexpr zrm_type type = ZRM_INT16; };
template <> struct element<uint16_t> { static constexpr zrm_type type = ZRM_UINT16; };
template <> struct element<float> { static constexpr zrm_type type = ZRM_FLOAT32; };
template <> struct element<int32_t> { static constexpr zrm_type type = ZRM_INT32; };
template <> struct element<int64_t> { static constexpr zrm_type type = ZRM_INT64; };
template <> struct element<double> { static constexpr zrm_type type = ZRM_FLOAT64; };

// A view of width x height elements of E at data, rows step_bytes apart (0: packed rows). E may be
// const for sources. Nothing is copied: the view refers to the caller's memory.
template <class E>
class view {
public:
    using value_type = std::remove_const_t<E>;
    view(E *data, int64_t width, int64_t height, int64_t step_bytes = 0)
        : image_{const_cast<value_type *>(data), width, height,
                 step_bytes ? step_bytes : width * int64_t(sizeof(E)), element<value_type>::type} {}
    // A view of mutable elements serves as a source as well.
    template <class F, class = std::enable_if_t<std::is_same_v<const F, E> && !std::is_same_v<F, E>>>
    view(const view<F> &other) : image_(other.c()) {}
    const zrm_image &c() const { return image_; }
    E *data() const { return static_cast<E *>(image_.data); }
    int64_t width() const { return image_.width; }
    int64_t height() const { return image_.height; }
    int64_t step() const { return image_.step; }

private:
    zrm_image image_;
};

// A structuring element: width x height bytes, row after row, nonzero on (not copied).
class mask {
public:
    mask(const uint8_t *data, int64_t width, int64_t height) : mask_{data, width, height} {}
    const zrm_mask &c() const { return mask_; }

private:
    zrm_mask mask_;
};

// The C options with their defaults.
struct options : zrm_options {
    options() { zrm_options_init(this); }
};

template <class E>
void morph(zrm_operation op, view<const E> src, view<E> dst, const mask &m, const options &o = options()) {
    check(zrm_morph(op, &src.c(), &dst.c(), &m.c(), &o));
}

// A plan for images of E and one extent, one mask and options; runs may be concurrent.
template <class E>
class plan {
public:
    plan(int64_t width, int64_t height, const mask &m, const options &o = options()) {
        zrm_plan *p = nullptr;
        check(zrm_plan_create(&p, element<E>::type, width, height, &m.c(), &o));
        plan_.reset(p);
    }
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
