// SPDX-License-Identifier: BSD-3-Clause
// Planes of the last two axes as the N-D runs see them: a plane's rows, the rows of a part, the
// elementwise operation of two planes on the active target, and the running combination of a
// section's source planes.
#pragma once

#include <cstdint>
#include <cstring>

#include "../targets/targets.hpp"

namespace zrengine {

// A plane: its first row and the bytes between rows (0: every row is the same one).
struct plane_ref {
    const unsigned char *data;
    int64_t step;
};

// Rows first .. end - 1 of a plane.
struct row_span {
    int32_t first;
    int32_t end;
};

// The rows a part reads or writes, in spans.
struct plane_rows {
    const row_span *spans;
    int32_t count;
};

// The operation over planes of `width` elements a row.
struct plane_ops {
    extremes_entry op;
    chain_entry chain_op;
    int32_t width;
    int32_t element_bytes;
    int64_t row_bytes() const { return int64_t(width) * element_bytes; }

    // out = op(a, b) on the rows: a span at once where all three are dense.
    void combine(plane_ref a, plane_ref b, unsigned char *out, int64_t out_step, const plane_rows &rows) const {
        const int64_t dense = row_bytes();
        for (int32_t i = 0; i < rows.count; ++i) {
            const row_span s = rows.spans[i];
            if (a.step == dense && b.step == dense && out_step == dense) {
                op(a.data + s.first * dense, b.data + s.first * dense, out + s.first * dense, int64_t(s.end - s.first) * width);
                continue;
            }
            for (int64_t y = s.first; y < s.end; ++y) op(a.data + y * a.step, b.data + y * b.step, out + y * out_step, width);
        }
    }

    // ab = op(a, b), then abc = op(ab, c), on the rows of dense planes ab and abc.
    void chain(plane_ref a, plane_ref b, unsigned char *ab, plane_ref c, unsigned char *abc, const plane_rows &rows) const {
        const int64_t dense = row_bytes();
        for (int32_t i = 0; i < rows.count; ++i) {
            const row_span s = rows.spans[i];
            if (a.step == dense && b.step == dense && c.step == dense) {
                chain_op(a.data + s.first * dense, b.data + s.first * dense, ab + s.first * dense, c.data + s.first * dense,
                         abc + s.first * dense, int64_t(s.end - s.first) * width);
                continue;
            }
            for (int64_t y = s.first; y < s.end; ++y)
                chain_op(a.data + y * a.step, b.data + y * b.step, ab + y * dense, c.data + y * c.step, abc + y * dense, width);
        }
    }

    void copy(plane_ref a, unsigned char *out, int64_t out_step, const plane_rows &rows) const {
        for (int32_t i = 0; i < rows.count; ++i)
            for (int64_t y = rows.spans[i].first; y < rows.spans[i].end; ++y)
                std::memcpy(out + y * out_step, a.data + y * a.step, size_t(row_bytes()));
    }
};

// The operation over a section's source planes, combined into a dense plane of the work buffer
// only when there are two or more: a single one is used where it lies. Contributions are taken in
// pairs where they can be, the pair and the running result combined in one pass (chain), so that
// three planes cost one pass over the work plane instead of two; the extreme of a set is the same
// in any order. A contribution must stay unchanged until the next add or the result.
struct accumulator {
    const plane_ops &ops;
    const plane_rows &rows;
    unsigned char *plane;
    plane_ref first;
    int32_t count;
    plane_ref pending{};  // a contribution not yet combined with first
    bool has_pending = false;

    void add(plane_ref p) {
        if (count++ == 0) {
            first = p;
        } else if (!has_pending) {
            pending = p;
            has_pending = true;
        } else {
            ops.chain(first, pending, plane, p, plane, rows);
            first = plane_ref{plane, ops.row_bytes()};
            has_pending = false;
        }
    }
    plane_ref result() {
        if (has_pending) {
            ops.combine(first, pending, plane, ops.row_bytes(), rows);
            first = plane_ref{plane, ops.row_bytes()};
            has_pending = false;
        }
        return first;
    }

    // Whether the next contribution is the first: then it may be written into the plane itself.
    bool empty() const { return count == 0; }
    // The plane now holds the first contribution.
    void take_plane() {
        first = plane_ref{plane, ops.row_bytes()};
        count = 1;
        has_pending = false;
    }
};

}  // namespace zrengine
