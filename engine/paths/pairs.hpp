// SPDX-License-Identifier: BSD-3-Clause
// The pairs path for scattered masks: each source row is copied into its ring and a few tables
// are built from it and from earlier rows' tables, each the operation of an earlier table and
// that table at an offset (pairs of cells, pairs of pairs, ...); an output row then reads one
// table entry per copy of a pattern in the mask's cover (planner/pairs_plan.cpp).
#pragma once

#include "../path_details.hpp"
#include "row_kernels.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct pairs_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);

    // out[c] = op(a[c], b[c]) for c in [0, n), whole vectors: the slots leave slack.
    static void build(const L *a, const L *b, L *out, int n) {
        for (int c = 0; c < n; c += N) V::store(out + c, K::op(V::load(a + c), V::load(b + c)));
    }

    // Which reads an output row takes from which ring row base: reads [0, split) from `low`, the
    // others from `high`, the two halves of a window that wraps around the ring's end.
    struct read_window {
        const L *low;
        const L *high;
        int split;
    };

    // Vectors vectors of an output row from x: the operation over `count` reads, each vector its
    // own chain.
    template <int Vectors>
    static void combine_step(const read_window &window, const int64_t *reads, int count, E *out, int w, int x) {
        R acc[Vectors];
        for (R &a : acc) a = V::set1(K::identity);
        for (int half = 0; half < 2; ++half) {
            const L *base = (half == 0 ? window.low : window.high) + x;
            for (int k = half == 0 ? 0 : window.split, end = half == 0 ? window.split : count; k < end; ++k) {
                const L *at = base + reads[k];
                for (int part = 0; part < Vectors; ++part) acc[part] = K::op(acc[part], V::load(at + part * N));
            }
        }
        for (int part = 0; part < Vectors; ++part)
            K::store_out(out + x + part * N, acc[part], min_int(N, w - x - part * N));
    }

    // One output row: 8 vectors at a time while they fit the row rounded up to vectors, then the
    // rest in one step of 4 or fewer and one of what is left, so that no vector waits on a chain
    // of every read alone.
    static void combine(const read_window &window, const int64_t *reads, int count, E *out, int w) {
        const int end = round_up(w, N);
        int x = 0;
        for (; x + 8 * N <= end; x += 8 * N) combine_step<8>(window, reads, count, out, w, x);
        if (x + 4 * N <= end) {
            combine_step<4>(window, reads, count, out, w, x);
            x += 4 * N;
        }
        switch ((end - x) / N) {
            case 3: return combine_step<3>(window, reads, count, out, w, x);
            case 2: return combine_step<2>(window, reads, count, out, w, x);
            case 1: return combine_step<1>(window, reads, count, out, w, x);
            default: return;
        }
    }

    // Virtual row v is source row first_row - ay + v and lives in ring row v mod span; output row
    // y reads virtual rows y .. y + span - 1 at fixed offsets from ring row y mod span, the later
    // ones from a base one ring lower where the window wraps. Step v copies row v, builds every
    // table whose rows end at v (in the plan's order, so that each finds its inputs built), then
    // computes output row v - span + 1, whose window row v - span was the last to need the ring
    // row that v took.
    static void run(const plan &, const unsigned char *detail, strip s, int64_t ay) {
        const pairs_detail d = load_head<pairs_detail>(detail);
        const auto *tables = reinterpret_cast<const pair_table *>(detail + detail_head_bytes);
        const auto *reads = reinterpret_cast<const int64_t *>(tables + d.table_count);
        const auto *first_read = reinterpret_cast<const int32_t *>(reads + d.read_count);
        const int span = d.span, count = d.read_count;
        const int64_t row_stride = int64_t(d.table_count + 1) * s.stride;
        // The table t of the virtual row `back` rows above v, whose ring row is `at`.
        int at = int(s.y_begin % span);
        auto table_of = [&](int t, int back) {
            const int row = at - back;
            return s.slots + (row < 0 ? row + span : row) * row_stride + t * s.stride;
        };
        const int64_t first_virtual = d.first_row - ay;
        for (int64_t v = s.y_begin; v < int64_t(s.y_end) + span - 1; ++v) {
            K::load_row(s, first_virtual + v, table_of(0, 0));
            for (int t = 1; t <= d.table_count; ++t) {
                const pair_table &table = tables[t - 1];
                if (v - table.height < s.y_begin) continue;
                build(table_of(table.a, table.height) + table.shift_a,
                      table_of(table.b, table.height - table.row_b) + table.shift_b, table_of(t, table.height),
                      s.n_pad - table.width);
            }
            if (v - (span - 1) >= s.y_begin) {
                // The window's first row is the one after v's: ring row at + 1.
                const int position = at + 1 == span ? 0 : at + 1;
                const L *low = s.slots + position * row_stride;
                const read_window window{low, low - span * row_stride, first_read[span - position]};
                combine(window, reads, count, s.dst_row(v - (span - 1)), s.w);
            }
            at = at + 1 == span ? 0 : at + 1;
        }
    }
};

}  // namespace
}  // namespace zrengine
