// The line path: on-cells equally spaced along one step, by doubling along that step.
#pragma once

#include "row_kernels.hpp"

namespace zripp {
namespace {

// Level k holds the result over 2^k neighbouring cells, built from two level k-1 entries. Two top
// spans then cover the line, overlapping if need be, which a minimum or maximum tolerates.
template <class Target, class E, bool IsMax>
struct line_path {
    using K = row_kernels<Target, E, IsMax>;
    using L = typename K::L;
    using V = typename K::V;
    using R = typename K::R;
    using strip = typename K::strip;
    static constexpr int N = K::N;

    static void line_strip(const plan &p, const strip &s, int ay) {
        const int cells = p.line_cells, top = p.max_level, span = 1 << top;
        const int step_col = p.line_step_col, step_row = p.line_step_row;
        int ring_size[32], ring_base[32];
        for (int level = 0, base = 0; level <= top; ++level) {
            // Each ring keeps just the rows still to be read: 5 cells with top 2 and step_row 1
            // need 2, 3 and 2 rows, at bases 0, 2 and 5.
            ring_size[level] = level < top ? (1 << level) * step_row + 1 : (cells - span) * step_row + 1;
            ring_base[level] = base;
            base += ring_size[level];
        }
        auto entry = [&](int level, int index) { return s.slot(ring_base[level] + index % ring_size[level]); };
        const int first_virtual = p.line_row - ay;
        const int total = s.height + (cells - 1) * step_row;
        const int left_reach = max_int(0, -step_col), right_reach = max_int(0, step_col);
        for (int i = 0; i < total; ++i) {
            K::load_row(s, first_virtual + i, entry(0, i));
            for (int level = 1; level <= top; ++level) {
                // Levels must rise in order: the second operand is the entry level - 1 gained in
                // this same pass. A negative start means too few rows so far, for higher levels as
                // well.
                const int start = i - ((1 << level) - 1) * step_row;
                if (start < 0) break;
                const int half = 1 << (level - 1);
                K::combine_shifted(entry(level - 1, start), entry(level - 1, start + half * step_row), entry(level, start),
                                ((1 << level) - 1) * left_reach, s.n_pad - ((1 << level) - 1) * right_reach,
                                half * step_col);
            }
            const int y = i - (cells - 1) * step_row;
            if (y < 0) continue;
            const L *a = entry(top, y) + p.line_col;
            // With 6 cells and span 4 this starts two steps on, so cells 2 and 3 count twice.
            const L *b = entry(top, y + (cells - span) * step_row) + p.line_col + (cells - span) * step_col;
            E *out = s.dst_row(y);
            for (int x = 0; x < s.w; x += N) K::store_out(out + x, K::op(V::load(a + x), V::load(b + x)), min_int(N, s.w - x));
        }
    }
};

}  // namespace
}  // namespace zripp
