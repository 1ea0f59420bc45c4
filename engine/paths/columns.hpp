// SPDX-License-Identifier: BSD-3-Clause
// The columns path for small masks: every mask column whose on-cells form one vertical run is
// reduced straight from the source rows, two output rows at a time, into a column-value row;
// an output pixel is then one read per on-column of those rows. Nothing is copied first, so the
// source is read once per pair of output rows and pass.
#pragma once

#include "../path_details.hpp"
#include "row_kernels.hpp"
#include "row_pointers.hpp"
#include "streamed_rows.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct columns_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);
    static constexpr int max_extent = columns_max_extent;

    // The two windows of `length` rows ending one row apart share all rows but the first of
    // the first window and the last of the second; rows[0 .. length] are those length + 1 rows.
    // Row pointers are copied into locals: stores through vector pointers may alias any memory,
    // and pointers left in an array would be reloaded on every vector.
    // A vector, or a lane, of a source row (elements) or of a converted row (lanes).
    template <class P>
    static R load_at(const P *p) {
        if constexpr (std::is_same_v<P, E>)
            return K::load_keys(p);
        else
            return V::load(p);
    }
    template <class P>
    static L lane_at(const P *p) {
        if constexpr (std::is_same_v<P, E>)
            return K::to_lane(*p);
        else
            return *p;
    }

    template <int Length, class P>
    static void vertical_pair(const P *const *rows_in, int length, int body, L *out0, L *out1, const E *const *ahead) {
        const int n = Length ? Length : length;
        const P *rows[(Length ? Length : max_extent) + 1] = {};
        copy_pointers(rows_in, n + 1, rows);
        if (body < N) {
            // A body narrower than a vector goes lane by lane.
            for (int x = 0; x < body; ++x) {
                L shared = lane_at(rows[1] + x);
                for (int k = 2; k < n; ++k) shared = K::op_lane(shared, lane_at(rows[k] + x));
                out0[x] = n == 1 ? lane_at(rows[0] + x) : K::op_lane(lane_at(rows[0] + x), shared);
                out1[x] = n == 1 ? shared : K::op_lane(shared, lane_at(rows[n] + x));
            }
            return;
        }
        // A wider one ends with a vector that overlaps the one before, so no read passes a row's end.
        for (int x = 0;; x += N) {
            if (x + N > body) x = body - N;
            if (ahead) {
                // Source lines are read by two pairs of rows and never again, so they are fetched
                // without temporal locality: they should not push the result out of the caches.
                __builtin_prefetch(ahead[0] + x, 0, 0);
                __builtin_prefetch(ahead[1] + x, 0, 0);
            }
            R shared = load_at(rows[1] + x);
            for (int k = 2; k < n; ++k) shared = K::op(shared, load_at(rows[k] + x));
            if (n == 1) {
                V::store(out0 + x, load_at(rows[0] + x));
                V::store(out1 + x, shared);
            } else {
                V::store(out0 + x, K::op(load_at(rows[0] + x), shared));
                V::store(out1 + x, K::op(shared, load_at(rows[n] + x)));
            }
            if (x + N >= body) break;
        }
    }

    // Under a mapping column mode the column values outside the image change with the rows too:
    // the pair's windows at the image columns those padded columns read, lane by lane. Rows
    // outside the image under the constant row mode (border_row) read the border in every column.
    static void mapped_edges(const E *const *rows, int n, const strip &s, const typename K::padded_body &b,
                             const E *border_row, L *out0, L *out1) {
        auto column = [&](int j) {
            const int64_t x = K::edge_column(s, b, j) - b.begin;
            auto at = [&](int k) { return rows[k] == border_row ? s.border : K::to_lane(rows[k][x]); };
            L shared = at(1);
            for (int k = 2; k < n; ++k) shared = K::op_lane(shared, at(k));
            out0[j] = n == 1 ? at(0) : K::op_lane(at(0), shared);
            out1[j] = n == 1 ? shared : K::op_lane(shared, at(n));
        };
        for (int j = 0; j < b.lead; ++j) column(j);
        for (int j = b.lead + b.count; j < K::mapped_end(s); ++j) column(j);
    }

    template <class P>
    static void vertical(const P *const *rows, int length, int body, L *out0, L *out1, const E *const *ahead) {
        switch (length) {
            case 1: return vertical_pair<1>(rows, length, body, out0, out1, ahead);
            case 2: return vertical_pair<2>(rows, length, body, out0, out1, ahead);
            case 3: return vertical_pair<3>(rows, length, body, out0, out1, ahead);
            case 4: return vertical_pair<4>(rows, length, body, out0, out1, ahead);
            case 5: return vertical_pair<5>(rows, length, body, out0, out1, ahead);
            case 7: return vertical_pair<7>(rows, length, body, out0, out1, ahead);
            default: return vertical_pair<0>(rows, length, body, out0, out1, ahead);
        }
    }

    // out[x] = op over the taps of tap[k][x]: one read per on-column.
    template <int Taps>
    static void horizontal_row(const L *const *tap_in, int tap_count, E *out, int w, bool streamed) {
        const int n = Taps ? Taps : tap_count;
        const L *tap[Taps ? Taps : max_extent] = {};
        copy_pointers(tap_in, n, tap);
        const auto value = [&](int x) {
            R acc = V::load(tap[0] + x);
            for (int k = 1; k < n; ++k) acc = K::op(acc, V::load(tap[k] + x));
            return acc;
        };
        if (streamed)
            stream_row<K>(out, w, value);
        else
            K::store_row(out, w, value);
    }

    static void horizontal(const L *const *tap, int tap_count, E *out, int w, bool streamed) {
        switch (tap_count) {
            case 1: return horizontal_row<1>(tap, tap_count, out, w, streamed);
            case 2: return horizontal_row<2>(tap, tap_count, out, w, streamed);
            case 3: return horizontal_row<3>(tap, tap_count, out, w, streamed);
            case 4: return horizontal_row<4>(tap, tap_count, out, w, streamed);
            case 5: return horizontal_row<5>(tap, tap_count, out, w, streamed);
            case 7: return horizontal_row<7>(tap, tap_count, out, w, streamed);
            default: return horizontal_row<0>(tap, tap_count, out, w, streamed);
        }
    }

    // Slot 0 holds a row of the border value (as elements, like a source row) that stands in
    // for rows outside the image; slots 1 + 2j and 2 + 2j the two column-value rows of run j.
    static void run(const plan &, const unsigned char *detail, strip s, int64_t ay) {
        const columns_detail m = load_head<columns_detail>(detail);
        const typename K::padded_body padded = K::body_of(s);
        const int64_t begin = padded.begin;
        const int lead = padded.lead, body = padded.count;

        const E *border_row = K::border_source_row(s, s.slot(0));
        // The column-value rows are shifted so that the body, which the vertical pass writes
        // whole vectors at a time, starts on a vector boundary: stores never split a cache line.
        const int shift = (N - lead % N) % N;
        auto values = [&](int run_index, int which) { return s.slot(1 + 2 * run_index + which) + shift; };
        // Columns outside the image hold the border in every row, so only the body changes.
        for (int j = 0; j < m.run_count; ++j)
            for (int which = 0; which < 2; ++which) {
                K::fill(values(j, which), lead, s.border);
                K::fill(values(j, which) + lead + body, s.n_pad - lead - body, s.border);
            }

        const L *tap[2][max_extent];
        for (int k = 0; k < m.on_columns; ++k)
            for (int which = 0; which < 2; ++which) tap[which][k] = values(m.run_of[k], which) + m.col[k];

        const bool rows_mapped = s.row_mode != border_mode::constant;
        const bool columns_mapped = s.col_mode != border_mode::constant;
        auto source_row = [&](int64_t r) {
            if (r >= 0 && r < s.height) return reinterpret_cast<const E *>(s.src + r * s.src_step) + begin;
            return rows_mapped ? K::mapped_row(s, r) + begin : border_row;
        };
        // Real elements with several vertical reads per pixel convert each source row's body once,
        // into a ring of the pair's window rows after the column-value rows.
        const int window_rows = m.last_row - m.first_row + 2;
        auto converted_row = [&](int64_t r) { return s.slot(1 + 2 * m.run_count + (r % window_rows + window_rows) % window_rows); };
        int64_t next_converted = s.y_begin + int64_t(m.first_row) - ay;

        const bool streamed = int64_t(s.height) * s.src_step > stream_image_bytes;
        const E *rows[max_extent + 2];
        const L *converted[max_extent + 2];
        const E *ahead[2];
        for (int64_t y = s.y_begin; y < s.y_end; y += 2) {
            // Source rows first_row - ay + y .. last_row + 1 - ay + y, borders outside the image.
            for (int q = m.first_row; q <= m.last_row + 1; ++q) rows[q - m.first_row] = source_row(y + q - ay);
            if (K::is_real && m.converted) {
                for (; next_converted <= y + m.last_row + 1 - ay; ++next_converted)
                    K::convert(source_row(next_converted), converted_row(next_converted), body);
                for (int q = m.first_row; q <= m.last_row + 1; ++q) converted[q - m.first_row] = converted_row(y + q - ay);
                for (int j = 0; j < m.run_count; ++j)
                    vertical(converted + (m.run_first[j] - m.first_row), m.run_length[j], body, values(j, 0) + lead,
                             values(j, 1) + lead, nullptr);
            } else {
                // Source rows about two pairs ahead, fetched while this pair is computed.
                ahead[0] = source_row(y + m.last_row + 3 - ay);
                ahead[1] = source_row(y + m.last_row + 4 - ay);
                for (int j = 0; j < m.run_count; ++j)
                    vertical(rows + (m.run_first[j] - m.first_row), m.run_length[j], body, values(j, 0) + lead,
                             values(j, 1) + lead, j == 0 && s.large ? ahead : nullptr);
            }
            if (columns_mapped)
                for (int j = 0; j < m.run_count; ++j)
                    mapped_edges(rows + (m.run_first[j] - m.first_row), m.run_length[j], s, padded, border_row,
                                 values(j, 0), values(j, 1));
            horizontal(tap[0], m.on_columns, s.dst_row(y), s.w, streamed);
            if (y + 1 < s.y_end) horizontal(tap[1], m.on_columns, s.dst_row(y + 1), s.w, streamed);
        }
        if (streamed) Target::store_fence();
    }
};

}  // namespace
}  // namespace zrengine
