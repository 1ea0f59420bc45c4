// SPDX-License-Identifier: BSD-3-Clause
// Binary hole filling on packed rows: the background reached from outside by sweeps over the rows
// and then a queue of words (the method in fill.hpp).
#include "fill.hpp"

#include <algorithm>
#include <cstring>

namespace zrengine {
namespace binary {
namespace {

constexpr uint8_t queued = 1, changed = 2;

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The bits of a row at positions 64 w + d .. 64 w + d + 63, zero outside its words.
inline word window(const word *row, int64_t words, int64_t w, int64_t d) {
    if (d == 0) return row[w];
    const int64_t bit = 64 * w + d, q = floor_div(bit, 64);
    const int s = int(bit - 64 * q);
    const word low = q >= 0 && q < words ? row[q] : 0;
    if (s == 0) return low;
    const word high = q + 1 >= 0 && q + 1 < words ? row[q + 1] : 0;
    return (low >> s) | (high << (64 - s));
}

// Upward along a word: the bits of runs of m from each bit of s (s within m) to the run's top.
inline word fill_up(word s, word m) { return (((m + s) ^ m) | s) & m; }

// Downward along a word: the bits of runs of m from each bit of s (within m) to the run's start.
inline word fill_down(word g, word m) {
    word p = m;
    g |= p & (g >> 1), p &= p >> 1;
    g |= p & (g >> 2), p &= p >> 2;
    g |= p & (g >> 4), p &= p >> 4;
    g |= p & (g >> 8), p &= p >> 8;
    g |= p & (g >> 16), p &= p >> 16;
    return g | (p & (g >> 32));
}

// The words that read a word through one structure row: rows q = r - delta, words w + first .. w +
// last; lone: the row's pattern is the one offset 0; skip: the word itself, which the in-word
// fills of the in-row pattern close.
struct reader {
    int64_t delta;
    int32_t first, last, pattern;
    uint8_t lone, skip;
};
static_assert(sizeof(reader) <= 3 * sizeof(word), "a reader takes three words of the work");

struct filler {
    const step_plan &plan;
    const packed_shape &shape;
    int64_t W, rows, n;
    word *bg, *reached, *before, *edge, *source;
    int64_t *queue;
    uint8_t *flags;
    reader *readers;
    int64_t head = 0, count = 0;
    // The structure row of outer offset 0 (-1: none); whether it reads x - 1, x + 1, or farther.
    int32_t self = -1;
    bool up = false, down = false, far = false;

    filler(const step_plan &p, word *image, word *work)
        : plan(p), shape(p.shape), W(p.shape.words), rows(p.shape.rows), n(p.shape.rows * p.shape.words) {
        bg = image;
        reached = work;
        queue = reinterpret_cast<int64_t *>(work + n);
        flags = reinterpret_cast<uint8_t *>(work + 2 * n);
        before = work + 2 * n + (n + 7) / 8;
        edge = before + W;
        source = edge + W;
        readers = reinterpret_cast<reader *>(source + W);
    }

    // The least and greatest offset along the row of structure row k (its chords are in order).
    int64_t low(int32_t k) const { return plan.chords[plan.patterns[plan.rows[k].pattern].first].start; }
    int64_t high(int32_t k) const {
        const pattern &p = plan.patterns[plan.rows[k].pattern];
        const chord &c = plan.chords[p.first + p.count - 1];
        return int64_t(c.start) + c.length - 1;
    }

