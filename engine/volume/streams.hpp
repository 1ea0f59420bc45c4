// SPDX-License-Identifier: BSD-3-Clause
// A running extreme along the innermost outer axis, for a section that repeats over a run of
// `length` outer offsets (boxes, cylinders): three plane operations per output plane, whatever the
// length, by van Herk / Gil-Werman in blocks of `length` planes.
#pragma once

#include "planes.hpp"

namespace zrengine {

// Output m of a line (m = 0 .. count - 1) takes inputs m .. m + length - 1. The suffixes of a
// block are kept in the line's own output planes, slot(m) holding the suffix from input m until
// output m replaces it, so the only plane of the work buffer is the prefix. Line: input(v), the
// v-th source plane of the line; slot(m), output plane m; slot_step, its row step.
template <class Line>
struct running_extreme {
    const plane_ops &ops;
    const plane_rows &rows;
    const Line &line;
    int32_t length;
    int32_t count;
    unsigned char *prefix_plane;
    plane_ref prefix;

    // Outputs go in order, each to the section's accumulator: the suffix of its block from it and,
    // past a block's first, the prefix of the next block up to its window's end.
    void emit(int32_t m, accumulator &acc) {
        const int32_t t = m % length, block = m - t;
        if (t == 0) {
            suffixes(block);
            acc.add(plane_ref{line.slot(block), line.slot_step});
            return;
        }
        const plane_ref x = line.input(block + length + t - 1);
        if (t == 1) {
            prefix = x;
        } else {
            ops.combine(prefix, x, prefix_plane, ops.row_bytes(), rows);
            prefix = plane_ref{prefix_plane, ops.row_bytes()};
        }
        acc.add(plane_ref{line.slot(m), line.slot_step});
        acc.add(prefix);
    }

    // slot(block + t) = op of inputs block + t .. block + length - 1, for the outputs the line has;
    // the suffixes past its end pass through the prefix plane, free until the next block starts.
    void suffixes(int32_t block) {
        plane_ref tail{};
        for (int32_t t = length - 1; t >= 0; --t) {
            const plane_ref x = line.input(block + t);
            const bool kept = block + t < count;
            unsigned char *out = kept ? line.slot(block + t) : prefix_plane;
            const int64_t step = kept ? line.slot_step : ops.row_bytes();
            if (t == length - 1) {
                if (!kept) {
                    tail = x;
                    continue;
                }
                ops.copy(x, out, step, rows);
            } else {
                ops.combine(x, tail, out, step, rows);
            }
            tail = plane_ref{out, step};
        }
    }
};

}  // namespace zrengine
