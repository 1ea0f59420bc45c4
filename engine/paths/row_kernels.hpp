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

#include "../types.hpp"
#include "lane_keys.hpp"

namespace zrengine {
namespace {

constexpr int min_int(int a, int b) { return a < b ? a : b; }
constexpr int max_int(int a, int b) { return a > b ? a : b; }
constexpr int round_up(int v, int multiple) { return (v + multiple - 1) / multiple * multiple; }

template <class Target, class E, operation Op, nan_policy Nan>
struct row_kernels {
    using keys = lane_keys<Target, E, Op, Nan>;
    using L = typename keys::L;
    using V = typename keys::V;
    using R = typename V::reg;
    using S = typename keys::S;
    static constexpr int N = V::lanes;
    static constexpr bool is_real = keys::is_real;
    static constexpr bool keyed = keys::keyed;
    static constexpr bool is_max = Op == operation::dilate;
    // Never reaches the output: every pixel sees at least one read or the border.
    static constexpr L identity = is_max ? std::numeric_limits<L>::lowest() : std::numeric_limits<L>::max();

    static R op(R a, R b) {
        if constexpr (is_max)
            return V::max(a, b);
        else
            return V::min(a, b);
    }

    static L to_lane(E value) {
        L bits;
        std::memcpy(&bits, &value, sizeof bits);
        return keys::template keys_of<S>(bits);
    }

    static L op_lane(L a, L b) {
        if constexpr (is_max)
            return a < b ? b : a;
        else
            return b < a ? b : a;
    }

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
        const L lane = keys::template bits_of<S>(s.border);
        E element;
        std::memcpy(&element, &lane, sizeof element);
        E *row = reinterpret_cast<E *>(slot);
        for (int x = 0; x < s.n_pad; ++x) row[x] = element;
        return row;
    }

    static void convert(const E *in, L *out, int n) {
        if constexpr (!keyed) {
            std::memcpy(out, in, size_t(n) * sizeof(E));
        } else {
            int i = 0;
            if constexpr (N > 1)
                for (; i + N <= n; i += N) V::store(out + i, load_keys(in + i));
            for (; i < n; ++i) out[i] = to_lane(in[i]);
        }
    }

    // N elements from p as lanes.
    static R load_keys(const E *p) { return keys::template keys_of<V>(V::load(reinterpret_cast<const L *>(p))); }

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
        if (s.col_mode == border_mode::nearest && b.count > 0) {
            // Every column before the image reads its first pixel, every one past it its last.
            fill(out, b.lead, to_lane(row[0]));
            if (end > trail) fill(out + trail, end - trail, to_lane(row[s.width - 1]));
            return;
        }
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
    static R element_bits(R v) { return keys::template bits_of<V>(v); }

    // The first count (1..N) lanes of v to dst.
    static void store_out(E *dst, R v, int count) {
        v = element_bits(v);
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
        v = keys::template bits_of<S>(v);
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


// The names every path kernel uses, declared once for its target, element type, operation and
// NaN policy.
#define ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan)   \
    using K = row_kernels<Target, E, Op, Nan>;   \
    using L = typename K::L;                     \
    using V = typename K::V;                     \
    using R = typename K::R;                     \
    using strip = typename K::strip;             \
    static constexpr int N = K::N

}  // namespace
}  // namespace zrengine
