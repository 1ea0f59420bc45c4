// The portable engine, written once against a target's vector interface and instantiated per CPU
// target by engine_<target>.cpp. Everything here has internal linkage: each copy is compiled with
// its own instruction set, and the linker must never merge one target's code into another's.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine.hpp"

namespace zripp {
namespace {

// real32 runs as int32 keys; the integer types run as themselves.
template <class E>
struct lane_of {
    using type = E;
};
template <>
struct lane_of<float> {
    using type = int32_t;
};

constexpr int min_int(int a, int b) { return a < b ? a : b; }
constexpr int max_int(int a, int b) { return a > b ? a : b; }
constexpr int round_up(int v, int multiple) { return (v + multiple - 1) / multiple * multiple; }

run load_run(const unsigned char *runs, int32_t index) {
    run r;
    std::memcpy(&r, runs + int64_t(index) * int64_t(sizeof(run)), sizeof r);
    return r;
}

template <class Target, class E, bool IsMax>
struct morphology_engine {
    using L = typename lane_of<E>::type;
    using V = typename Target::template vec<L>;
    using R = typename V::reg;
    static constexpr int N = V::lanes;
    static constexpr bool is_real = std::is_same<E, float>::value;
    // Never reaches the output: every pixel sees at least one read or the border.
    static constexpr L identity = IsMax ? std::numeric_limits<L>::lowest() : std::numeric_limits<L>::max();
    // A NaN key wins the operation, so any NaN in view makes the result NaN.
    static constexpr L nan_key = IsMax ? std::numeric_limits<L>::max() : std::numeric_limits<L>::lowest();

    static R op(R a, R b) {
        if constexpr (IsMax)
            return V::max(a, b);
        else
            return V::min(a, b);
    }

    static L to_lane(E value) {
        if constexpr (is_real) {
            int32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return scalar_keys(bits);
        } else {
            return value;
        }
    }

    static int32_t scalar_keys(int32_t bits) {
        if ((uint32_t(bits) & 0x7fffffffu) > 0x7f800000u) return nan_key;
        return int32_t(uint32_t(bits) ^ (uint32_t(bits >> 31) >> 1));
    }

    // One pass over the image: the strip's columns, its rows, and where its padded rows begin.
    struct strip {
        const unsigned char *src;
        int64_t src_step;
        unsigned char *dst;
        int64_t dst_step;
        int width;
        int height;
        int x0;       // first output column
        int w;        // output columns
        int64_t c0;   // image column of padded column 0
        int n_pad;    // padded columns every row slot holds
        L border;
        L *slots;
        int64_t stride;
        L *slot(int64_t index) const { return slots + index * stride; }
        E *dst_row(int y) const { return reinterpret_cast<E *>(dst + y * dst_step) + x0; }
    };

    static void fill(L *out, int n, L value) {
        for (int i = 0; i < n; ++i) out[i] = value;
    }

    static void convert(const E *in, L *out, int n) {
        if constexpr (!is_real) {
            std::memcpy(out, in, size_t(n) * sizeof(E));
        } else {
            int i = 0;
            if constexpr (N > 1) {
                const R nan = V::set1(nan_key);
                for (; i + N <= n; i += N)
                    V::store(out + i, Target::keys_from_float_bits(V::load(reinterpret_cast<const L *>(in + i)), nan));
            }
            for (; i < n; ++i) out[i] = to_lane(in[i]);
        }
    }

    // Padded row of source row r: n_pad columns from c0, border outside the image.
    static void load_row(const strip &s, int r, L *out) {
        if (r < 0 || r >= s.height) {
            fill(out, s.n_pad, s.border);
            return;
        }
        const E *row = reinterpret_cast<const E *>(s.src + r * s.src_step);
        const int64_t begin = s.c0 < 0 ? 0 : s.c0;
        const int64_t end = s.c0 + s.n_pad < s.width ? s.c0 + s.n_pad : s.width;
        const int lead = int(begin - s.c0 < s.n_pad ? begin - s.c0 : s.n_pad);
        const int body = end > begin ? int(end - begin) : 0;
        fill(out, lead, s.border);
        convert(row + begin, out + lead, body);
        fill(out + lead + body, s.n_pad - lead - body, s.border);
    }

