// SPDX-License-Identifier: BSD-3-Clause
// The pairs path's offer and plan: a cover of scattered on-cells by translated copies of a few
// patterns, each pattern a table built once per source row as the operation of an earlier table
// and its copy at an offset, so that an output pixel reads one table entry per copy, not one per
// cell.
#include <algorithm>

#include "planner.hpp"

namespace zrengine {

namespace {

// Building a table costs two loads and a store per padded column where a read costs a load: about
// this many reads per output pixel, times the padded row's share over the strip (measured by
// zrmorph_scattered_bench, builds left out against builds made).
constexpr double table_build_reads = 2;
// Reads from windows of up to this many row slots cost what the runs path's reads cost; every
// further slots_per_read_cost slots add the cost of a read again. Measured with 0 to 12 tables of
// the sparse 63 x 63 mask and 0 to 6 of the random 15 x 15 one on 256^2 and 2048^2: the reads of a
// window go through all its ring rows' tables, and more of them leave the first- and second-level
// caches before the next output row reads them again.
constexpr double slots_in_cache = 128;
constexpr double slots_per_read_cost = 128;

// A copy of a table's pattern in the cover, its first column and row at (col, row): rows counted
// from the first row holding an on-cell.
struct copy {
    int16_t table;
    int16_t col;
    int16_t row;
    int16_t taken;
};

// The most frequent offsets of one table's copies, the highest counts first.
constexpr int candidate_count = 6;
struct candidates {
    int32_t bin[candidate_count];
    int32_t count[candidate_count];
    void offer(int32_t b, int32_t c) {
        int at = 0;
        while (at < candidate_count && bin[at] != b) ++at;
        if (at == candidate_count) {
            if (c <= count[candidate_count - 1]) return;
            at = candidate_count - 1;
        }
        for (; at > 0 && count[at - 1] < c; --at) {
            bin[at] = bin[at - 1];
            count[at] = count[at - 1];
        }
        bin[at] = b;
        count[at] = c;
    }
};

// The cover: the tables (0 is the padded source row) and the copies, kept in (row, col) order.
struct cover {
    pair_table tables[pairs_max_tables + 1];
    int32_t table_count;
    copy *copies;
    int32_t copy_count;
    int32_t span;
    // A ring row holds every table of a virtual row; the ring has a row per window row.
    int64_t slots() const { return int64_t(span) * (table_count + 1); }
};

bool before(const copy &x, const copy &y) { return x.row != y.row ? x.row < y.row : x.col < y.col; }

// What the cover needs of Init's scratch: the copies, the offsets' counts and the mask's grid.
int64_t cover_scratch_bytes(const planning &ctx) {
    const int64_t w = ctx.mask.size.width, h = ctx.mask.size.height;
    return int64_t(sizeof(copy)) * ctx.runs.cells + 2 * (2 * w - 1) * h + 2 * w * h + 64;
}

// A detail record of `tables` tables and `reads` reads over `span` window rows.
int32_t detail_bytes_of(int32_t tables, int32_t reads, int32_t span) {
    return detail_head_bytes + tables * int32_t(sizeof(pair_table)) + reads * int32_t(sizeof(int64_t)) +
           (span + 1) * int32_t(sizeof(int32_t));
}
bool fits_detail(const planning &ctx, int32_t tables, int32_t reads, int32_t span) {
    return detail_bytes_of(tables, reads, span) <= ctx.geometry.detail_capacity;
}

// Of the copies of table t, how many disjoint pairs lie `dx`, `dy` apart, taken in order; marks them
// when `take` is set. grid[] holds each copy of t's index + 1 at its place, else 0.
int32_t pairs_at(cover &c, const int16_t *grid, int32_t w, int32_t h, int32_t t, int32_t dx, int32_t dy, bool take) {
    int32_t matched = 0;
    for (int32_t i = 0; i < c.copy_count; ++i) c.copies[i].taken = 0;
    for (int32_t i = 0; i < c.copy_count; ++i) {
        copy &x = c.copies[i];
        if (x.table != t || x.taken) continue;
        const int32_t col = x.col + dx, row = x.row + dy;
        if (col < 0 || col >= w || row >= h) continue;
        const int32_t j = grid[row * w + col] - 1;
        if (j < 0 || c.copies[j].taken) continue;
        x.taken = 1;
        c.copies[j].taken = int16_t(take ? 2 : 1);
        ++matched;
    }
    return matched;
}

// Greedy: while a table's copies pair up at one offset often enough to pay for a new table (and
// its ring fits the slots), the most frequent such pair becomes a table and its copies one copy.
// Stops at `cap` tables; reads_after[t] is the number of copies with the first t tables.
void plan_cover(const planning &ctx, int32_t cap, cover *c, int32_t *reads_after) {
    const int32_t w = ctx.mask.size.width, h = ctx.mask.size.height, bins_across = 2 * w - 1;
    c->copies = reinterpret_cast<copy *>(ctx.scratch);
    auto *counts = reinterpret_cast<int16_t *>(c->copies + ctx.runs.cells);
    int16_t *grid = counts + int64_t(bins_across) * h;
    std::fill(counts, counts + int64_t(bins_across) * h, int16_t(0));
    std::fill(grid, grid + int64_t(w) * h, int16_t(0));
    int32_t first_row = h;
    for (int32_t i = 0; i < ctx.runs.count; ++i) first_row = std::min(first_row, ctx.runs.at(i).row);
    c->copy_count = 0;
    for (int32_t i = 0; i < ctx.runs.count; ++i) {
        const run r = ctx.runs.at(i);
        for (int32_t col = r.col; col < r.col + r.length; ++col)
            c->copies[c->copy_count++] = copy{0, int16_t(col), int16_t(r.row - first_row), 0};
    }
    std::sort(c->copies, c->copies + c->copy_count, before);
    const int32_t span = c->copies[c->copy_count - 1].row + 1;
    c->span = span;
    c->table_count = 0;
    c->tables[0] = pair_table{};
    const double build = table_build_reads * ctx.level_cost;
    reads_after[0] = c->copy_count;
    while (c->table_count < cap) {
        int32_t best_table = -1, best_dx = 0, best_dy = 0, best = 0;
        for (int32_t t = 0; t <= c->table_count; ++t) {
            candidates top{};
            for (int k = 0; k < candidate_count; ++k) top.bin[k] = -1;
            for (int pass = 0; pass < 2; ++pass)
                for (int32_t i = 0; i < c->copy_count; ++i) {
                    if (c->copies[i].table != t) continue;
                    for (int32_t j = i + 1; j < c->copy_count; ++j) {
                        if (c->copies[j].table != t) continue;
                        const int32_t bin = (c->copies[j].row - c->copies[i].row) * bins_across +
                                            (c->copies[j].col - c->copies[i].col) + w - 1;
                        if (pass == 0)
                            top.offer(bin, ++counts[bin]);
                        else
                            counts[bin] = 0;
                    }
                }
            for (int32_t i = 0; i < c->copy_count; ++i)
                if (c->copies[i].table == t) grid[c->copies[i].row * w + c->copies[i].col] = int16_t(i + 1);
            for (int k = 0; k < candidate_count && top.bin[k] >= 0; ++k) {
                if (top.count[k] <= best) break;
                const int32_t dy = top.bin[k] / bins_across, dx = top.bin[k] % bins_across - (w - 1);
                if (c->slots() + span > ctx.geometry.slot_count) continue;
                const int32_t matched = pairs_at(*c, grid, w, h, t, dx, dy, false);
                if (matched > best && fits_detail(ctx, c->table_count + 1, c->copy_count - matched, span)) {
                    best = matched;
                    best_table = t;
                    best_dx = dx;
                    best_dy = dy;
                }
            }
            for (int32_t i = 0; i < c->copy_count; ++i)
                if (c->copies[i].table == t) grid[c->copies[i].row * w + c->copies[i].col] = 0;
        }
        if (best_table < 0 || best - 1 <= build) break;

        // The new table: the old one's pattern and its copy best_dx, best_dy away, its first column
        // the leftmost of the two.
        const pair_table &from = c->tables[best_table];
        const int32_t left = std::min(0, best_dx);
        c->tables[++c->table_count] = pair_table{best_table, best_table, -left, best_dx - left, best_dy,
                                                 from.width + (best_dx < 0 ? -best_dx : best_dx), from.height + best_dy, 0};
        for (int32_t i = 0; i < c->copy_count; ++i)
            if (c->copies[i].table == best_table) grid[c->copies[i].row * w + c->copies[i].col] = int16_t(i + 1);
        pairs_at(*c, grid, w, h, best_table, best_dx, best_dy, true);
        std::fill(grid, grid + int64_t(w) * h, int16_t(0));
        int32_t kept = 0;
        for (int32_t i = 0; i < c->copy_count; ++i) {
            copy x = c->copies[i];
            if (x.taken == 2) continue;
            if (x.taken == 1) x = copy{int16_t(c->table_count), int16_t(x.col + left), x.row, 0};
            c->copies[kept++] = x;
        }
        c->copy_count = kept;
        reads_after[c->table_count] = kept;
        std::sort(c->copies, c->copies + c->copy_count, before);
    }
}

// The cost of the first `tables` tables of the cover: a read per copy, dearer once the window
// holds more tables than the caches keep, the tables' builds over the padded row and over the rows
// that fill the ring above the first output row, and the source row's copy into its ring. The
// path keeps the size query's strips, so that the choice follows from the extents.
double cost_with(const planning &ctx, const cover &c, int32_t tables, int32_t reads) {
    const double slots = double(c.span) * (tables + 1);
    const double read_cost = 1 + std::max(0.0, slots - slots_in_cache) / slots_per_read_cost;
    const double filling = double(ctx.roi.height + c.span - 1) / ctx.roi.height;
    return reads * read_cost + tables * table_build_reads * ctx.level_cost * filling + 1;
}

// The cover's tables are built greedily, each the best next one: the offer keeps as many of them
// as cost least.
bool offer_pairs(const planning &ctx, path_offer *offer) {
    if (ctx.mask.box || ctx.runs.cells > pairs_max_cells || ctx.mask.size.height < 2 ||
        ctx.mask.size.width > pairs_max_extent || ctx.mask.size.height > pairs_max_extent ||
        cover_scratch_bytes(ctx) > ctx.scratch_bytes)
        return false;
    cover c;
    int32_t reads_after[pairs_max_tables + 1];
    plan_cover(ctx, pairs_max_tables, &c, reads_after);
    if (!fits_detail(ctx, 0, reads_after[0], c.span)) return false;
    offer->planned.kind = path::pairs;
    fit_strip(&offer->planned, ctx.geometry.slot_count);
    int32_t kept = 0;
    for (int32_t tables = 0; tables <= c.table_count; ++tables) {
        const double cost = cost_with(ctx, c, tables, reads_after[tables]);
        if (tables == 0 || cost < offer->cost) {
            offer->cost = cost;
            kept = tables;
        }
    }
    store_head(offer->head, pairs_detail{kept, reads_after[kept], 0, c.span});
    return true;
}

// The tables, then every copy's read as an offset from its window's first ring row, in window-row
// order (the copies' order), then each window row's first read.
int32_t complete_pairs(planning &ctx, plan *out, unsigned char *detail) {
    cover c;
    int32_t reads_after[pairs_max_tables + 1];
    plan_cover(ctx, load_head<pairs_detail>(detail).table_count, &c, reads_after);
    int32_t first_row = ctx.mask.size.height;
    for (int32_t i = 0; i < ctx.runs.count; ++i) first_row = std::min(first_row, ctx.runs.at(i).row);
    store_head(detail, pairs_detail{c.table_count, c.copy_count, first_row, c.span});
    auto *tables = reinterpret_cast<pair_table *>(detail + detail_head_bytes);
    std::memcpy(tables, c.tables + 1, sizeof(pair_table) * size_t(c.table_count));
    auto *reads = reinterpret_cast<int64_t *>(tables + c.table_count);
    auto *first_read = reinterpret_cast<int32_t *>(reads + c.copy_count);
    const int64_t stride = out->slot_stride, row_stride = int64_t(c.table_count + 1) * stride;
    int32_t row = 0;
    for (int32_t i = 0; i < c.copy_count; ++i) {
        const copy &x = c.copies[i];
        for (; row <= x.row; ++row) first_read[row] = i;
        reads[i] = x.row * row_stride + x.table * stride + x.col;
    }
    for (; row <= c.span; ++row) first_read[row] = c.copy_count;
    return detail_bytes_of(c.table_count, c.copy_count, c.span);
}

}  // namespace

const path_entry pairs_entry{path::pairs, "pairs", weighed::by_tables, offer_pairs, complete_pairs};

}  // namespace zrengine
