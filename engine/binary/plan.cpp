// SPDX-License-Identifier: BSD-3-Clause
// Binary steps' planning (a structure as rows of chords, distinct patterns once) and the packing
// of byte rows into words and back.
#include <algorithm>
#include <cstring>

#include "packed.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Unpacking reads a word's bits a byte at a time, element x in byte x / 8.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed rows assume little-endian words");

namespace zrengine {
namespace binary {

namespace {

int64_t cells_per_row(int32_t rank, const int64_t *cell_extent) { return cell_extent[rank - 1]; }

int64_t outer_count(int32_t rank, const int64_t *cell_extent) {
    int64_t n = 1;
    for (int32_t k = 0; k + 1 < rank; ++k) n *= cell_extent[k];
    return n;
}

// The chords of one row of cells, in offset order: erosion reads cell x at offset x - a,
// dilation at a - x. Writes at most (n + 1) / 2 chords into out; returns their count.
int32_t row_chords(const uint8_t *row, int64_t n, int64_t a, bool erode, chord *out) {
    int32_t count = 0;
    bool inside = false;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t x = erode ? i : n - 1 - i;
        const int64_t offset = erode ? x - a : a - x;
        if (row[x]) {
            if (inside) {
                ++out[count - 1].length;
            } else {
                out[count++] = chord{int32_t(offset), 1};
                inside = true;
            }
        } else {
            inside = false;
        }
    }
    return count;
}

bool same_chords(const chord *a, const chord *b, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length) return false;
    return true;
}

bool same_cells(const uint8_t *a, const uint8_t *b, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if ((a[i] != 0) != (b[i] != 0)) return false;
    return true;
}

int32_t chord_count(const uint8_t *row, int64_t n) {
    int32_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += row[i] && (i == 0 || !row[i - 1]);
    return count;
}

}  // namespace

packed_shape shape_of(int32_t rank, const int64_t *extent) {
    packed_shape s;
    s.rank = rank;
    s.rows = 1;
    for (int32_t k = 0; k < rank; ++k) {
        s.extent[k] = extent[k];
        if (k + 1 < rank) s.rows *= extent[k];
    }
    s.width = extent[rank - 1];
    s.words = (s.width + 63) / 64;
    return s;
}

plan_counts count_structure(int32_t rank, const int64_t *cell_extent, const uint8_t *cells) {
    plan_counts c;
    const int64_t n = cells_per_row(rank, cell_extent), outer = outer_count(rank, cell_extent);
    int32_t most = 0;
    for (int64_t r = 0; r < outer; ++r) {
        const uint8_t *row = cells + r * n;
        const int32_t chords = chord_count(row, n);
        most = std::max(most, chords);
        if (chords == 0) continue;
        ++c.rows;
        // A pattern is new unless an earlier row has the same cells (offsets follow from cells alone).
        bool seen = false;
        for (int64_t e = 0; e < r && !seen; ++e) seen = same_cells(cells + e * n, row, n);
        if (!seen) ++c.patterns, c.chords += chords;
    }
    // Room to read one more row's chords before they are known to repeat a pattern.
    c.chords += most;
    return c;
}

void prepare_step(step_plan &plan, const packed_shape &shape, const int64_t *cell_extent, const uint8_t *cells,
                  const int64_t *anchor, bool erode, bool border) {
    const int32_t rank = shape.rank;
    const int64_t n = cells_per_row(rank, cell_extent), outer = outer_count(rank, cell_extent);
    plan.shape = shape;
    plan.erode = erode;
    plan.border = border;
    plan.longest = 0;
    plan.counts = plan_counts{};
    int64_t reach = 0;
    for (int64_t r = 0; r < outer; ++r) {
        const uint8_t *row = cells + r * n;
        chord *mine = plan.chords + plan.counts.chords;
        const int32_t count = row_chords(row, n, anchor[rank - 1], erode, mine);
        if (count == 0) continue;
        structure_row &s = plan.rows[plan.counts.rows];
        int64_t index = r, step = 1;
        s.delta = 0;
        for (int32_t k = rank - 2; k >= 0; --k) {
            const int64_t i = index % cell_extent[k];
            index /= cell_extent[k];
            s.offset[k] = erode ? i - anchor[k] : anchor[k] - i;
            s.delta += s.offset[k] * step;
            step *= shape.extent[k];
            plan.low[k] = plan.counts.rows ? std::min(plan.low[k], s.offset[k]) : s.offset[k];
            plan.high[k] = plan.counts.rows ? std::max(plan.high[k], s.offset[k]) : s.offset[k];
        }
        plan.delta_low = plan.counts.rows ? std::min(plan.delta_low, s.delta) : s.delta;
        plan.delta_high = plan.counts.rows ? std::max(plan.delta_high, s.delta) : s.delta;
        ++plan.counts.rows;
        int32_t found = -1;
        for (int32_t p = 0; p < plan.counts.patterns && found < 0; ++p) {
            const pattern &q = plan.patterns[p];
            if (q.count == count && same_chords(plan.chords + q.first, mine, count)) found = p;
        }
        if (found < 0) {
            found = plan.counts.patterns++;
            const bool source = count == 1 && mine[0].start == 0 && mine[0].length == 1;
            plan.patterns[found] = pattern{plan.counts.chords, count, source};
            plan.counts.chords += count;
            for (int32_t i = 0; i < count; ++i) {
                plan.longest = std::max(plan.longest, mine[i].length);
                reach = std::max<int64_t>(reach, std::abs(int64_t(mine[i].start)));
            }
        }
        s.pattern = found;
    }
    // A chord reads its longest run up to its start plus its length away.
    plan.pad = (reach + plan.longest + 63) / 64 + 1;
}