    // The first count (1..N) lanes of v to dst.
    static void store_out(E *dst, R v, int count) {
        if constexpr (is_real) v = Target::float_bits_from_keys(v);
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

    // out[c] = op(a[c], b[c + shift]) for c in [from, to), whole vectors: callers leave slack.
    static void combine_shifted(const L *a, const L *b, L *out, int from, int to, int shift) {
        for (int c = from; c < to; c += N) V::store(out + c, op(V::load(a + c), V::load(b + c + shift)));
    }

    // Doubling step of a padded row, in place or not: out[x] = op(in[x], in[x + shift]).
    static void build_level(const L *in, L *out, int n, int shift) { combine_shifted(in, in, out, 0, n, shift); }

    // ---- runs path: every run reads a few entries of its row's doubling tables ----

    // Offsets of the tiles that cover a run starting at `offset`; the last one may overlap.
    static int append_tiles(int64_t *reads, int count, int64_t offset, int length, int tile) {
        for (int covered = tile; covered < length; covered += tile) reads[count++] = offset + covered - tile;
        reads[count++] = offset + length - tile;
        return count;
    }

    // Reads [0, split) are taken from `low`, the others from `high`: the two halves of a window
    // of ring rows that wraps around the ring's end.
    static R combine_step(const L *low, const L *high, const int64_t *reads, int split, int count, R acc,
                          int x) {
        for (int k = 0; k < split; ++k) acc = op(acc, V::load(low + reads[k] + x));
        for (int k = split; k < count; ++k) acc = op(acc, V::load(high + reads[k] + x));
        return acc;
    }

    // Eight vectors per step, so that each read offset is fetched once per 8N columns; single
    // vectors for the rest, so that no read passes the strip's padded row.
    static void combine_reads(const L *low, const L *high, const int64_t *reads, int split, int count, E *out,
                              int w) {
        const R start = V::set1(identity);
        constexpr int step = 8 * N;
        int x = 0;
        for (; x + step <= round_up(w, N); x += step) {
            R acc[8];
            for (R &a : acc) a = start;
            for (int k = 0; k < split; ++k) {
                const L *p = low + reads[k] + x;
                for (int part = 0; part < 8; ++part) acc[part] = op(acc[part], V::load(p + part * N));
            }
            for (int k = split; k < count; ++k) {
                const L *p = high + reads[k] + x;
                for (int part = 0; part < 8; ++part) acc[part] = op(acc[part], V::load(p + part * N));
            }
            for (int part = 0; part < 8; ++part) store_out(out + x + part * N, acc[part], min_int(N, w - x - part * N));
        }
        for (; x < w; x += N) store_out(out + x, combine_step(low, high, reads, split, count, start, x), min_int(N, w - x));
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
        const R start = V::set1(identity);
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
                        acc_a[part] = op(acc_a[part], V::load(pa + part * N));
                        acc_b[part] = op(acc_b[part], V::load(pb + part * N));
                    }
                }
            };
            take(a.low, b.low, 0, first_split);
            take(a_wraps_first ? a.high : a.low, a_wraps_first ? b.low : b.high, first_split, second_split);
            take(a.high, b.high, second_split, count);
            for (int part = 0; part < 4; ++part) {
                store_out(out_a + x + part * N, acc_a[part], min_int(N, w - x - part * N));
                store_out(out_b + x + part * N, acc_b[part], min_int(N, w - x - part * N));
            }
        }
        for (; x < w; x += N) {
            store_out(out_a + x, combine_step(a.low, a.high, reads, a.split, count, start, x), min_int(N, w - x));
            store_out(out_b + x, combine_step(b.low, b.high, reads, b.split, count, start, x), min_int(N, w - x));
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
            count = append_tiles(reads, count, offset, r.length, tile);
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
                    for (int level = 0; level < levels; ++level) fill(tables + level * s.stride, s.n_pad, s.border);
                    continue;
                }
                load_row(s, row, tables);
                for (int level = 1; level < levels; ++level) {
                    const int half = 1 << (level - 1);
                    build_level(tables + (level - 1) * s.stride, tables + level * s.stride, s.n_pad - half, half);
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

    // ---- separable path: runs of one band row, then a window over the band's rows ----

    // Tiles of the band row's runs, read from a padded row whose levels are built in place up
    // to max_level (every run is at least that long, so all read the top level).
    static int band_taps(const plan &p, const unsigned char *runs, int64_t *taps) {
        int count = 0;
        for (int i = 0; i < p.run_count; ++i) {
            const run r = load_run(runs, i);
            count = append_tiles(taps, count, r.col, r.length, 1 << p.max_level);
        }
        return count;
    }

    static R band_value(const L *row, const int64_t *taps, int count, int x) {
        R acc = V::load(row + taps[0] + x);
        for (int k = 1; k < count; ++k) acc = op(acc, V::load(row + taps[k] + x));
        return acc;
    }

    // Source row r padded into temp with its levels built; false for rows outside the image.
    static bool prepare_band_row(const plan &p, const strip &s, int r, L *temp) {
        if (r < 0 || r >= s.height) return false;
        load_row(s, r, temp);
        for (int level = 1; level <= p.max_level; ++level) build_level(temp, temp, s.n_pad - (1 << (level - 1)), 1 << (level - 1));
        return true;
    }

    // The band row's runs over source row r, into out (whole vectors up to the strip width).
    static void band_row(const plan &p, const strip &s, int r, const int64_t *taps, int tap_count, L *temp, L *out) {
        const int n = round_up(s.w, N);
        if (!prepare_band_row(p, s, r, temp)) {
            fill(out, n, s.border);
            return;
        }
        for (int x = 0; x < n; x += N) V::store(out + x, band_value(temp, taps, tap_count, x));
    }

    // Two new band rows at a time: the two windows ending at them share all rows but their
    // first and last, so that part is combined once (as column filters commonly do). Taps and
    // Rows are compile-time for the common small masks (0: as many as the arguments say).
    struct pair_rows {
        const L *padded[2];  // the new rows' padded rows, or null outside the image
        L *kept[2];          // where the new rows' values are kept for later windows
        const L *earlier[8]; // the rows - 1 rows before the first new one, oldest first
        E *out[2];           // the windows ending at the new rows, or null
    };

    template <int Taps>
    static R taps_value(const L *row, const int64_t *taps, int tap_count, int x, R border) {
        if (row == nullptr) return border;
        const int n = Taps ? Taps : tap_count;
        R value = V::load(row + taps[0] + x);
        for (int k = 1; k < n; ++k) value = op(value, V::load(row + taps[k] + x));
        return value;
    }

    template <int Taps, int Rows>
    static void window_pair(const pair_rows &r, const int64_t *taps, int tap_count, int rows, int w, R border) {
        const int n = Rows ? Rows : rows;
        for (int x = 0; x < w; x += N) {
            const R first = taps_value<Taps>(r.padded[0], taps, tap_count, x, border);
            const R second = taps_value<Taps>(r.padded[1], taps, tap_count, x, border);
            if (n > 1) {
                V::store(r.kept[0] + x, first);
                V::store(r.kept[1] + x, second);
            }
            R shared = first;
            for (int k = 1; k < n - 1; ++k) shared = op(shared, V::load(r.earlier[k] + x));
            const int count = min_int(N, w - x);
            if (r.out[0]) store_out(r.out[0] + x, n > 1 ? op(shared, V::load(r.earlier[0] + x)) : first, count);
            if (r.out[1]) store_out(r.out[1] + x, n > 1 ? op(shared, second) : second, count);
        }
    }

    template <int Taps>
    static void window_pair_rows(const pair_rows &r, const int64_t *taps, int tap_count, int rows, int w, R border) {
        switch (rows) {
            case 1: return window_pair<Taps, 1>(r, taps, tap_count, rows, w, border);
            case 2: return window_pair<Taps, 2>(r, taps, tap_count, rows, w, border);
            case 3: return window_pair<Taps, 3>(r, taps, tap_count, rows, w, border);
            default: return window_pair<Taps, 0>(r, taps, tap_count, rows, w, border);
        }
    }

    // Few band rows (at most 8): new band rows are combined with the rows kept from before as
    // they are computed, so each is written once and read back only by later windows.
    static void separable_direct(const plan &p, const unsigned char *runs, const strip &s, int ay, int64_t *taps) {
        const int tap_count = band_taps(p, runs, taps);
        const int rows = p.band_rows;
        const int first_virtual = p.band_first_row - ay;
        const int total = s.height + rows - 1;
        const R border = V::set1(s.border);
        // Virtual row i is kept in slot 2 + i % ring; the ring holds the window and the pair.
        const int ring = rows + 1;
        auto kept = [&](int i) { return s.slot(2 + (i % ring)); };
        for (int i = 0; i < total; i += 2) {
            pair_rows r;
            for (int k = 0; k < 2; ++k) {
                L *temp = s.slot(k);
                r.padded[k] = i + k < total && prepare_band_row(p, s, first_virtual + i + k, temp) ? temp : nullptr;
                r.kept[k] = kept(i + k);
                const int y = i + k - (rows - 1);
                r.out[k] = y >= 0 && y < s.height ? s.dst_row(y) : nullptr;
            }
            for (int k = 0; k < rows - 1; ++k) r.earlier[k] = kept(i - (rows - 1) + k + ring);
            switch (tap_count) {
                case 1: window_pair_rows<1>(r, taps, tap_count, rows, s.w, border); break;
                case 2: window_pair_rows<2>(r, taps, tap_count, rows, s.w, border); break;
                case 3: window_pair_rows<3>(r, taps, tap_count, rows, s.w, border); break;
                default: window_pair_rows<0>(r, taps, tap_count, rows, s.w, border); break;
            }
        }
    }

    // van Herk / Gil-Werman over blocks of `rows` virtual rows: a suffix pass over the previous
    // block and a running prefix over the current one give every window with one operation.
    static void separable_blocks(const plan &p, const unsigned char *runs, const strip &s, int ay, int64_t *taps) {
        const int tap_count = band_taps(p, runs, taps);
        const int rows = p.band_rows;
        const int first_virtual = p.band_first_row - ay;
        const int total = s.height + rows - 1;
        L *temp = s.slot(0);
        L *prefix = s.slot(1);
        auto bank_row = [&](int block, int k) { return s.slot(2 + int64_t(block & 1) * rows + k); };
        const L *running = nullptr;
        for (int i = 0; i < total; ++i) {
            const int block = i / rows, k = i % rows;
            L *g = bank_row(block, k);
            band_row(p, s, first_virtual + i, taps, tap_count, temp, g);
            const int y = i - (rows - 1);
            E *out = y >= 0 ? s.dst_row(y) : nullptr;
            const L *suffix = k + 1 < rows ? bank_row(block - 1, k + 1) : nullptr;
            if (k == 0) {
                running = g;
                if (out)
                    for (int x = 0; x < s.w; x += N)
                        store_out(out + x, op(V::load(suffix + x), V::load(g + x)), min_int(N, s.w - x));
            } else {
                for (int x = 0; x < s.w; x += N) {
                    const R pv = op(V::load(running + x), V::load(g + x));
                    V::store(prefix + x, pv);
                    if (out) store_out(out + x, suffix ? op(V::load(suffix + x), pv) : pv, min_int(N, s.w - x));
                }
                running = prefix;
            }
            if (k == rows - 1 && i + 1 < total)
                for (int kk = rows - 2; kk >= 0; --kk)
                    combine_shifted(bank_row(block, kk), bank_row(block, kk + 1), bank_row(block, kk), 0, s.w, 0);
        }
    }

    // ---- line path: doubling along the line's step ----

    static void line_strip(const plan &p, const strip &s, int ay) {
        const int cells = p.line_cells, top = p.max_level, span = 1 << top;
        const int step_col = p.line_step_col, step_row = p.line_step_row;
        int ring_size[32], ring_base[32];
        for (int level = 0, base = 0; level <= top; ++level) {
            ring_size[level] = level < top ? (1 << level) * step_row + 1 : (cells - span) * step_row + 1;
            ring_base[level] = base;
            base += ring_size[level];
        }
        auto entry = [&](int level, int index) { return s.slot(ring_base[level] + index % ring_size[level]); };
        const int first_virtual = p.line_row - ay;
        const int total = s.height + (cells - 1) * step_row;
        const int left_reach = max_int(0, -step_col), right_reach = max_int(0, step_col);
        for (int i = 0; i < total; ++i) {
            load_row(s, first_virtual + i, entry(0, i));
            for (int level = 1; level <= top; ++level) {
                const int start = i - ((1 << level) - 1) * step_row;
                if (start < 0) break;
                const int half = 1 << (level - 1);
                combine_shifted(entry(level - 1, start), entry(level - 1, start + half * step_row), entry(level, start),
                                ((1 << level) - 1) * left_reach, s.n_pad - ((1 << level) - 1) * right_reach,
                                half * step_col);
            }
            const int y = i - (cells - 1) * step_row;
            if (y < 0) continue;
            const L *a = entry(top, y) + p.line_col;
            const L *b = entry(top, y + (cells - span) * step_row) + p.line_col + (cells - span) * step_col;
            E *out = s.dst_row(y);
            for (int x = 0; x < s.w; x += N) store_out(out + x, op(V::load(a + x), V::load(b + x)), min_int(N, s.w - x));
        }
    }

    static void fill_image(const operation_args &a, E value) {
        for (int y = 0; y < a.roi.height; ++y) {
            E *row = reinterpret_cast<E *>(static_cast<unsigned char *>(a.dst) + y * a.dst_step);
            for (int x = 0; x < a.roi.width; ++x) row[x] = value;
        }
    }

    static void operate(const operation_args &a) {
        const plan &p = *a.header;
        E border_value;
        std::memcpy(&border_value, a.border_value, sizeof border_value);
        if (p.kind == path::empty) {
            // A maximum over nothing is the lowest value, infinities counted; a minimum the highest.
            if constexpr (is_real)
                fill_image(a, IsMax ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
            else
                fill_image(a, identity);
            return;
        }
        const int ax = IsMax ? p.mask.width / 2 : (p.mask.width - 1) / 2;
        const int ay = IsMax ? p.mask.height / 2 : (p.mask.height - 1) / 2;

        strip s;
        s.src = static_cast<const unsigned char *>(a.src);
        s.src_step = a.src_step;
        s.dst = static_cast<unsigned char *>(a.dst);
        s.dst_step = a.dst_step;
        s.width = a.roi.width;
        s.height = a.roi.height;
        s.border = to_lane(border_value);
        s.slots = reinterpret_cast<L *>((reinterpret_cast<uintptr_t>(a.work) + 63) & ~uintptr_t(63));
        s.stride = p.slot_stride;
        // The scratch beyond the slot bytes is placed by the size query's layout, whatever stride the path uses.
        auto *reads = reinterpret_cast<int64_t *>(s.slots + int64_t(p.geometry.slot_count) * p.geometry.slot_stride);

        const int strip_width = min_int(p.strip_width, s.width);
        for (int x0 = 0; x0 < s.width; x0 += strip_width) {
            s.x0 = x0;
            s.w = min_int(strip_width, s.width - x0);
            s.c0 = int64_t(x0) - ax;
            s.n_pad = round_up(s.w, N) + p.mask.width - 1 + N;
            switch (p.kind) {
                case path::runs: runs_strip(p, a.runs, s, ay, reads); break;
                case path::separable:
                    if (p.band_vertical_direct)
                        separable_direct(p, a.runs, s, ay, reads);
                    else
                        separable_blocks(p, a.runs, s, ay, reads);
                    break;
                case path::line: line_strip(p, s, ay); break;
                case path::empty: break;
            }
        }
    }
};

template <class Target>
const engine &make_engine() {
    static const engine table = {
        Target::name,
        {
            {&morphology_engine<Target, uint8_t, false>::operate, &morphology_engine<Target, uint8_t, true>::operate},
            {&morphology_engine<Target, int16_t, false>::operate, &morphology_engine<Target, int16_t, true>::operate},
            {&morphology_engine<Target, uint16_t, false>::operate, &morphology_engine<Target, uint16_t, true>::operate},
            {&morphology_engine<Target, float, false>::operate, &morphology_engine<Target, float, true>::operate},
        }};
    return table;
}

}  // namespace
}  // namespace zripp
