// SPDX-License-Identifier: BSD-3-Clause
// The two parts of a binary step on packed rows: chord images by shifted word operations with
// doubling, and the combination of their rows at the structure's outer offsets with a step mask.
#include <cstring>

#include "packed.hpp"

namespace zrengine {
namespace binary {

namespace {

// Word operations on rows of `words` words whose bits past `width` hold fill.
struct row_ops {
    int64_t words;
    bool erode;
    word fill, tail;  // fill: every bit the border value; tail: the bits past the row's end

    void fix_tail(word *x) const {
        if (tail) x[words - 1] = (x[words - 1] & ~tail) | (fill & tail);
    }

    // Words [from, words) of out = y (op) x shifted by k (bit p of the result is bit p + k of x),
    // or of x shifted when y is null. x is a padded row: it may be read up to |k| / 64 + 1 words
    // beyond those. out may be y, never x.
    template <bool And, bool WithY>
    void shift_loop(const word *x, int64_t q, int r, const word *y, word *out, int64_t from) const {
        if (r == 0) {
            for (int64_t i = from; i < words; ++i) {
                const word v = x[i + q];
                out[i] = WithY ? (And ? y[i] & v : y[i] | v) : v;
            }
            return;
        }
        for (int64_t i = from; i < words; ++i) {
            const word v = (x[i + q] >> r) | (x[i + q + 1] << (64 - r));
            out[i] = WithY ? (And ? y[i] & v : y[i] | v) : v;
        }
    }

    void shift_op(const word *x, int64_t k, const word *y, word *out, int64_t from = 0) const {
        const int64_t q = k >= 0 ? k / 64 : -((-k + 63) / 64);
        const int r = int(k - 64 * q);
        if (!y)
            shift_loop<true, false>(x, q, r, y, out, from);
        else if (erode)
            shift_loop<true, true>(x, q, r, y, out, from);
        else
            shift_loop<false, true>(x, q, r, y, out, from);
        fix_tail(out);
    }
};

row_ops ops_of(const step_plan &plan) {
    const int64_t rest = plan.shape.width % 64;
    return row_ops{plan.shape.words, plan.erode, plan.border ? ~word(0) : 0, rest ? ~word(0) << rest : 0};
}

}  // namespace

void chord_images(const step_plan &plan, const word *source, word *const *images, int64_t first, int64_t end,
                  word *scratch) {
    const row_ops ops = ops_of(plan);
    const int64_t words = plan.shape.words, stride = words + 2 * plan.pad;
    int32_t levels = 1;
    while ((int64_t(1) << levels) <= plan.longest) ++levels;
    // Rows: the doubling levels (runs of 1, 2, 4, ...), then one chord's run; each padded with fill.
    // A run looks forward: past the row's end it is the border value (the fill), but before the
    // row's start it reads the row, so runs are computed over the left pad as well, where a chord
    // that starts at a negative offset reads them.
    for (int32_t k = 0; k <= levels; ++k) {
        word *row = scratch + k * stride;
        for (int64_t i = 0; i < plan.pad; ++i) row[i] = row[plan.pad + words + i] = ops.fill;
    }
    word *level[64];
    for (int32_t k = 0; k < levels; ++k) level[k] = scratch + k * stride + plan.pad;
    word *run = scratch + levels * stride + plan.pad;
    for (int64_t r = first; r < end; ++r) {
        std::memcpy(level[0], source + r * words, size_t(words) * sizeof(word));
        int32_t built = 0;
        for (int32_t p = 0; p < plan.counts.patterns; ++p) {
            const pattern &pt = plan.patterns[p];
            if (pt.source) continue;
            word *image = images[p] + r * words;
            for (int32_t c = 0; c < pt.count; ++c) {
                const chord &ch = plan.chords[pt.first + c];
                int32_t m = 0;
                while ((int64_t(2) << m) <= ch.length) ++m;
                for (; built < m; ++built)
                    ops.shift_op(level[built], int64_t(1) << built, level[built], level[built + 1], -plan.pad);
                const word *length_run = level[m];
                if (ch.length != (int64_t(1) << m)) {
                    ops.shift_op(level[m], ch.length - (int64_t(1) << m), level[m], run, -plan.pad);
                    length_run = run;
                }
                ops.shift_op(length_run, ch.start, c == 0 ? nullptr : image, image);
            }
        }
    }
}

bool combine_rows(const step_plan &plan, const word *source, const word *const *images, const word *step_mask,
                  word *out, int64_t first, int64_t end) {
    const row_ops ops = ops_of(plan);
    const packed_shape &s = plan.shape;
    const int32_t outer = s.rank - 1;
    const int64_t words = s.words;
    int64_t row_step[max_rank];
    int64_t step = 1;
    for (int32_t k = outer - 1; k >= 0; --k) row_step[k] = step, step *= s.extent[k];
    // A row outside the array is the border value: the identity of the operation, or its zero.
    const bool outside_absorbs = plan.border != plan.erode;
    word changed = 0;
    for (int64_t r = first; r < end; ++r) {
        int64_t index[max_rank];
        for (int64_t k = outer - 1, rest = r; k >= 0; --k) index[k] = rest % s.extent[k], rest /= s.extent[k];
        word *o = out + r * words;
        bool have = false, absorbed = false;
        for (int32_t j = 0; j < plan.counts.rows && !absorbed; ++j) {
            const structure_row &sr = plan.rows[j];
            int64_t at = 0;
            bool inside = true;
            for (int32_t k = 0; k < outer && inside; ++k) {
                const int64_t i = index[k] + sr.offset[k];
                inside = i >= 0 && i < s.extent[k];
                at += i * row_step[k];
            }
            if (!inside) {
                absorbed = outside_absorbs;
                continue;
            }
            const word *h = (plan.patterns[sr.pattern].source ? source : images[sr.pattern]) + at * words;
            if (!have) {
                std::memcpy(o, h, size_t(words) * sizeof(word));
                have = true;
            } else if (plan.erode) {
                for (int64_t i = 0; i < words; ++i) o[i] &= h[i];
            } else {
                for (int64_t i = 0; i < words; ++i) o[i] |= h[i];
            }
        }
        if (absorbed || !have) {
            const word value = absorbed ? ops.fill : (plan.erode ? ~word(0) : 0);
            for (int64_t i = 0; i < words; ++i) o[i] = value;
        }
        ops.fix_tail(o);
        const word *from = source + r * words;
        if (step_mask) {
            const word *m = step_mask + r * words;
            for (int64_t i = 0; i < words; ++i) o[i] = (o[i] & m[i]) | (from[i] & ~m[i]);
        }
        for (int64_t i = 0; i < words; ++i) changed |= o[i] ^ from[i];
    }
    return changed != 0;
}

}  // namespace binary
}  // namespace zrengine
