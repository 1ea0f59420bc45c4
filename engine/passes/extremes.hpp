// SPDX-License-Identifier: BSD-3-Clause
// The elementwise operation of two rows on one target's vectors: out = max(a, b) for dilation,
// min(a, b) for erosion, in the engine's order (real elements as their keys, so that a NaN wins as
// it does in the paths, or loses under the omit policy). The N-D layer combines planes with it.
// Internal linkage, like the path kernels: each target compiles its own copy.
#pragma once

#include <cstdint>

#include "../paths/row_kernels.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct extremes_pass {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);

    // `count` elements; out may be a or b, each element read before it is written.
    static void run(const void *a_in, const void *b_in, void *out_in, int64_t count) {
        const E *a = static_cast<const E *>(a_in);
        const E *b = static_cast<const E *>(b_in);
        E *out = static_cast<E *>(out_in);
        int64_t x = 0;
        if constexpr (N > 1)
            for (; x + N <= count; x += N) K::store_out(out + x, K::op(K::load_keys(a + x), K::load_keys(b + x)), N);
        for (; x < count; ++x) K::store_lane(out + x, K::op_lane(K::to_lane(a[x]), K::to_lane(b[x])));
    }

    // ab = op(a, b) and abc = op(ab, c) in one pass; ab may be a, abc may be c or ab.
    static void chain(const void *a_in, const void *b_in, void *ab_in, const void *c_in, void *abc_in, int64_t count) {
        const E *a = static_cast<const E *>(a_in);
        const E *b = static_cast<const E *>(b_in);
        const E *c = static_cast<const E *>(c_in);
        E *ab = static_cast<E *>(ab_in);
        E *abc = static_cast<E *>(abc_in);
        int64_t x = 0;
        if constexpr (N > 1)
            for (; x + N <= count; x += N) {
                const R v = K::op(K::load_keys(a + x), K::load_keys(b + x));
                const R w = K::op(v, K::load_keys(c + x));
                K::store_out(ab + x, v, N);
                K::store_out(abc + x, w, N);
            }
        for (; x < count; ++x) {
            const L v = K::op_lane(K::to_lane(a[x]), K::to_lane(b[x]));
            const L w = K::op_lane(v, K::to_lane(c[x]));
            K::store_lane(ab + x, v);
            K::store_lane(abc + x, w);
        }
    }
};

}  // namespace
}  // namespace zrengine
