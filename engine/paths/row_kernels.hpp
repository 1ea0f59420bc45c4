// SPDX-License-Identifier: BSD-3-Clause
// The kernels' row primitives on one target's vectors: lanes and the operation, padded rows with
// the border, doubling steps, stores of results. Internal linkage, like all the kernels' code:
// each target's copy is compiled with its own instruction set, and the linker must never merge
// one target's code into another's.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../passes/infinities.hpp"
#include "../simd/scalar.hpp"
#include "../types.hpp"

namespace zrengine {
namespace {

constexpr int min_int(int a, int b) { return a < b ? a : b; }
constexpr int max_int(int a, int b) { return a > b ? a : b; }
constexpr int round_up(int v, int multiple) { return (v + multiple - 1) / multiple * multiple; }

// Keys of real element bits and back, on integer lanes of their width of vector type W (one
// lane for W = scalar::vec<...>): negative values get their magnitude bits flipped, then all
// keys move by `shift` (row_kernels explains the NaN placement).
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

template <class Target, class E, operation Op>
struct row_kernels {
    using L = typename element_traits<E>::lane;
    using V = typename Target::template vec<L>;
    using R = typename V::reg;
    static constexpr int N = V::lanes;
    static constexpr bool is_real = element_traits<E>::is_real;
    static constexpr bool is_max = Op == operation::dilate;
    // A restoring target's real32 results are stored with the infinity rule applied.
    static constexpr bool restores = std::is_same_v<E, float> && restores_infinities<Target>;
    // Never reaches the output: every pixel sees at least one read or the border.
    static constexpr L identity = is_max ? std::numeric_limits<L>::lowest() : std::numeric_limits<L>::max();
    // Real keys (shown for real32): flipping the magnitude bits of negative floats orders every
    // non-NaN float, -0 below +0, in [0x807fffff (-inf), 0x7f800000 (+inf)], with positive NaNs
    // just above and negative NaNs just below (at the wrapped ends). Moving every key down by the
    // fraction mask 0x7fffff (for the maximum) wraps the negative NaNs above the positive ones, so
    // all NaNs win; moving up by it (for the minimum) puts all of them below -inf. Either way a
    // NaN in view makes the result NaN, one of the NaNs seen, whatever the order of the reads:
    // 1 add per conversion instead of a NaN test and a select. real64 is the same on 64 bits.
    static constexpr L key_shift = [] {
        if constexpr (is_real)
            return is_max ? L(-element_traits<E>::fraction_mask) : element_traits<E>::fraction_mask;
        else
            return L(0);
    }();

    static R op(R a, R b) {
        if constexpr (is_max)
            return V::max(a, b);
        else
            return V::min(a, b);
    }

    static L to_lane(E value) {
        if constexpr (is_real) {
            L bits;
            std::memcpy(&bits, &value, sizeof bits);
            return scalar_keys(bits);
        } else {
            return value;
        }
    }

    static L op_lane(L a, L b) {
        if constexpr (is_max)
            return a < b ? b : a;
        else
            return b < a ? b : a;
    }

    // The key of real32 element bits, and back.
    static L scalar_keys(L bits) { return keys_from_float_bits<scalar::vec<L>>(bits, key_shift); }
    static L scalar_float_bits(L key) { return float_bits_from_keys<scalar::vec<L>>(key, key_shift); }

    // One pass over the image: the strip's columns, its rows, and where its padded rows begin.
    struct strip {
        const unsigned char *src;
        int64_t src_step;
        unsigned char *dst;
        int64_t dst_step;
        int width;
        int height;
        int y_begin;  // output rows y_begin .. y_end - 1: a band of the image, whose source rows
        int y_end;    // outside it are read as they are
        int x0;       // first output column
        int w;        // output columns
        int64_t c0;   // image column of padded column 0
        int n_pad;    // padded columns every row slot holds
        int n_read;   // of which outputs read the first n_read: the strip and the mask's reach
        L border;
        // Per axis, the constant border reads `border`; the other modes read mapped pixels.
        border_mode col_mode;
        border_mode row_mode;
        // Under the other modes, the image columns that the padded columns outside the image
        // read, lead ones first (edge_count of them; -1: too many, mapped column by column).
        int edge_count;
        int32_t edge_map[512];
        bool large;  // the image does not fit the caches: fetch ahead, past them
        L *slots;
        int64_t stride;
        L *slot(int64_t index) const { return slots + index * stride; }
        E *dst_row(int64_t y) const { return reinterpret_cast<E *>(dst + y * dst_step) + x0; }
    };

