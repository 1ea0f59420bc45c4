// SPDX-License-Identifier: BSD-3-Clause
// The line path: on-cells equally spaced along one step, by doubling along that step.
#pragma once

#include "../path_details.hpp"
#include "row_kernels.hpp"

namespace zrengine {
namespace {

// Each source row enters a level 0 ring, and each higher level joins two entries half its length
// apart, so a level k entry covers 2^k cells. An output row then takes two top-level entries, one
// from the first cell and one ending at the last. Their overlap is harmless because min and max
// are idempotent.
template <class Target, class E, operation Op, nan_policy Nan>
struct line_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);

    static void run(const plan &, const unsigned char *detail, strip s, int64_t ay) {
        const line_detail d = load_head<line_detail>(detail);
        const int cells = d.cells, top = d.max_level, span = 1 << top;
        const int step_col = d.step_col, step_row = d.step_row;
        int ring_size[32], ring_base[32];
        // A ring holds just the rows still to be read: with 5 cells, top 2 and step_row 1, sizes
        // are 2, 3, 2 and bases 0, 2, 5.
        for (int level = 0, base = 0; level <= top; ++level) {
            ring_size[level] = level < top ? (1 << level) * step_row + 1 : (cells - span) * step_row + 1;
            ring_base[level] = base;
            base += ring_size[level];
        }
        auto entry = [&](int level, int64_t index) { return s.slot(ring_base[level] + index % ring_size[level]); };
        const int64_t first_virtual = d.row - ay;
        // Virtual row i is source row first_virtual + i; output row y needs rows y .. y + (cells - 1) step_row.
        const int64_t total = s.y_end + int64_t(cells - 1) * step_row;
        const int left_reach = max_int(0, -step_col), right_reach = max_int(0, step_col);
        for (int64_t i = s.y_begin; i < total; ++i) {
            K::load_row(s, first_virtual + i, entry(0, i));
            for (int level = 1; level <= top; ++level) {
                const int64_t start = i - ((1 << level) - 1) * step_row;
                // Higher levels start earlier still, so none of them can be complete either.
                if (start < s.y_begin) break;
                const int half = 1 << (level - 1);
                // The second input was finished by this same pass, so levels must rise. Column
                // bounds shrink with the level, keeping both reads within columns the level below
                // filled.
                K::combine_shifted(entry(level - 1, start), entry(level - 1, start + half * step_row), entry(level, start),
                                ((1 << level) - 1) * left_reach, s.n_pad - ((1 << level) - 1) * right_reach,
                                half * step_col);
            }
            const int64_t y = i - (cells - 1) * step_row;
            if (y < s.y_begin) continue;
            const L *a = entry(top, y) + d.col;
            const L *b = entry(top, y + (cells - span) * step_row) + d.col + (cells - span) * step_col;
            E *out = s.dst_row(y);
            for (int x = 0; x < s.w; x += N) K::store_out(out + x, K::op(V::load(a + x), V::load(b + x)), min_int(N, s.w - x));
        }
    }
};

}  // namespace
}  // namespace zrengine
