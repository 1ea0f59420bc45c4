// SPDX-License-Identifier: BSD-3-Clause
// The composites' combination on one target's vectors: the rows of a result combined with those of
// another image of the same extents, dst = dst - other or dst = other - dst, integers saturating or
// wrapping, reals subtracting as IEEE-754 does. Internal linkage, like the path kernels: each
// target compiles its own copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../types.hpp"

namespace zrengine {
namespace {

// The lanes the vectors take E's bits in: E's own, the signed counterpart for the unsigned 32- and
// 64-bit types, whose differences the targets compute as signed lanes.
template <class E, bool = std::is_unsigned_v<E> && (sizeof(E) >= 4)>
struct combine_lane {
    using type = E;
};
template <class E>
struct combine_lane<E, true> {
    using type = std::make_signed_t<E>;
};

template <class Target, class E>
struct combine_pass {
    static constexpr bool is_real = std::is_floating_point_v<E>;
    // The scalar target takes the lanes one by one below; the others, whole vectors of lanes.
    static constexpr bool vectors = Target::template vec<uint8_t>::lanes > 1;
    using lane = typename combine_lane<E>::type;
    static constexpr bool wide_unsigned = !std::is_same_v<lane, E>;

    // a - b as the combination of one element.
    template <bool Saturate>
    static E one(E a, E b) {
        if constexpr (is_real) {
            return a - b;
        } else if constexpr (!Saturate) {
            using U = std::make_unsigned_t<E>;
            return E(U(U(a) - U(b)));
        } else {
            // Past the top when b is negative, past the bottom otherwise.
            E d;
            if (__builtin_sub_overflow(a, b, &d)) d = b < E(0) ? std::numeric_limits<E>::max() : std::numeric_limits<E>::lowest();
            return d;
        }
    }

    // a - b on a vector. The 8- and 16-bit lanes saturate natively; the unsigned 32- and 64-bit
    // ones take 0 where b is above a (compared as signed with both sign bits flipped); the signed
    // ones take the bottom, or the top when b is negative, where a and b differ in sign and the
    // result takes b's.
    template <bool Saturate, class V>
    static typename V::reg vector(typename V::reg a, typename V::reg b) {
        if constexpr (is_real || !Saturate) {
            return V::sub(a, b);
        } else if constexpr (sizeof(E) <= 2) {
            return V::sub_saturated(a, b);
        } else if constexpr (wide_unsigned) {
            const typename V::reg flip = V::set1(std::numeric_limits<lane>::lowest());
            const typename V::reg below = V::greater(V::bit_xor(b, flip), V::bit_xor(a, flip));
            return V::select(below, V::set1(0), V::sub(a, b));
        } else {
            const typename V::reg d = V::sub(a, b);
            const typename V::reg overflow = V::sign_mask(V::bit_and(V::bit_xor(a, b), V::bit_xor(a, d)));
            const typename V::reg bound = V::bit_xor(V::set1(std::numeric_limits<E>::lowest()), V::sign_mask(b));
            return V::select(overflow, bound, d);
        }
    }

    // `rows` rows of `width` elements, line steps in bytes.
    template <bool DstFirst, bool Saturate>
    static void each_row(E *dst, int64_t dst_step, const E *other, int64_t other_step, int64_t width, int32_t rows) {
        for (int32_t y = 0; y < rows; ++y) {
            E *d_row = reinterpret_cast<E *>(reinterpret_cast<unsigned char *>(dst) + y * dst_step);
            const E *o_row = reinterpret_cast<const E *>(reinterpret_cast<const unsigned char *>(other) + y * other_step);
            int64_t x = 0;
            if constexpr (vectors) {
                using V = typename Target::template vec<lane>;
                auto *d_lanes = reinterpret_cast<lane *>(d_row);
                const auto *o_lanes = reinterpret_cast<const lane *>(o_row);
                for (; x + V::lanes <= width; x += V::lanes) {
                    const typename V::reg d = V::load(d_lanes + x), o = V::load(o_lanes + x);
                    V::store(d_lanes + x, DstFirst ? vector<Saturate, V>(d, o) : vector<Saturate, V>(o, d));
                }
            }
            // The rest one by one: dst is rewritten in place, so no vector may cover its columns twice.
            for (; x < width; ++x)
                d_row[x] = DstFirst ? one<Saturate>(d_row[x], o_row[x]) : one<Saturate>(o_row[x], d_row[x]);
        }
    }

    static void run(void *dst, int64_t dst_step, const void *other, int64_t other_step, int64_t width, int32_t rows,
                    combine_order order, bool saturate) {
        E *d = static_cast<E *>(dst);
        const E *o = static_cast<const E *>(other);
        const bool dst_first = order == combine_order::dst_minus_other;
        if (saturate && !is_real) {
            if (dst_first) each_row<true, true>(d, dst_step, o, other_step, width, rows);
            else each_row<false, true>(d, dst_step, o, other_step, width, rows);
        } else {
            if (dst_first) each_row<true, false>(d, dst_step, o, other_step, width, rows);
            else each_row<false, false>(d, dst_step, o, other_step, width, rows);
        }
    }
};

}  // namespace
}  // namespace zrengine
