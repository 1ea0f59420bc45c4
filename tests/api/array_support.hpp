// SPDX-License-Identifier: BSD-3-Clause
// Test support for the C API's calls on arrays: strided arrays of any rank with a sentinel between
// and around their elements, masks of cells or boxes, and a brute-force oracle written from the
// header's definitions (each axis's border folded step by step).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "api_support.hpp"

namespace apitest {

// An array of the extents whose every axis has `pad` spare elements past the ones inside it (so
// that strides are larger than the inner axes span) and a margin before and after, all holding a
// sentinel, so that writes outside the view show.
template <class E>
struct nd_array {
    int32_t rank;
    int64_t extent[ZRM_MAX_RANK] = {}, stride[ZRM_MAX_RANK] = {};  // strides in elements
    int64_t margin, count = 1;
    std::vector<E> store;
    explicit nd_array(const std::vector<int64_t> &extents, int64_t pad = 1, E sentinel = E(77))
        : rank(int32_t(extents.size())), margin(5) {
        int64_t inner = 1;  // the elements axes k + 1 .. rank - 1 span (one for the innermost)
        for (int32_t k = rank - 1; k >= 0; --k) {
            extent[k] = extents[size_t(k)];
            stride[k] = k == rank - 1 ? 1 : inner + pad;
            inner += (std::max<int64_t>(extent[k], 1) - 1) * stride[k];
            count *= extent[k];
        }
        store.assign(size_t(2 * margin + inner), sentinel);
    }
    E *origin() { return store.data() + margin; }
    const E *origin() const { return store.data() + margin; }
    // The element at C-order position n.
    int64_t offset_of(int64_t n) const {
        int64_t off = 0;
        for (int32_t k = rank - 1; k >= 0; --k) {
            off += (n % extent[k]) * stride[k];
            n /= extent[k];
        }
        return off;
    }
    E &at(int64_t n) { return origin()[offset_of(n)]; }
    E at(int64_t n) const { return origin()[offset_of(n)]; }
    zrm_array view() {
        zrm_array v{origin(), type_of<E>(), rank, {}, {}};
        for (int32_t k = 0; k < rank; ++k) v.extent[k] = extent[k], v.stride[k] = stride[k] * int64_t(sizeof(E));
        return v;
    }
    std::vector<E> elements() const {
        std::vector<E> out;
        for (int64_t n = 0; n < count; ++n) out.push_back(at(n));
        return out;
    }
    void fill(std::mt19937 &rng) {
        for (int64_t n = 0; n < count; ++n) at(n) = random_value<E>(rng);
    }
};

// A mask of cells (C order) or a box.
struct nd_mask {
    std::vector<int64_t> extent;
    std::vector<uint8_t> cells;  // empty for a box
    zrm_array_mask c() const {
        zrm_array_mask m{cells.empty() ? nullptr : cells.data(), cells.empty() ? ZRM_MASK_BOX : ZRM_MASK_CELLS,
                         int32_t(extent.size()), {}};
        for (size_t k = 0; k < extent.size(); ++k) m.extent[k] = extent[k];
        return m;
    }
    int64_t size() const {
        int64_t n = 1;
        for (int64_t e : extent) n *= e;
        return n;
    }
    bool on(int64_t n) const { return cells.empty() || cells[size_t(n)] != 0; }
};

inline nd_mask random_nd_mask(const std::vector<int64_t> &extent, std::mt19937 &rng, int percent_on = 60) {
    nd_mask m{extent, {}};
    m.cells = random_mask(m.size(), 1, rng, percent_on);
    return m;
}

inline zrm_array_options array_options(zrm_border border = ZRM_BORDER_IGNORE, int threads = 1) {
    zrm_array_options o;
    zrm_array_options_init(&o);
    for (zrm_border &b : o.border) b = border;
    o.threads = threads;
    return o;
}

// Dilation or erosion as the header defines it, axis by axis (inputs without NaN or -0): a cell
// outside along an ignore axis is passed over, outside along a constant axis reads the constant,
// outside along the others only reads the folded position.
template <class E>
std::vector<E> nd_oracle(bool dilate, const nd_array<E> &src, const nd_mask &mask, const zrm_array_options &o) {
    const int32_t r = src.rank;
    std::vector<E> out;
    for (int64_t n = 0; n < src.count; ++n) {
        int64_t i[ZRM_MAX_RANK];
        for (int64_t k = r - 1, rest = n; k >= 0; --k) i[k] = rest % src.extent[k], rest /= src.extent[k];
        E acc = identity<E>(dilate);
        for (int64_t c = 0; c < mask.size(); ++c) {
            if (!mask.on(c)) continue;
            int64_t pos = 0;
            bool ignored = false, constant = false;
            for (int64_t k = r - 1, rest = c; k >= 0; --k) {
                const int64_t m = mask.extent[size_t(k)], p = rest % m;
                rest /= m;
                const int64_t a = o.explicit_anchor ? o.anchor[k] : (m - 1) / 2;
                int64_t s = dilate ? i[k] - p + a : i[k] + p - a;
                if (s < 0 || s >= src.extent[k]) {
                    ignored = ignored || o.border[k] == ZRM_BORDER_IGNORE;
                    constant = constant || o.border[k] == ZRM_BORDER_CONSTANT;
                    s = fold(s, src.extent[k], o.border[k]);
                }
                pos = pos + s * src.stride[k];
            }
            if (ignored) continue;
            const E v = constant ? converted<E>(o.border_value) : src.origin()[pos];
            acc = dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
        }
        out.push_back(acc);
    }
    return out;
}

}  // namespace apitest
