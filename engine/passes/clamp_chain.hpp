// SPDX-License-Identifier: BSD-3-Clause
// The chain along a row of reconstruction's scans: out[x] = max(low[x], min(out[x - 1], high[x]))
// from the row's start (forward) or out[x] = max(low[x], min(out[x + 1], high[x])) from its end
// (backward), low <= high lane by lane. Internal linkage, like all the kernels' code.
//
// Each step is a clamp of the value before it to [low[x], high[x]], and clamps compose to clamps:
// clamping to [a1, b1] and then to [a2, b2] clamps to [clamp(a1, a2, b2), clamp(b1, a2, b2)]. A
// vector of lanes composes its clamps in log2(lanes) steps of lane shifts (the lanes shifted in
// hold the clamp to [lowest, highest], which changes nothing), then clamps the value carried in
// from the vector before: a few instructions per element instead of two dependent ones each.
#pragma once

#include <cstdint>
#include <limits>

namespace zrengine {
namespace {

template <class Target, class L, bool Backward>
struct clamp_chain {
    using V = typename Target::template vec<L>;
    using reg = typename V::reg;
    static constexpr int N = V::lanes;

    // v shifted by Count lanes along the chain's direction, fill in the lanes shifted in.
    template <int Count>
    static reg shifted(reg v, reg fill) {
        const reg moved = Backward ? V::template shift_down<Count>(V::bit_xor(v, fill))
                                   : V::template shift_up<Count>(V::bit_xor(v, fill));
        return V::bit_xor(moved, fill);
    }

    // The clamps of the lanes before each lane (along the direction) composed into it.
    template <int Count>
    static void compose(reg &a, reg &b, reg lowest, reg highest) {
        if constexpr (Count < N) {
            const reg before_a = shifted<Count>(a, lowest), before_b = shifted<Count>(b, highest);
            const reg next_a = V::max(a, V::min(before_a, b));
            b = V::max(a, V::min(before_b, b));
            a = next_a;
            compose<Count * 2>(a, b, lowest, highest);
        }
    }

    static void run(const void *low_row, const void *high_row, void *out_row, int64_t count, const void *carry_in) {
        const L *low = static_cast<const L *>(low_row), *high = static_cast<const L *>(high_row);
        L *out = static_cast<L *>(out_row);
        L carry = *static_cast<const L *>(carry_in);
        const reg lowest = V::set1(std::numeric_limits<L>::lowest()), highest = V::set1(std::numeric_limits<L>::max());
        int64_t done = 0;
        for (; done + N <= count; done += N) {
            const int64_t x = Backward ? count - N - done : done;
            reg a = V::load(low + x), b = V::load(high + x);
            compose<1>(a, b, lowest, highest);
            V::store(out + x, V::max(a, V::min(V::set1(carry), b)));
            carry = out[Backward ? x : x + N - 1];
        }
        for (; done < count; ++done) {
            const int64_t x = Backward ? count - 1 - done : done;
            const L bounded = high[x] < carry ? high[x] : carry;
            carry = out[x] = low[x] < bounded ? bounded : low[x];
        }
    }
};

}  // namespace
}  // namespace zrengine