    // The padded columns that lie inside the image: `count` of them from padded column `lead`,
    // which is image column `begin`; the others hold the border.
    struct padded_body {
        int64_t begin;
        int lead;
        int count;
    };
    static padded_body body_of(const strip &s) {
        const int64_t begin = s.c0 < 0 ? 0 : s.c0;
        const int64_t end = s.c0 + s.n_pad < s.width ? s.c0 + s.n_pad : s.width;
        const int lead = int(begin - s.c0 < s.n_pad ? begin - s.c0 : s.n_pad);
        return padded_body{begin, lead, end > begin ? int(end - begin) : 0};
    }

    static void fill(L *out, int n, L value) {
        for (int i = 0; i < n; ++i) out[i] = value;
    }

    // A row of n_pad border values as elements, which stands in for source rows outside the
    // image where paths read the source itself.
    static E *border_source_row(const strip &s, L *slot) {
        L lane = s.border;
        if constexpr (is_real) lane = scalar_float_bits(lane);
        E element;
        std::memcpy(&element, &lane, sizeof element);
        E *row = reinterpret_cast<E *>(slot);
        for (int x = 0; x < s.n_pad; ++x) row[x] = element;
        return row;
    }

    static void convert(const E *in, L *out, int n) {
        if constexpr (!is_real) {
            std::memcpy(out, in, size_t(n) * sizeof(E));
        } else {
            int i = 0;
            if constexpr (N > 1) {
                const R shift = V::set1(key_shift);
                for (; i + N <= n; i += N)
                    V::store(out + i, keys_from_float_bits<V>(V::load(reinterpret_cast<const L *>(in + i)), shift));
            }
            for (; i < n; ++i) out[i] = to_lane(in[i]);
        }
    }

    // N elements from p as lanes.
    static R load_keys(const E *p) {
        const R raw = V::load(reinterpret_cast<const L *>(p));
        if constexpr (is_real)
            return keys_from_float_bits<V>(raw, V::set1(key_shift));
        else
            return raw;
    }

    // Padded row of source row r (any, inside the image or not): n_pad columns from c0, border
    // outside the image. Row numbers are 64-bit wherever an anchor or a mask extent is added to
    // one: the sum may pass 32 bits either way.
    static void load_row(const strip &s, int64_t r, L *out) {
        if (r < 0 || r >= s.height) {
            if (s.row_mode == border_mode::constant) {
                fill(out, s.n_pad, s.border);
                return;
            }
            r = map_index(s.row_mode, r, s.height);
        }
        const E *row = reinterpret_cast<const E *>(s.src + r * s.src_step);
        const padded_body b = body_of(s);
        convert(row + b.begin, out + b.lead, b.count);
        if (s.col_mode == border_mode::constant) {
            fill(out, b.lead, s.border);
            fill(out + b.lead + b.count, s.n_pad - b.lead - b.count, s.border);
            return;
        }
        // Columns outside the image, one by one: the mask's reach and a vector or so each side.
        const int trail = b.lead + b.count;
        const int end = mapped_end(s);
        if (trail < s.n_pad) fill(out + (end > trail ? end : trail), s.n_pad - (end > trail ? end : trail), s.border);
        if (s.edge_count >= 0) {
            for (int j = 0; j < b.lead; ++j) out[j] = to_lane(row[s.edge_map[j]]);
            for (int j = trail; j < end; ++j) out[j] = to_lane(row[s.edge_map[b.lead + j - trail]]);
            return;
        }
        for (int j = 0; j < b.lead; ++j) out[j] = to_lane(row[map_index(s.col_mode, s.c0 + j, s.width)]);
        for (int j = trail; j < end; ++j) out[j] = to_lane(row[map_index(s.col_mode, s.c0 + j, s.width)]);
    }