int64_t scratch_words(const step_plan &plan) {
    int32_t levels = 1;
    while ((int64_t(1) << levels) <= plan.longest) ++levels;
    // The doubling levels, each a padded row.
    return int64_t(levels) * (plan.shape.words + 2 * plan.pad);
}

namespace {

const uint8_t *row_bytes(const packed_shape &shape, const byte_view &v, int64_t row) {
    int64_t at = 0;
    for (int32_t k = shape.rank - 2; k >= 0; --k) {
        at += (row % shape.extent[k]) * v.stride[k];
        row /= shape.extent[k];
    }
    return v.data + at;
}

// The 64 bits of 64 bytes: bit i set when byte i is nonzero.
word pack_word(const uint8_t *b) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    word w = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * i));
        const word zeros = word(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
        w |= (~zeros & 0xffff) << (16 * i);
    }
    return w;
#else
    word w = 0;
    for (int i = 0; i < 64; ++i) w |= word(b[i] != 0) << i;
    return w;
#endif
}

struct spread_table {
    uint64_t bytes[256];
    spread_table() {
        for (int v = 0; v < 256; ++v) {
            uint64_t b = 0;
            for (int i = 0; i < 8; ++i) b |= uint64_t((v >> i) & 1) << (8 * i);
            bytes[v] = b;
        }
    }
};

}  // namespace

void pack_rows(const packed_shape &shape, const byte_view &src, int64_t first, int64_t end, word *packed, bool fill) {
    const int64_t full = shape.width / 64, rest = shape.width % 64;
    for (int64_t r = first; r < end; ++r) {
        const uint8_t *b = row_bytes(shape, src, r);
        word *w = packed + r * shape.words;
        for (int64_t i = 0; i < full; ++i) w[i] = pack_word(b + 64 * i);
        if (rest) {
            word last = fill ? ~word(0) << rest : 0;
            for (int64_t i = 0; i < rest; ++i) last |= word(b[64 * full + i] != 0) << i;
            w[full] = last;
        }
    }
}

void unpack_rows(const packed_shape &shape, const word *packed, int64_t first, int64_t end, const byte_view &dst) {
    static const spread_table table;
    const int64_t bytes = shape.width / 8, rest = shape.width % 8;
    for (int64_t r = first; r < end; ++r) {
        uint8_t *b = const_cast<uint8_t *>(row_bytes(shape, dst, r));
        const uint8_t *bits = reinterpret_cast<const uint8_t *>(packed + r * shape.words);
        int64_t i = 0;
#if defined(__SSE2__)
        // 16 elements at a time: each byte of the pair broadcast over 8 bytes, each tested for its bit.
        const __m128i select = _mm_set1_epi64x(int64_t(0x8040201008040201)), one = _mm_set1_epi8(1);
        constexpr uint64_t spread = 0x0101010101010101;
        for (; i + 2 <= bytes; i += 2) {
            const __m128i v = _mm_set_epi64x(int64_t(bits[i + 1] * spread), int64_t(bits[i] * spread));
            const __m128i on = _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(b + 8 * i), _mm_and_si128(on, one));
        }
#endif
        for (; i < bytes; ++i) std::memcpy(b + 8 * i, &table.bytes[bits[i]], 8);
        for (int64_t i = 0; i < rest; ++i) b[8 * bytes + i] = (bits[bytes] >> i) & 1;
    }
}

}  // namespace binary
}  // namespace zrengine