    // The row read through structure row k by row r (coordinates c), or null when outside.
    const word *read_row(int32_t k, int64_t r, const int64_t *c, int64_t sign) const {
        const structure_row &s = plan.rows[k];
        for (int32_t a = 0; a + 1 < shape.rank; ++a) {
            const int64_t at = c[a] + sign * s.offset[a];
            if (at < 0 || at >= shape.extent[a]) return nullptr;
        }
        return reached + (r + sign * s.delta) * W;
    }
    void coordinates(int64_t r, int64_t *c) const {
        for (int32_t a = shape.rank - 2; a >= 0; --a) c[a] = r % shape.extent[a], r /= shape.extent[a];
    }
    // Word w of a row spread by the pattern of structure row k: the OR of its offsets.
    word spread(const word *row, int32_t k, int64_t w) const {
        const pattern &p = plan.patterns[plan.rows[k].pattern];
        word g = 0;
        for (int32_t i = 0; i < p.count; ++i) {
            const chord &c = plan.chords[p.first + i];
            for (int64_t d = c.start; d < int64_t(c.start) + c.length; ++d) g |= window(row, W, w, d);
        }
        return g;
    }
    void push(int64_t at) {
        if (flags[at] & queued) return;
        flags[at] |= queued;
        const int64_t end = head + count++;
        queue[end < n ? end : end - n] = at;
    }
    // The bits of a word that its pattern p reads from value v, a word `base` positions after it.
    word reach_of(const pattern &p, word v, int64_t base) const {
        word g = 0;
        for (int32_t i = 0; i < p.count; ++i) {
            const chord &c = plan.chords[p.first + i];
            const int64_t first = std::max<int64_t>(c.start, base - 63);
            const int64_t last = std::min<int64_t>(int64_t(c.start) + c.length - 1, base + 63);
            for (int64_t d = first; d <= last; ++d) g |= base >= d ? v << (base - d) : v >> (d - base);
        }
        return g;
    }
    int64_t scatter(int64_t r, int64_t w);
    void close_row(word *R, const word *B) const;
    int64_t sweep(int64_t r0, int64_t step);
    void seed();
    bool propagate(int64_t total, fill_progress progress, void *user);
    int64_t popped = 0;
};

// Closes a row along itself: the background it reaches through the in-row pattern.
void filler::close_row(word *R, const word *B) const {
    if (self < 0) return;
    for (bool more = true; more;) {
        if (up)
            for (int64_t w = 0, carry = 0; w < W; ++w) {
                R[w] = fill_up(R[w] | (word(carry) & B[w]), B[w]);
                carry = int64_t(R[w] >> 63);
            }
        if (down)
            for (int64_t w = W - 1, carry = 0; w >= 0; --w) {
                R[w] = fill_down(R[w] | ((word(carry) << 63) & B[w]), B[w]);
                carry = int64_t(R[w] & 1);
            }
        more = false;
        if (!far) break;
        for (int64_t w = 0; w < W; ++w) source[w] = R[w];
        for (int64_t w = 0; w < W; ++w) {
            const word g = R[w] | (B[w] & spread(source, self, w));
            more = more || g != R[w];
            R[w] = g;
        }
    }
}

// One sweep over the rows from r0 by step (1 or -1); marks and counts the words it changes.
int64_t filler::sweep(int64_t r0, int64_t step) {
    int64_t words = 0;
    for (int64_t i = 0, r = r0; i < rows; ++i, r += step) {
        word *R = reached + r * W;
        const word *B = bg + r * W;
        std::memcpy(before, R, size_t(W) * sizeof(word));
        for (int32_t k = 0; k < plan.counts.rows; ++k) {
            // By distance alone, as scatter reads its readers.
            const int64_t from = r + plan.rows[k].delta;
            if (k == self || from < 0 || from >= rows) continue;
            const word *q = reached + from * W;
            for (int64_t w = 0; w < W; ++w) R[w] |= B[w] & spread(q, k, w);
        }
        close_row(R, B);
        for (int64_t w = 0; w < W; ++w)
            if (R[w] != before[w]) flags[r * W + w] |= changed, ++words;
    }
    return words;
}

// The background that reads outside: whole rows whose neighbour rows leave the array, else the
// elements within the in-row reach of the row's ends.
void filler::seed() {
    int64_t before_start = 0, past_end = 0;
    for (int32_t k = 0; k < plan.counts.rows; ++k)
        before_start = std::max(before_start, -low(k)), past_end = std::max(past_end, high(k));
    const int64_t width = shape.width;
    for (int64_t w = 0; w < W; ++w) edge[w] = 0;
    for (int64_t x = 0; x < width; ++x)
        if (x < before_start || x >= width - past_end) edge[x / 64] |= word(1) << (x % 64);
    int64_t c[max_rank] = {};
    for (int64_t r = 0; r < rows; ++r) {
        coordinates(r, c);
        bool outside = false;
        for (int32_t k = 0; k < plan.counts.rows && !outside; ++k) outside = !read_row(k, r, c, 1);
        for (int64_t w = 0; w < W; ++w) reached[r * W + w] = bg[r * W + w] & (outside ? ~word(0) : edge[w]);
    }
}

// Spreads word w of row r to the words that read it: each gains the background it reaches,
// closed along its word, and when it changes is queued to spread in turn. A row whose neighbour
// through a structure row lies outside the array along an outer axis is reached wholly from the
// start, so a reader row found by its distance in rows alone gains nothing it should not.
int64_t filler::scatter(int64_t r, int64_t w) {
    const word v = reached[r * W + w];
    int64_t next = -1;
    for (int32_t k = 0; k < plan.counts.rows; ++k) {
        const reader &d = readers[k];
        const int64_t q = r - d.delta;
        if (q < 0 || q >= rows) continue;
        word *R = reached + q * W;
        const word *B = bg + q * W;
        const int64_t first = std::max<int64_t>(0, w + d.first), last = std::min<int64_t>(W - 1, w + d.last);
        for (int64_t x = first; x <= last; ++x) {
            if (d.skip && x == w) continue;
            const word m = B[x], room = m & ~R[x];
            if (!room) continue;
            const word g = room & (d.lone ? v : reach_of(plan.patterns[d.pattern], v, 64 * (w - x)));
            if (!g) continue;
            word now = R[x] | g;
            if (up) now = fill_up(now, m);
            if (down) now = fill_down(now, m);
            R[x] = now;
            // The first word that changes and is not queued is spread next, without the queue.
            if (next < 0 && !(flags[q * W + x] & queued))
                next = q * W + x;
            else
                push(q * W + x);
        }
    }
    return next;
}

// The first-in first-out propagation of the queued words, each spread to its readers.
bool filler::propagate(int64_t total, fill_progress progress, void *user) {
    for (int64_t report = popped + 0x10000; count;) {
        const int64_t at = queue[head];
        head = head + 1 < n ? head + 1 : 0, --count;
        flags[at] &= uint8_t(~queued);
        for (int64_t next = at; next >= 0;) {
            const int64_t r = next / W;
            next = scatter(r, next - r * W);
            ++popped;
        }
        if (popped >= report) {
            report = popped + 0x10000;
            if (progress && progress(total, total, user)) return false;
        }
    }
    return true;
}

}  // namespace

int64_t fill_work_words(const step_plan &plan) {
    const int64_t n = plan.shape.rows * plan.shape.words;
    return 2 * n + (n + 7) / 8 + 3 * plan.shape.words + 3 * int64_t(plan.counts.rows);
}

bool fill_holes(const step_plan &plan, word *image, word *work, fill_progress progress, void *user,
                fill_counts *counts, int64_t most_sweeps) {
    filler f(plan, image, work);
    const packed_shape &s = plan.shape;
    if (f.n == 0) return true;
    const word last = s.width % 64 ? (word(1) << (s.width % 64)) - 1 : ~word(0);
    for (int64_t r = 0; r < s.rows; ++r) {
        word *b = image + r * s.words;
        for (int64_t w = 0; w < s.words; ++w) b[w] = ~b[w];
        b[s.words - 1] &= last;
    }
    for (int32_t k = 0; k < plan.counts.rows; ++k) {
        const pattern &p = plan.patterns[plan.rows[k].pattern];
        bool zero = true;
        for (int32_t a = 0; a + 1 < s.rank; ++a) zero = zero && plan.rows[k].offset[a] == 0;
        // Word x reads positions 64 x + low .. 64 x + 63 + high of the row it reads: the words that
        // read word w are w + floor(-high / 64) .. w + floor((63 - low) / 64).
        f.readers[k] = reader{plan.rows[k].delta, int32_t(floor_div(-f.high(k), 64)),
                              int32_t(floor_div(63 - f.low(k), 64)), plan.rows[k].pattern, uint8_t(p.source), 0};
        if (!zero) continue;
        f.self = k;
        for (int32_t i = 0; i < p.count; ++i) {
            const chord &c = plan.chords[p.first + i];
            const int64_t a = c.start, b = a + c.length - 1;
            f.up = f.up || (a <= -1 && -1 <= b);
            f.down = f.down || (a <= 1 && 1 <= b);
            f.far = f.far || a < -1 || b > 1;
        }
        f.readers[k].skip = !f.far;
    }
    f.seed();
    // Sweeps in turn while they change many words; the words the last one changed seed the queue.
    int64_t done = 0;
    for (int64_t i = 0;; ++i) {
        std::memset(f.flags, 0, size_t(f.n));
        const int64_t words = i % 2 ? f.sweep(s.rows - 1, -1) : f.sweep(0, 1);
        done += s.rows;
        if (counts) counts->sweeps = i + 1;
        if (progress && progress(done, done + 2 * s.rows, user)) return false;
        if (words == 0) break;
        if (most_sweeps > 0 ? i + 1 < most_sweeps : words * 4 > f.n) continue;
        for (int64_t at = 0; at < f.n; ++at)
            if (f.flags[at] & changed) f.push(at);
        if (!f.propagate(done, progress, user)) return false;
        break;
    }
    if (counts) counts->words = f.popped;
    for (int64_t at = 0; at < f.n; ++at) image[at] = ~f.reached[at];
    return true;
}

}  // namespace binary
}  // namespace zrengine
