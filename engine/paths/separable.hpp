// SPDX-License-Identifier: BSD-3-Clause
// The separable path: a stack of identical mask rows, as the row's runs over one padded row and
// then a window over the stack's rows (direct for few rows, van Herk / Gil-Werman beyond).
#pragma once

#include <algorithm>

#include "../path_details.hpp"
#include "row_kernels.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct separable_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);

    static R row_value(const L *row, const int64_t *taps, int count, int x) {
        R acc = V::load(row + taps[0] + x);
        for (int k = 1; k < count; ++k) acc = K::op(acc, V::load(row + taps[k] + x));
        return acc;
    }

    // Source row r padded into temp with its levels built; false for rows outside the image.
    static bool prepare_stack_row(const separable_detail &d, const strip &s, int64_t r, L *temp) {
        if (s.row_mode == border_mode::constant && (r < 0 || r >= s.height)) return false;
        K::load_row(s, r, temp);
        for (int level = 1; level <= d.max_level; ++level) K::build_level(temp, temp, s.n_pad - (1 << (level - 1)), 1 << (level - 1));
        return true;
    }

    // Two new stack rows at a time: the two windows ending at them share all rows but their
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
        for (int k = 1; k < n; ++k) value = K::op(value, V::load(row + taps[k] + x));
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
            for (int k = 1; k < n - 1; ++k) shared = K::op(shared, V::load(r.earlier[k] + x));
            const int count = min_int(N, w - x);
            if (r.out[0]) K::store_out(r.out[0] + x, n > 1 ? K::op(shared, V::load(r.earlier[0] + x)) : first, count);
            if (r.out[1]) K::store_out(r.out[1] + x, n > 1 ? K::op(shared, second) : second, count);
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

    // Few stack rows (at most 8): new stack rows are combined with the rows kept from before as
    // they are computed, so each is written once and read back only by later windows.
    static void run(const plan &, const unsigned char *detail, strip s, int64_t ay) {
        const separable_detail d = load_head<separable_detail>(detail);
        const auto *taps = reinterpret_cast<const int64_t *>(detail + detail_head_bytes);
        if (d.vertical_direct)
            window_direct(d, taps, s, ay);
        else
            window_blocks(d, taps, s, ay);
    }

    // Virtual row i is source row first_virtual + i; the last output row needs virtual rows up to
    // total - 1, which may pass 2^31 - 1.
    static void window_direct(const separable_detail &d, const int64_t *taps, const strip &s, int64_t ay) {
        const int tap_count = d.tap_count;
        const int rows = d.stack_rows;
        const int64_t first_virtual = d.stack_first_row - ay;
        const int64_t total = s.y_end + int64_t(rows) - 1;
        const R border = V::set1(s.border);
        // Virtual row i is kept in slot 2 + i % ring; the ring holds the window and the pair.
        const int ring = rows + 1;
        auto kept = [&](int64_t i) { return s.slot(2 + (i % ring)); };
        for (int64_t i = s.y_begin; i < total; i += 2) {
            pair_rows r;
            for (int k = 0; k < 2; ++k) {
                L *temp = s.slot(k);
                r.padded[k] = i + k < total && prepare_stack_row(d, s, first_virtual + i + k, temp) ? temp : nullptr;
                r.kept[k] = kept(i + k);
                const int64_t y = i + k - (rows - 1);
                r.out[k] = y >= s.y_begin && y < s.y_end ? s.dst_row(y) : nullptr;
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

    // Stack rows whose levels are built together, level by level across them: a level's reads of
    // the one below then come from stores made several rows earlier, which have left the store
    // buffer, instead of the unaligned reads of stores just made that a short row alone would wait
    // on. At most batch_rows, and no more than batch_bytes of padded rows: a row of that many bytes
    // (128 AVX2 vectors) is its own batch, its stores having drained by its next level, and so is
    // a row without levels.
    static constexpr int batch_rows = 8;
    static constexpr int64_t batch_bytes = 4 * 1024;

    // Padded rows first_virtual + i for i in [from, to) (at most batch_rows) into bank slots
    // `slot(i)` with their levels built; inside[i - from] says whether the row lies in the image.
    template <class Slot>
    static void prepare_batch(const separable_detail &d, const strip &s, int64_t first_virtual, int64_t from, int64_t to,
                              Slot slot, bool *inside) {
        const int count = int(to - from);
        for (int b = 0; b < count; ++b) {
            const int64_t r = first_virtual + from + b;
            inside[b] = !(s.row_mode == border_mode::constant && (r < 0 || r >= s.height));
            if (inside[b]) K::load_row(s, r, slot(from + b));
        }
        for (int level = 1; level <= d.max_level; ++level)
            for (int b = 0; b < count; ++b)
                if (inside[b]) {
                    L *row = slot(from + b);
                    K::build_level(row, row, s.n_pad - (1 << (level - 1)), 1 << (level - 1));
                }
    }

    // van Herk / Gil-Werman over blocks of `rows` virtual rows: a suffix pass over the previous
    // block and a running prefix over the current one give every window with one operation. A
    // short stack row with levels is padded into its own bank slot, levels built in batches
    // (prepare_batch), and its taps read there: every tap is at or right of the column it is
    // written to, so each vector is read before it is replaced. Other rows are padded one by one
    // into the first slot (or straight into the bank when the padded row is the value itself).
    static void window_blocks(const separable_detail &d, const int64_t *taps, const strip &s, int64_t ay) {
        const int rows = d.stack_rows;
        const int64_t first_virtual = d.stack_first_row - ay;
        const int64_t total = s.y_end + int64_t(rows) - 1;
        L *prefix = s.slot(1);
        auto bank_row = [&](int64_t block, int k) { return s.slot(2 + (block & 1) * rows + k); };
        // A block's rows in batches, as even as they go.
        const int most =
            d.max_level == 0 ? 1 : int(std::clamp<int64_t>(batch_bytes / (int64_t(s.n_pad) * int64_t(sizeof(L))), 1, batch_rows));
        const bool batched = most > 1;
        const int batches = (rows + most - 1) / most;
        const int per_batch = (rows + batches - 1) / batches;
        const bool plain = d.max_level == 0 && d.tap_count == 1 && taps[0] == 0;
        const L *running = nullptr;
        bool inside[batch_rows] = {};
        int64_t batch_from = s.y_begin;
        for (int64_t i = s.y_begin; i < total; ++i) {
            const int64_t block = (i - s.y_begin) / rows;
            const int k = int((i - s.y_begin) % rows);
            L *g = bank_row(block, k);
            L *const padded = plain || batched ? g : s.slot(0);
            if (!batched) {
                batch_from = i;
                inside[0] = prepare_stack_row(d, s, first_virtual + i, padded);
            } else if (k % per_batch == 0) {
                batch_from = i;
                const int64_t to = std::min<int64_t>({i + per_batch, i - k + rows, total});
                prepare_batch(d, s, first_virtual, i, to,
                              [&](int64_t v) { return bank_row(block, int((v - s.y_begin) % rows)); }, inside);
            }
            const int64_t y = i - (rows - 1);
            block_step step{g, k == 0 ? nullptr : running, k == 0 ? g : prefix,
                            k + 1 < rows ? bank_row(block - 1, k + 1) : nullptr, y >= s.y_begin ? s.dst_row(y) : nullptr};
            if (!inside[i - batch_from])
                block_row<0>(step, s, nullptr, taps, V::set1(s.border));
            else if (plain)
                block_row<-1>(step, s, g, taps, R());
            else if (d.tap_count == 2)
                block_row<2>(step, s, padded, taps, R());
            else
                block_row<1>(step, s, padded, taps, R(), d.tap_count);
            running = step.prefix;
            if (k == rows - 1 && i + 1 < total)
                for (int kk = rows - 2; kk >= 0; --kk)
                    K::combine_shifted(bank_row(block, kk), bank_row(block, kk + 1), bank_row(block, kk), 0, s.w, 0);
        }
    }

    // One stack row of the block method: its value g (kept for the suffix pass), the running
    // prefix through it, and the output row when one ends here.
    struct block_step {
        L *g;
        const L *running;  // the prefix up to the row before, or null for a block's first row
        L *prefix;         // where the prefix through this row goes (g itself for a first row)
        const L *suffix;   // the previous block's suffix from the row after, or null
        E *out;
    };

    // Taps: -1, g already holds the value; 0, the border; 1, tap_count taps; 2, two taps. The
    // pointers and offsets are copied into locals, which no store can alias.
    template <int Taps>
    static void block_row(const block_step &b, const strip &s, const L *padded, const int64_t *taps, R border,
                          int tap_count = 2) {
        L *const g = b.g, *const prefix = b.prefix;
        const L *const running = b.running, *const suffix = b.suffix;
        E *const out = b.out;
        const int w = s.w;
        const L *const first = Taps > 0 ? padded + taps[0] : nullptr;
        const L *const second = Taps == 2 ? padded + taps[1] : nullptr;
        for (int x = 0; x < w; x += N) {
            R v;
            if constexpr (Taps == -1) {
                v = V::load(g + x);
            } else {
                if constexpr (Taps == 0)
                    v = border;
                else if constexpr (Taps == 2)
                    v = K::op(V::load(first + x), V::load(second + x));
                else
                    v = row_value(padded, taps, tap_count, x);
                V::store(g + x, v);
            }
            if (running) {
                v = K::op(V::load(running + x), v);
                V::store(prefix + x, v);
            }
            if (out) K::store_out(out + x, suffix ? K::op(V::load(suffix + x), v) : v, min_int(N, w - x));
        }
    }
};

}  // namespace
}  // namespace zrengine
