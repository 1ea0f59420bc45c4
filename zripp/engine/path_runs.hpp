// The runs path: every run of the mask reads a few entries of its row's doubling tables, kept
// for a window of rows in a ring (the chord method).
#pragma once

#include "row_kernels.hpp"

namespace zripp {
namespace {

template <class Target, class E, bool IsMax>
struct runs_path {
    using K = row_kernels<Target, E, IsMax>;
    using L = typename K::L;
    using V = typename K::V;
    using R = typename K::R;
    using strip = typename K::strip;
    static constexpr int N = K::N;

    // Reads [0, split) are taken from `low`, the others from `high`: the two halves of a window
    // of ring rows that wraps around the ring's end.
    static R combine_step(const L *low, const L *high, const int64_t *reads, int split, int count, R acc,
                          int x) {
        for (int k = 0; k < split; ++k) acc = K::op(acc, V::load(low + reads[k] + x));
        for (int k = split; k < count; ++k) acc = K::op(acc, V::load(high + reads[k] + x));
        return acc;
    }

    // Eight vectors per step, so that each read offset is fetched once per 8N columns; single
    // vectors for the rest, so that no read passes the strip's padded row.
    static void combine_reads(const L *low, const L *high, const int64_t *reads, int split, int count, E *out,
                              int w) {
        const R start = V::set1(K::identity);
        constexpr int step = 8 * N;
        int x = 0;
        for (; x + step <= round_up(w, N); x += step) {
            R acc[8];
            for (R &a : acc) a = start;
            for (int k = 0; k < split; ++k) {
                const L *p = low + reads[k] + x;
                for (int part = 0; part < 8; ++part) acc[part] = K::op(acc[part], V::load(p + part * N));
            }
            for (int k = split; k < count; ++k) {
                const L *p = high + reads[k] + x;
                for (int part = 0; part < 8; ++part) acc[part] = K::op(acc[part], V::load(p + part * N));
            }
            for (int part = 0; part < 8; ++part) K::store_out(out + x + part * N, acc[part], min_int(N, w - x - part * N));
        }
        for (; x < w; x += N) K::store_out(out + x, combine_step(low, high, reads, split, count, start, x), min_int(N, w - x));
    }

    // Two output rows at once, four vectors each: the second row reads the same table rows one
    // mask row later, so its loads find the lines the first row's loads brought in.
    struct read_window {
        const L *low;
        const L *high;
        int split;
    };

    static void combine_pair(const read_window &a, const read_window &b, const int64_t *reads, int count, E *out_a,
                             E *out_b, int w) {
        const R start = V::set1(K::identity);
        constexpr int step = 4 * N;
        const bool a_wraps_first = a.split <= b.split;
        const int first_split = a_wraps_first ? a.split : b.split;
        const int second_split = a_wraps_first ? b.split : a.split;
        int x = 0;
        for (; x + step <= round_up(w, N); x += step) {
            R acc_a[4], acc_b[4];
            for (int part = 0; part < 4; ++part) acc_a[part] = acc_b[part] = start;
            auto take = [&](const L *base_a, const L *base_b, int from, int to) {
                for (int k = from; k < to; ++k) {
                    const L *pa = base_a + reads[k] + x;
                    const L *pb = base_b + reads[k] + x;
                    for (int part = 0; part < 4; ++part) {
                        acc_a[part] = K::op(acc_a[part], V::load(pa + part * N));
                        acc_b[part] = K::op(acc_b[part], V::load(pb + part * N));
                    }
                }
            };
            take(a.low, b.low, 0, first_split);
            take(a_wraps_first ? a.high : a.low, a_wraps_first ? b.low : b.high, first_split, second_split);
            take(a.high, b.high, second_split, count);
            for (int part = 0; part < 4; ++part) {
                K::store_out(out_a + x + part * N, acc_a[part], min_int(N, w - x - part * N));
                K::store_out(out_b + x + part * N, acc_b[part], min_int(N, w - x - part * N));
            }
        }
        for (; x < w; x += N) {
            K::store_out(out_a + x, combine_step(a.low, a.high, reads, a.split, count, start, x), min_int(N, w - x));
            K::store_out(out_b + x, combine_step(b.low, b.high, reads, b.split, count, start, x), min_int(N, w - x));
        }
    }

    // The tables of a window of `span` virtual rows (rows outside the image hold the border)
    // live in a ring of span + 1 rows, room for the windows of two output rows, so every output
    // row reads at fixed offsets from its window's first ring row; where the window wraps, the
    // later rows' reads use a base one ring lower.
    static void runs_strip(const plan &p, const unsigned char *runs, const strip &s, int ay, int64_t *reads) {
        const int levels = p.max_level + 1;
        const int first_row = load_run(runs, 0).row;
        const int span = load_run(runs, p.run_count - 1).row - first_row + 1;
        const int ring = span + 1;
        const int64_t row_stride = int64_t(levels) * s.stride;
        // first_read[d]: index of the first read on window row d or below (count for d = span).
        // Reads never outnumber the mask's cells, at most two per run of the capacity.
        auto *first_read = reinterpret_cast<int32_t *>(reads + 2 * int64_t(p.geometry.run_capacity));
        int count = 0;
        for (int i = 0, d = 0; i < p.run_count; ++i) {
            const run r = load_run(runs, i);
            for (; d <= r.row - first_row; ++d) first_read[d] = count;
            const int tile = tile_of(r.length, p.max_level);
            const int64_t offset = (r.row - first_row) * row_stride + floor_log2(tile) * s.stride + r.col;
            count = K::append_tiles(reads, count, offset, r.length, tile);
        }
        first_read[span] = count;
        auto window = [&](int y) {
            const int position = y % ring;
            const L *low = s.slots + position * row_stride;
            return read_window{low, low - int64_t(ring) * row_stride, ring - position < span ? first_read[ring - position] : count};
        };
        const int first_virtual = first_row - ay;
        int next = 0;
        for (int y = 0; y < s.height; y += 2) {
            const bool pair = y + 1 < s.height;
            for (; next < y + span + (pair ? 1 : 0); ++next) {
                L *tables = s.slots + (next % ring) * row_stride;
                const int row = first_virtual + next;
                if (row < 0 || row >= s.height) {
                    for (int level = 0; level < levels; ++level) K::fill(tables + level * s.stride, s.n_pad, s.border);
                    continue;
                }
                K::load_row(s, row, tables);
                for (int level = 1; level < levels; ++level) {
                    const int half = 1 << (level - 1);
                    K::build_level(tables + (level - 1) * s.stride, tables + level * s.stride, s.n_pad - half, half);
                }
            }
            const read_window a = window(y);
            if (pair) {
                combine_pair(a, window(y + 1), reads, count, s.dst_row(y), s.dst_row(y + 1), s.w);
            } else {
                combine_reads(a.low, a.high, reads, a.split, count, s.dst_row(y), s.w);
            }
        }
    }
};

}  // namespace
}  // namespace zripp