    // Padded columns past the image that outputs read; the vector slack after them holds the
    // border, whatever the mode.
    static int mapped_end(const strip &s) { return s.n_read < s.n_pad ? s.n_read : s.n_pad; }

    // The image column that padded column j, outside the body, reads under a mapping column mode.
    static int64_t edge_column(const strip &s, const padded_body &b, int j) {
        if (s.edge_count >= 0) return s.edge_map[j < b.lead ? j : j - b.count];
        return map_index(s.col_mode, s.c0 + j, s.width);
    }

    // The source row that row r (any, inside the image or not) reads under a mapping row mode.
    static const E *mapped_row(const strip &s, int64_t r) {
        return reinterpret_cast<const E *>(s.src + map_index(s.row_mode, r, s.height) * s.src_step);
    }

    // The strip's edge map for its padded columns, when the column mode maps them and they fit.
    static void map_edges(strip &s) {
        s.edge_count = -1;
        if (s.col_mode == border_mode::constant) return;
        const padded_body b = body_of(s);
        const int trail = b.lead + b.count, end = mapped_end(s);
        const int edges = b.lead + (end > trail ? end - trail : 0);
        if (edges > int(sizeof s.edge_map / sizeof s.edge_map[0])) return;
        for (int j = 0; j < b.lead; ++j) s.edge_map[j] = int32_t(map_index(s.col_mode, s.c0 + j, s.width));
        for (int j = trail; j < end; ++j) s.edge_map[b.lead + j - trail] = int32_t(map_index(s.col_mode, s.c0 + j, s.width));
        s.edge_count = edges;
    }

    // Lanes as the element bits they stand for.
    static R element_bits(R v) {
        if constexpr (is_real)
            return float_bits_from_keys<V>(v, V::set1(key_shift));
        else
            return v;
    }

    // The first count (1..N) lanes of v to dst.
    static void store_out(E *dst, R v, int count) {
        v = element_bits(v);
        if constexpr (restores) v = restored_infinities<V>(v);
        if constexpr (N == 1) {
            std::memcpy(dst, &v, sizeof(L));
        } else if (count == N) {
            V::store(reinterpret_cast<L *>(dst), v);
        } else {
            L lanes[N];
            V::store(lanes, v);
            std::memcpy(dst, lanes, size_t(count & (N - 1)) * sizeof(E));
        }
    }

    // One lane to dst.
    static void store_lane(E *dst, L v) {
        if constexpr (is_real) v = scalar_float_bits(v);
        if constexpr (restores) v = restored_infinities<scalar::vec<L>>(v);
        std::memcpy(dst, &v, sizeof(E));
    }

    // One output row from value(x), whole vectors at x = 0, N, ... value may be asked twice for
    // the same columns, so it must not depend on what it stored before.
    template <class Value>
    static void store_row(E *out, int w, Value value) {
        int x = 0;
        for (; x + N <= w; x += N) store_out(out + x, value(x), N);
        // A row of at least a vector ends with one that overlaps the one before, so value is
        // never asked for columns past the row.
        if (x < w) {
            if (w >= N)
                store_out(out + w - N, value(w - N), N);
            else
                store_out(out + x, value(x), w - x);
        }
    }

    // out[c] = op(a[c], b[c + shift]) for c in [from, to), whole vectors: callers leave slack.
    static void combine_shifted(const L *a, const L *b, L *out, int from, int to, int shift) {
        for (int c = from; c < to; c += N) V::store(out + c, op(V::load(a + c), V::load(b + c + shift)));
    }

    // Doubling step of a padded row, in place or not: out[x] = op(in[x], in[x + shift]).
    static void build_level(const L *in, L *out, int n, int shift) { combine_shifted(in, in, out, 0, n, shift); }
};


// The names every path kernel uses, declared once for its target, element type and operation.
#define ZRENGINE_KERNEL_NAMES(Target, E, Op)        \
    using K = row_kernels<Target, E, Op>;        \
    using L = typename K::L;                     \
    using V = typename K::V;                     \
    using R = typename K::R;                     \
    using strip = typename K::strip;             \
    static constexpr int N = K::N

}  // namespace
}  // namespace zrengine
