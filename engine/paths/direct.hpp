// SPDX-License-Identifier: BSD-3-Clause
// The direct path for masks of very few on-cells (a cross, short lines): every output vector is
// the operation over its cells read straight from the source rows. Only the few columns at the
// image's left and right edges, where a cell falls outside, go lane by lane.
#pragma once

#include "../path_details.hpp"
#include "row_kernels.hpp"
#include "row_pointers.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct direct_path {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);
    static constexpr int max_cells = direct_max_cells;

    // Taps are copied into locals: stores through vector pointers may alias any memory, and
    // pointers left in an array would be reloaded on every vector. `ahead`, when set, is a
    // source row a little below the taps, fetched past the caches (see the columns path).
    template <int Cells>
    static void interior_row(const E *const *tap_in, int cell_count, E *out, int width, const E *ahead) {
        const int n = Cells ? Cells : cell_count;
        const E *tap[Cells ? Cells : max_cells] = {};
        copy_pointers(tap_in, n, tap);
        K::store_row(out, width, [&](int x) {
            if (ahead) __builtin_prefetch(ahead + x, 0, 0);
            R acc = K::load_keys(tap[0] + x);
            for (int k = 1; k < n; ++k) acc = K::op(acc, K::load_keys(tap[k] + x));
            return acc;
        });
    }

    __attribute__((noinline)) static void interior(const E *const *tap, int cell_count, E *out, int width,
                                                   const E *ahead) {
        switch (cell_count) {
            case 1: return interior_row<1>(tap, cell_count, out, width, ahead);
            case 2: return interior_row<2>(tap, cell_count, out, width, ahead);
            case 3: return interior_row<3>(tap, cell_count, out, width, ahead);
            case 4: return interior_row<4>(tap, cell_count, out, width, ahead);
            case 5: return interior_row<5>(tap, cell_count, out, width, ahead);
            default: return interior_row<0>(tap, cell_count, out, width, ahead);
        }
    }

    static void run(const plan &p, const unsigned char *detail, strip s, int64_t ay) {
        const direct_detail d = load_head<direct_detail>(detail);
        const cell_at *cells = d.cells;
        const int count = d.count, min_col = d.min_col, max_col = d.max_col;
        const int64_t ax = int64_t(s.x0) - s.c0;
        // Output columns (of the image) whose cells all fall inside it.
        const int64_t first = ax - min_col > s.x0 ? ax - min_col : s.x0;
        const int64_t end = s.width - max_col + ax < s.x0 + s.w ? s.width - max_col + ax : s.x0 + s.w;
        const int inner = end - first >= N ? int(end - first) : 0;

        // A row of the border value stands in for source rows outside the image; it covers the
        // strip's padded columns, which start at image column c0.
        const E *border_row = K::border_source_row(s, s.slot(0));

        const bool rows_mapped = s.row_mode != border_mode::constant;
        const bool columns_mapped = s.col_mode != border_mode::constant;
        // Beside the inner columns, the few at each end of the image where a cell falls outside:
        // the column each of their cells reads (mapped, or -1 for the border), found once for the
        // strip. -1 edges: too many (an anchor far outside the mask) or no inner columns, and
        // every cell of the columns outside is mapped on every row.
        constexpr int max_edges = 2 * columns_max_extent;
        int32_t edge_x[max_edges], edge_col[max_edges][max_cells];
        int edges = -1;
        if (inner > 0 && (first - s.x0) + (int64_t(s.x0) + s.w - end) <= max_edges) {
            edges = 0;
            for (int64_t x = s.x0; x < int64_t(s.x0) + s.w; ++x) {
                if (x == first) x += inner;
                if (x >= int64_t(s.x0) + s.w) break;
                edge_x[edges] = int32_t(x);
                for (int k = 0; k < count; ++k) {
                    const int64_t col = x + cells[k].col - ax;
                    edge_col[edges][k] = col >= 0 && col < s.width ? int32_t(col)
                                         : columns_mapped          ? int32_t(map_index(s.col_mode, col, s.width))
                                                                   : -1;
                }
                ++edges;
            }
        }
        const E *tap[max_cells];
        for (int y = s.y_begin; y < s.y_end; ++y) {
            E *out = s.dst_row(y) - s.x0;  // indexed by image column from here on
            if (inner > 0) {
                for (int k = 0; k < count; ++k) {
                    const int64_t r = y + int64_t(cells[k].row) - ay;
                    const int64_t col = first + cells[k].col - ax;
                    tap[k] = r >= 0 && r < s.height ? reinterpret_cast<const E *>(s.src + r * s.src_step) + col
                             : rows_mapped          ? K::mapped_row(s, r) + col
                                                    : border_row + (col - s.c0);
                }
                // A source row about four below the lowest this output row reads, fetched ahead
                // past the caches (see the columns path).
                const int64_t ahead_row = y + int64_t(p.mask.height) + 3 - ay;
                const E *ahead = s.large && ahead_row >= 0 && ahead_row < s.height
                                     ? reinterpret_cast<const E *>(s.src + ahead_row * s.src_step) + (first - ax)
                                     : nullptr;
                interior(tap, count, out + first, inner, ahead);
            }
            if (edges >= 0) {
                // Each cell's source row, or null outside the image under the constant row mode.
                const E *rows[max_cells];
                for (int k = 0; k < count; ++k) {
                    const int64_t r = y + int64_t(cells[k].row) - ay;
                    rows[k] = r >= 0 && r < s.height ? reinterpret_cast<const E *>(s.src + r * s.src_step)
                              : rows_mapped          ? K::mapped_row(s, r)
                                                     : nullptr;
                }
                for (int e = 0; e < edges; ++e) {
                    L acc = K::identity;
                    for (int k = 0; k < count; ++k) {
                        const int32_t col = edge_col[e][k];
                        acc = K::op_lane(acc, col >= 0 && rows[k] ? K::to_lane(rows[k][col]) : s.border);
                    }
                    K::store_lane(out + edge_x[e], acc);
                }
                continue;
            }
            for (int x = s.x0; x < s.x0 + s.w; ++x) {
                if (inner > 0 && x == first) x += inner;
                if (x >= s.x0 + s.w) break;
                L acc = K::identity;
                for (int k = 0; k < count; ++k) {
                    const int64_t r = y + int64_t(cells[k].row) - ay;
                    const int64_t col = int64_t(x) + cells[k].col - ax;
                    // The border where a constant axis leaves the image, else the mapped pixel.
                    const bool row_inside = r >= 0 && r < s.height, col_inside = col >= 0 && col < s.width;
                    if ((!row_inside && !rows_mapped) || (!col_inside && !columns_mapped))
                        acc = K::op_lane(acc, s.border);
                    else
                        acc = K::op_lane(acc, K::to_lane(K::mapped_row(s, r)[map_index(s.col_mode, col, s.width)]));
                }
                K::store_lane(out + x, acc);
            }
        }
    }
};

}  // namespace
}  // namespace zrengine
