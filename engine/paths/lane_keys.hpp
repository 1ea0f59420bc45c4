// SPDX-License-Identifier: BSD-3-Clause
// How the kernels' lanes stand for elements: the lane type a target computes an element type in,
// and the maps between element bits and lanes (order-preserving keys for the reals, which place
// NaN by the NaN policy, and for the integer types a target has no extremes for, which it computes
// in the lanes of the other signedness). Internal linkage, like all the kernels' code.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "../simd/scalar.hpp"
#include "../types.hpp"

namespace zrengine {
namespace {

// Keys of real element bits and back, on integer lanes of their width of vector type W (one
// lane for W = scalar::vec<...>): negative values get their magnitude bits flipped, then all
// keys move by `shift` (lane_keys explains the NaN placement).
// The magnitude bits of v flipped where its sign bit is set: a target may do it in fewer
// instructions (a select on the sign bit) by providing flip_magnitude_if_negative.
template <class W>
auto flip_magnitude(typename W::reg v, int) -> decltype(W::flip_magnitude_if_negative(v)) {
    return W::flip_magnitude_if_negative(v);
}
template <class W>
typename W::reg flip_magnitude(typename W::reg v, long) {
    return W::bit_xor(v, W::shift_right_logical_1(W::sign_mask(v)));
}
template <class W>
typename W::reg keys_from_float_bits(typename W::reg bits, typename W::reg shift) {
    return W::add(flip_magnitude<W>(bits, 0), shift);
}
template <class W>
typename W::reg float_bits_from_keys(typename W::reg keys, typename W::reg shift) {
    return flip_magnitude<W>(W::sub(keys, shift), 0);
}

// The integer type of T's width and the other signedness.
template <class T>
using other_signedness = std::conditional_t<std::is_signed_v<T>, std::make_unsigned_t<T>, std::make_signed_t<T>>;

// The lanes of E on a target, for the operation Op under the NaN policy Nan. They are
// element_traits's, except that an integer type the target has no extremes for
// (Target::native_extremes<E> false: int8 where bytes compare only as unsigned, uint32 on SSE2,
// uint64 on every x86 target) is computed in the lanes of the other signedness with the sign bit
// flipped, a map that keeps the order (int8: -128 to 0, 127 to 255; uint64: 0 to INT64_MIN,
// 2^64 - 1 to INT64_MAX): rows are flipped as they are read and results as they are stored, so
// that every extreme between is the target's own.
template <class Target, class E, operation Op, nan_policy Nan>
struct lane_keys {
    static constexpr bool is_real = element_traits<E>::is_real;
    static constexpr bool sign_flipped = !is_real && !Target::template native_extremes<E>;
    // Whether lanes differ from the element bits they stand for.
    static constexpr bool keyed = is_real || sign_flipped;
    using L = std::conditional_t<sign_flipped, other_signedness<typename element_traits<E>::lane>,
                                 typename element_traits<E>::lane>;
    using U = std::make_unsigned_t<L>;
    // The sign bit of the lanes, which the flip toggles.
    static constexpr L sign_bit = L(U(1) << (8 * sizeof(L) - 1));
    using V = typename Target::template vec<L>;
    using S = scalar::vec<L>;

    // Real keys (shown for real32): flipping the magnitude bits of negative floats orders every
    // non-NaN float, -0 below +0, in [0x807fffff (-inf), 0x7f800000 (+inf)], with positive NaNs
    // just above and negative NaNs just below (at the wrapped ends). Moving every key down by the
    // fraction mask 0x7fffff wraps the negative NaNs above the positive ones, so that all NaNs lie
    // above +inf; moving up by it puts all of them below -inf. The NaNs are put where they win:
    // above for propagate's maximum, below for its minimum, so that a NaN in view makes the result
    // NaN, one of the NaNs seen, whatever the order of the reads (1 add per conversion instead of a
    // NaN test and a select). omit puts them where they lose, below for the maximum and above for
    // the minimum, so that they never change a result; a result that is still a NaN key saw
    // nothing else and is stored as the quiet NaN. real64 is the same on 64 bits.
    static constexpr bool nans_on_top = (Op == operation::dilate) == (Nan == nan_policy::propagate);
    // For omit: the key of the infinity next to the NaN keys, and the quiet NaN's bits.
    static constexpr L fraction = [] {
        if constexpr (is_real)
            return element_traits<E>::fraction_mask;
        else
            return L(0);
    }();
    static constexpr L key_shift = nans_on_top ? L(-fraction) : fraction;
    static constexpr L infinity_bits = L(std::numeric_limits<L>::max() & ~fraction);
    static constexpr L infinity_key = nans_on_top ? L(U(infinity_bits) + U(key_shift))
                                                  : L(U(std::numeric_limits<L>::lowest() | fraction) + U(key_shift));
    static constexpr L quiet_nan_bits = L(infinity_bits | ((fraction + 1) >> 1));

    // Lanes of element bits, and back, on vectors W of L (V, or S for one lane).
    template <class W>
    static typename W::reg keys_of(typename W::reg bits) {
        if constexpr (is_real)
            return keys_from_float_bits<W>(bits, W::set1(key_shift));
        else if constexpr (sign_flipped)
            return W::bit_xor(bits, W::set1(sign_bit));
        else
            return bits;
    }
    template <class W>
    static typename W::reg bits_of(typename W::reg keys) {
        if constexpr (!is_real) {
            return keys_of<W>(keys);  // the sign flip is its own inverse
        } else if constexpr (Nan == nan_policy::propagate) {
            return float_bits_from_keys<W>(keys, W::set1(key_shift));
        } else {
            const typename W::reg bound = W::set1(infinity_key);
            const typename W::reg nan = nans_on_top ? W::greater(keys, bound) : W::greater(bound, keys);
            return W::select(nan, W::set1(quiet_nan_bits), float_bits_from_keys<W>(keys, W::set1(key_shift)));
        }
    }
};

}  // namespace
}  // namespace zrengine
