// SPDX-License-Identifier: BSD-3-Clause
// The runs path: every run of the mask reads a few entries of its row's doubling tables, kept
// for a window of rows in a ring (the chord method); a run stacked over several rows reads
// tables doubled down the rows as well.
#pragma once

#include "../path_details.hpp"
#include "row_kernels.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op>
struct runs_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op);

    // Reads [0, split) are taken from `low`, the others from `high`: the two halves of a window
    // of ring rows that wraps around the ring's end.
    static R combine_step(const L *low, const L *high, const int64_t *reads, int split, int count, R acc,
                          int x) {
        for (int k = 0; k < split; ++k) acc = K::op(acc, V::load(low + reads[k] + x));
        for (int k = split; k < count; ++k) acc = K::op(acc, V::load(high + reads[k] + x));
        return acc;
    }

    // Which reads an output row takes from which half of its window.
    struct read_window {
        const L *low;
        const L *high;
        int split;
    };

    // Rows output rows at once, Vectors vectors each, so that each read offset is fetched once per
    // step: the second row reads the same tables one ring row later and finds lines the first
    // row's reads brought in. The reads are cut where any row's window wraps, so that in each
    // piece every row reads from one fixed base. Whole steps while they fit the padded row, then
    // single vectors, so that no read passes it.
    template <int Rows, int Vectors>
    static void combine_block(const read_window *window, const int64_t *reads, int count, E *const *out, int w) {
        int cuts[Rows + 2];
        cuts[0] = 0;
        cuts[Rows + 1] = count;
        for (int j = 0; j < Rows; ++j) {
            int at = j + 1;
            for (; at > 1 && cuts[at - 1] > window[j].split; --at) cuts[at] = cuts[at - 1];
            cuts[at] = window[j].split;
        }
        const R start = V::set1(K::identity);
        constexpr int step = Vectors * N;
        int x = 0;
        for (; x + step <= round_up(w, N); x += step) {
            R acc[Rows][Vectors];
            for (auto &row : acc)
                for (R &a : row) a = start;
            for (int piece = 0; piece <= Rows; ++piece) {
                // A row whose split lies past this piece's start reads the whole piece low.
                const L *base[Rows];
                for (int j = 0; j < Rows; ++j)
                    base[j] = (cuts[piece] < window[j].split ? window[j].low : window[j].high) + x;
                for (int k = cuts[piece]; k < cuts[piece + 1]; ++k) {
                    const int64_t offset = reads[k];
                    for (int part = 0; part < Vectors; ++part)
                        for (int j = 0; j < Rows; ++j)
                            acc[j][part] = K::op(acc[j][part], V::load(base[j] + offset + part * N));
                }
            }
            for (int j = 0; j < Rows; ++j)
                for (int part = 0; part < Vectors; ++part)
                    K::store_out(out[j] + x + part * N, acc[j][part], min_int(N, w - x - part * N));
        }
        for (; x < w; x += N)
            for (int j = 0; j < Rows; ++j)
                K::store_out(out[j] + x,
                             combine_step(window[j].low, window[j].high, reads, window[j].split, count, start, x),
                             min_int(N, w - x));
    }

    // One pass for all the stacked tables a new row completes: each one's vector feeds the next.
    static void stack_down(const L *newest, const L *const *upper, L *const *stacked, int count, int n) {
        for (int c = 0; c < n; c += N) {
            R v = V::load(newest + c);
            for (int k = 0; k < count; ++k) {
                v = K::op(V::load(upper[k] + c), v);
                V::store(stacked[k] + c, v);
            }
        }
    }

    // The tables of a window of `span` virtual rows (rows outside the image hold the border)
    // live in a ring of span + 1 rows, room for the windows of two output rows, so every output
    // row reads at fixed offsets from its window's first ring row; where the window wraps, the
    // later rows' reads use a base one ring lower. A ring row holds its doubling levels, then
    // the stacked level doubled down the rows: table k covers 2^k rows from it.
    static void run(const plan &, const unsigned char *detail, strip s, int64_t ay) {
        const runs_detail d = load_head<runs_detail>(detail);
        const int levels = d.max_level + 1;
        const int depth = d.stack_depth;
        const int first_row = d.first_row, span = d.span;
        const int ring = span + 1;
        const int64_t row_stride = int64_t(levels + depth) * s.stride;
        const auto *reads = reinterpret_cast<const int64_t *>(detail + detail_head_bytes);
        const auto *first_read = reinterpret_cast<const int32_t *>(reads + d.read_count);
        const int count = d.read_count;

        auto window = [&](int64_t y) {
            const int position = int(y % ring);
            const L *low = s.slots + position * row_stride;
            return read_window{low, low - int64_t(ring) * row_stride, ring - position < span ? first_read[ring - position] : count};
        };
        auto tables_of = [&](int64_t virtual_row) { return s.slots + (virtual_row % ring) * row_stride; };
        const int stacked_columns = d.stack_level == 0 ? s.n_pad : s.n_pad - (1 << (d.stack_level - 1));
        // Virtual row i is source row first_virtual + i.
        const int64_t first_virtual = first_row - ay;
        int64_t next = s.y_begin;
        for (int64_t y = s.y_begin; y < s.y_end;) {
            const int rows = int(s.y_end - y < 2 ? s.y_end - y : 2);
            for (; next < y + span + rows - 1; ++next) {
                L *tables = tables_of(next);
                const int64_t row = first_virtual + next;
                if (s.row_mode == border_mode::constant && (row < 0 || row >= s.height)) {
                    for (int level = 0; level < levels; ++level) K::fill(tables + level * s.stride, s.n_pad, s.border);
                } else {
                    K::load_row(s, row, tables);
                    for (int level = 1; level < levels; ++level) {
                        const int half = 1 << (level - 1);
                        K::build_level(tables + (level - 1) * s.stride, tables + level * s.stride, s.n_pad - half, half);
                    }
                }
                // The row completes the stacked tables of 2^k rows that end with it: table k of
                // row next - 2^k + 1 is the operation of its table k - 1 and the table k - 1 just
                // completed, of row next - 2^(k-1) + 1.
                const L *upper[stack_max_depth];
                L *stacked[stack_max_depth];
                int complete = 0;
                for (; complete < depth && next - (2 << complete) + 1 >= s.y_begin; ++complete) {
                    L *top = tables_of(next - (2 << complete) + 1);
                    upper[complete] = top + (complete == 0 ? d.stack_level : levels + complete - 1) * s.stride;
                    stacked[complete] = top + (levels + complete) * s.stride;
                }
                if (complete > 0) stack_down(tables + d.stack_level * s.stride, upper, stacked, complete, stacked_columns);
            }
            read_window windows[2];
            E *out[2];
            for (int j = 0; j < rows; ++j) {
                windows[j] = window(y + j);
                out[j] = s.dst_row(y + j);
            }
            if (rows == 2)
                combine_block<2, 4>(windows, reads, count, out, s.w);
            else
                combine_block<1, 8>(windows, reads, count, out, s.w);
            y += rows;
        }
    }
};

}  // namespace
}  // namespace zrengine
