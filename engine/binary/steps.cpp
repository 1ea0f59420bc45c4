// SPDX-License-Identifier: BSD-3-Clause
// The two parts of a binary step on packed rows: chord images by shifted word operations with
// doubling, and the combination of their rows at the structure's outer offsets with a step mask.
#include <algorithm>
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
    void shift_loop(const word *__restrict x, int64_t q, int r, const word *y, word *out, int64_t from) const {
        for (int64_t i = from; i < words; ++i) {
            // The high part shifts by 1 then 63 - r: no shift of 64 when r is 0.
            const word v = (x[i + q] >> r) | ((x[i + q + 1] << 1) << (63 - r));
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

// Words [0, words) of out = y (op) the N rows x shifted by offsets[0 .. N - 1], or their combination
// alone when y is null, in one pass: a short chord's cells on the source row, or a long one as two
// overlapping runs of a power of two.
template <int N, bool And>
void shifted_rows(const row_ops &ops, const word *__restrict x, const int64_t *offsets, const word *y, word *out) {
    int64_t q[N];
    int r[N];
    for (int k = 0; k < N; ++k) {
        q[k] = offsets[k] >= 0 ? offsets[k] / 64 : -((-offsets[k] + 63) / 64);
        r[k] = int(offsets[k] - 64 * q[k]);
    }
    for (int64_t i = 0; i < ops.words; ++i) {
        // The high part shifts by 1 then 63 - r: no shift of 64 when r is 0.
        word v = (x[i + q[0]] >> r[0]) | ((x[i + q[0] + 1] << 1) << (63 - r[0]));
        for (int k = 1; k < N; ++k) {
            const word w = (x[i + q[k]] >> r[k]) | ((x[i + q[k] + 1] << 1) << (63 - r[k]));
            v = And ? v & w : v | w;
        }
        out[i] = !y ? v : And ? y[i] & v : y[i] | v;
    }
    ops.fix_tail(out);
}

template <int N>
void shifted_rows(const row_ops &ops, const word *x, const int64_t *offsets, const word *y, word *out) {
    if (ops.erode)
        shifted_rows<N, true>(ops, x, offsets, y, out);
    else
        shifted_rows<N, false>(ops, x, offsets, y, out);
}

// o = the combination of rows at[0 .. count - 1] of `words` words, four words at a time (the last
// ones read and written twice when words is not a multiple of four).
template <bool And>
void combine_listed(const word *const *at, int32_t count, int64_t words, word *o) {
    for (int64_t i = 0; i < words; i += 4) {
        const int64_t i1 = std::min(i + 1, words - 1), i2 = std::min(i + 2, words - 1), i3 = std::min(i + 3, words - 1);
        word a0 = at[0][i], a1 = at[0][i1], a2 = at[0][i2], a3 = at[0][i3];
        for (int32_t j = 1; j < count; ++j) {
            const word *g = at[j];
            a0 = And ? a0 & g[i] : a0 | g[i];
            a1 = And ? a1 & g[i1] : a1 | g[i1];
            a2 = And ? a2 & g[i2] : a2 | g[i2];
            a3 = And ? a3 & g[i3] : a3 | g[i3];
        }
        o[i] = a0, o[i1] = a1, o[i2] = a2, o[i3] = a3;
    }
}

row_ops ops_of(const step_plan &plan) {
    const int64_t rest = plan.shape.width % 64;
    return row_ops{plan.shape.words, plan.erode, plan.border ? ~word(0) : 0, rest ? ~word(0) << rest : 0};
}

}  // namespace

void chord_images(const step_plan &plan, const word *source, word *const *images, int64_t ring, int64_t first,
                  int64_t end, word *scratch) {
    const row_ops ops = ops_of(plan);
    const int64_t words = plan.shape.words, stride = words + 2 * plan.pad;
    int32_t levels = 1;
    while ((int64_t(1) << levels) <= plan.longest) ++levels;
    // Rows: the doubling levels (runs of 1, 2, 4, ...), each padded with fill.
    // A run looks forward: past the row's end it is the border value (the fill), but before the
    // row's start it reads the row, so runs are computed over the left pad as well, where a chord
    // that starts at a negative offset reads them.
    for (int32_t k = 0; k < levels; ++k) {
        word *row = scratch + k * stride;
        for (int64_t i = 0; i < plan.pad; ++i) row[i] = row[plan.pad + words + i] = ops.fill;
    }
    word *level[64];
    for (int32_t k = 0; k < levels; ++k) level[k] = scratch + k * stride + plan.pad;
    for (int64_t r = first; r < end; ++r) {
        std::memcpy(level[0], source + r * words, size_t(words) * sizeof(word));
        int32_t built = 0;
        for (int32_t p = 0; p < plan.counts.patterns; ++p) {
            const pattern &pt = plan.patterns[p];
            if (pt.source) continue;
            word *image = images[p] + (r & ring) * words;
            for (int32_t c = 0; c < pt.count; ++c) {
                const chord &ch = plan.chords[pt.first + c];
                const word *y = c == 0 ? nullptr : image;
                const int64_t cells[3] = {ch.start, ch.start + 1, ch.start + 2};
                if (ch.length == 1) shifted_rows<1>(ops, level[0], cells, y, image);
                if (ch.length == 2) shifted_rows<2>(ops, level[0], cells, y, image);
                if (ch.length == 3) shifted_rows<3>(ops, level[0], cells, y, image);
                if (ch.length <= 3) continue;
                int32_t m = 0;
                while ((int64_t(2) << m) <= ch.length) ++m;
                for (; built < m; ++built)
                    ops.shift_op(level[built], int64_t(1) << built, level[built], level[built + 1], -plan.pad);
                // The chord: the run of 2^m from its start and the one that ends where it ends.
                const int64_t runs[2] = {ch.start, ch.start + ch.length - (int64_t(1) << m)};
                if (ch.length == (int64_t(1) << m))
                    shifted_rows<1>(ops, level[m], runs, y, image);
                else
                    shifted_rows<2>(ops, level[m], runs, y, image);
            }
        }
    }
}

bool combine_rows(const step_plan &plan, const word *source, const word *const *images, int64_t ring,
                  const word *step_mask, word *out, int64_t first, int64_t end) {
    const row_ops ops = ops_of(plan);
    const packed_shape &s = plan.shape;
    const int32_t outer = s.rank - 1;
    const int64_t words = s.words;
    int64_t row_step[max_rank];
    int64_t step = 1;
    for (int32_t k = outer - 1; k >= 0; --k) row_step[k] = step, step *= s.extent[k];
    // Row j of pattern p's chord image: the source's, or the image's at j & ring.
    const auto image_row = [&](int32_t p, int64_t j) {
        return plan.patterns[p].source ? source + j * words : images[p] + (j & ring) * words;
    };
    // A row outside the array is the border value: the identity of the operation, or its zero.
    const bool outside_absorbs = plan.border != plan.erode;
    word changed = 0;
    // For up to `listed` structure rows, where each reads: its image (or the source), the ring's mask of
    // row numbers and its distance in rows, looked up once for all the rows here.
    constexpr int32_t listed = 512;
    const bool list = plan.counts.rows <= listed;
    const word *base[listed];
    int64_t wrap[listed], delta[listed];
    for (int32_t j = 0; list && j < plan.counts.rows; ++j) {
        const bool own = plan.patterns[plan.rows[j].pattern].source;
        base[j] = own ? source : images[plan.rows[j].pattern];
        wrap[j] = own ? -1 : ring;
        delta[j] = plan.rows[j].delta;
    }
    const auto listed_row = [&](int32_t j, int64_t r) { return base[j] + ((r + delta[j]) & wrap[j]) * words; };
    // The outer index of row r, counted on from the first row's.
    int64_t index[max_rank];
    for (int64_t k = outer - 1, rest = first; k >= 0; --k) index[k] = rest % s.extent[k], rest /= s.extent[k];
    for (int64_t r = first; r < end; ++r) {
        if (r > first)
            for (int32_t k = outer - 1; k >= 0 && ++index[k] == s.extent[k]; --k) index[k] = 0;
        word *o = out + r * words;
        bool interior = plan.counts.rows > 0;
        for (int32_t k = 0; k < outer && interior; ++k)
            interior = index[k] + plan.low[k] >= 0 && index[k] + plan.high[k] < s.extent[k];
        bool have = interior, absorbed = false;
        // Where every row at the structure's offsets lies inside the array, its listed rows: short
        // rows' (a volume's) two words straight from the list, longer rows four words at a time in
        // registers, each image word read once.
        if (interior && list && words <= 2) {
            const word *g0 = listed_row(0, r);
            word a0 = g0[0], a1 = g0[words - 1];
            for (int32_t j = 1; j < plan.counts.rows; ++j) {
                const word *g = listed_row(j, r);
                a0 = plan.erode ? a0 & g[0] : a0 | g[0];
                a1 = plan.erode ? a1 & g[words - 1] : a1 | g[words - 1];
            }
            o[0] = a0;
            o[words - 1] = words == 2 ? a1 : a0;
        } else if (interior && list) {
            const word *at[listed];
            for (int32_t j = 0; j < plan.counts.rows; ++j) at[j] = listed_row(j, r);
            if (plan.erode)
                combine_listed<true>(at, plan.counts.rows, words, o);
            else
                combine_listed<false>(at, plan.counts.rows, words, o);        } else if (interior) {
            // Every row at the structure's offsets lies inside the array.
            const structure_row &first_row = plan.rows[0];
            std::memcpy(o, image_row(first_row.pattern, r + first_row.delta), size_t(words) * sizeof(word));
            for (int32_t j = 1; j < plan.counts.rows; ++j) {
                const structure_row &sr = plan.rows[j];
                const word *g = image_row(sr.pattern, r + sr.delta);
                if (plan.erode)
                    for (int64_t i = 0; i < words; ++i) o[i] &= g[i];
                else
                    for (int64_t i = 0; i < words; ++i) o[i] |= g[i];
            }
        }
        for (int32_t j = 0; j < plan.counts.rows && !absorbed && !interior; ++j) {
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
            const word *h = image_row(sr.pattern, at);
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

int64_t ring_rows(const step_plan &plan) {
    // The span the structure's rows read, and as many rows again (at least 64) to combine at a time.
    const int64_t span = plan.delta_high - plan.delta_low + 1;
    int64_t rows = 1;
    while (rows < span + std::max<int64_t>(span, 64)) rows *= 2;
    return rows;
}

bool band_step(const step_plan &plan, const word *source, const word *step_mask, word *out, int64_t first,
               int64_t end, word *const *ring, word *scratch) {
    const int64_t mask = ring_rows(plan) - 1, last = plan.shape.rows - 1;
    // Chord rows [done, ...) are still to be computed; those before first + delta_low are never read.
    int64_t done = std::max<int64_t>(0, first + plan.delta_low);
    // Output rows [r, r + chunk) read chord rows [r + delta_low, r + chunk - 1 + delta_high]: no more
    // than the ring holds.
    const int64_t chunk = mask + 1 - (plan.delta_high - plan.delta_low);
    bool changed = false;
    for (int64_t r = first; r < end; r += chunk) {
        const int64_t stop = std::min(end, r + chunk), need = std::min(last, stop - 1 + plan.delta_high) + 1;
        if (need > done) chord_images(plan, source, ring, mask, std::max(done, r + plan.delta_low), need, scratch);
        done = std::max(done, need);
        changed |= combine_rows(plan, source, ring, mask, step_mask, out, r, stop);
    }
    return changed;
}

}  // namespace binary
}  // namespace zrengine
