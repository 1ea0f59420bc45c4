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
// zrmorph_scattered_bench, builds left out against builds made, and by the path choice on small
// random masks), and dearer with the window's slots as the reads are.
constexpr double table_build_reads = 1.5;
// Reads from windows of up to this many row slots cost what the runs path's reads cost; every
// further slots_per_read_cost slots add the cost of a read again. Measured with 0 to 12 tables of
// the sparse 63 x 63 mask and 0 to 6 of the random 15 x 15 one on 256^2 and 2048^2: the reads of a
// window go through all its ring rows' tables, and more of them leave the first- and second-level
// caches before the next output row reads them again.
constexpr double slots_in_cache = 128;
// The bytes of a window's slots that the second-level cache keeps beside the source and
// destination rows (zrmorph_scattered_bench: random 15 x 15 on 8192^2 images, whose strips the
// size query makes 8192 columns wide).
constexpr int64_t window_bytes = 256 * 1024;
// The source row's copy into its ring and the output row's loop, in reads per output pixel, less
// what the runs path's blocks of two rows pay for cutting their reads where each row's window
// wraps: forced on random masks of 5 to 15 cells (zrmorphop_path_choice_bench --sweep), this
// path without tables took 0.7-0.8 of the runs path's time, whose cost counts 1 for its ring.
constexpr double source_row_copy = 0;
constexpr double slots_per_read_cost = 128;
// The cover's search takes some cells^2 steps a table, where the runs path plans in a pass over the
// runs; Init takes it only where it can pay: masks of short runs (the runs path reads a long run at
// the price of one or two table entries), on images of at least this many pixels per pair of cells
// (on 256^2, the search for the sparse 63 x 63 mask at 5 % took twice the operation itself).
constexpr double longest_mean_run = 3;
constexpr double pixels_per_cell_pair = 4;

bool worth_searching(const planning &ctx) {
    if (ctx.path_forced && ctx.forced == path::pairs) return true;
    const double cells = double(ctx.runs.cells);
    return cells <= longest_mean_run * double(ctx.runs.count) &&
           double(ctx.roi.width) * double(ctx.roi.height) >= pixels_per_cell_pair * cells * cells;
}

// A copy of a table's pattern in the cover, its first column and row at (col, row): rows counted
// from the first row holding an on-cell.
struct copy {
    int16_t table;
    int16_t col;
    int16_t row;
    int16_t taken;
};

// The most frequent offsets of one table's copies, the highest counts first; each offset is
// offered once.
constexpr int candidate_count = 6;
struct candidates {
    int32_t bin[candidate_count];
    int32_t count[candidate_count];
    void offer(int32_t b, int32_t c) {
        if (c <= count[candidate_count - 1]) return;
        int at = candidate_count - 1;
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
int32_t pairs_at(const cover &c, const int16_t *grid, int32_t w, int32_t h, int32_t t, int32_t dx, int32_t dy, bool take) {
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

// The cover of the planned part's cells by copies of the source row alone, in (row, col) order,
// and the scratch's counts and grid cleared.
void start_cover(const planning &ctx, cover *c, int16_t **counts, int16_t **grid) {
    const int32_t w = ctx.mask.size.width, h = ctx.mask.size.height;
    c->copies = reinterpret_cast<copy *>(ctx.scratch);
    *counts = reinterpret_cast<int16_t *>(c->copies + ctx.runs.cells);
    *grid = *counts + int64_t(2 * w - 1) * h;
    std::fill(*counts, *counts + int64_t(2 * w - 1) * h, int16_t(0));
    std::fill(*grid, *grid + int64_t(w) * h, int16_t(0));
    int32_t first_row = h;
    for (int32_t i = 0; i < ctx.runs.count; ++i) first_row = std::min(first_row, ctx.runs.at(i).row);
    c->copy_count = 0;
    for (int32_t i = 0; i < ctx.runs.count; ++i) {
        const run r = ctx.runs.at(i);
        for (int32_t col = r.col; col < r.col + r.length; ++col)
            c->copies[c->copy_count++] = copy{0, int16_t(col), int16_t(r.row - first_row), 0};
    }
    std::sort(c->copies, c->copies + c->copy_count, before);
    c->span = c->copies[c->copy_count - 1].row + 1;
    c->table_count = 0;
    c->tables[0] = pair_table{};
}

// Makes table t and its copy dx, dy away a new table, its first column the leftmost of the two,
// and replaces the pairs of copies of t that far apart by copies of the new table.
void merge(cover *c, int16_t *grid, int32_t w, int32_t h, int32_t t, int32_t dx, int32_t dy) {
    const pair_table &from = c->tables[t];
    const int32_t left = std::min(0, dx);
    c->tables[++c->table_count] =
        pair_table{t, t, -left, dx - left, dy, from.width + (dx < 0 ? -dx : dx), from.height + dy, 0};
    for (int32_t i = 0; i < c->copy_count; ++i)
        if (c->copies[i].table == t) grid[c->copies[i].row * w + c->copies[i].col] = int16_t(i + 1);
    pairs_at(*c, grid, w, h, t, dx, dy, true);
    for (int32_t i = 0; i < c->copy_count; ++i)
        if (c->copies[i].table == t) grid[c->copies[i].row * w + c->copies[i].col] = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < c->copy_count; ++i) {
        copy x = c->copies[i];
        if (x.taken == 2) continue;
        if (x.taken == 1) x = copy{int16_t(c->table_count), int16_t(x.col + left), x.row, 0};
        c->copies[kept++] = x;
    }
    c->copy_count = kept;
    std::sort(c->copies, c->copies + c->copy_count, before);
}

// The offset at which table t's copies make the most disjoint pairs, if more than *best: the
// offsets counted over its copies' pairs (the most frequent few then matched), into *best and
// *offset as (dx, dy).
void best_offset(const cover &c, int16_t *counts, int16_t *grid, int32_t w, int32_t h, int32_t t, int32_t *best,
                 int32_t offset[2]) {
    // The copies of t, and each one's place as a bin: the bin of a pair is the difference of its
    // copies' places (later copy less earlier, so dy >= 0), plus w - 1.
    int16_t members[pairs_max_cells];
    int32_t place[pairs_max_cells];
    const int32_t bins_across = 2 * w - 1;
    int32_t n = 0;
    for (int32_t i = 0; i < c.copy_count; ++i)
        if (c.copies[i].table == t) {
            members[n] = int16_t(i);
            place[n++] = c.copies[i].row * bins_across + c.copies[i].col;
        }
    if (n < 2) return;
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = a + 1; b < n; ++b) ++counts[place[b] - place[a] + w - 1];
    candidates top{};
    for (int k = 0; k < candidate_count; ++k) top.bin[k] = -1;
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = a + 1; b < n; ++b) {
            const int32_t bin = place[b] - place[a] + w - 1;
            if (counts[bin] != 0) top.offer(bin, counts[bin]);
            counts[bin] = 0;
        }
    for (int32_t a = 0; a < n; ++a) grid[c.copies[members[a]].row * w + c.copies[members[a]].col] = int16_t(members[a] + 1);
    for (int k = 0; k < candidate_count && top.bin[k] >= 0 && top.count[k] > *best; ++k) {
        const int32_t dy = top.bin[k] / bins_across, dx = top.bin[k] % bins_across - (w - 1);
        const int32_t matched = pairs_at(c, grid, w, h, t, dx, dy, false);
        if (matched > *best) {
            *best = matched;
            offset[0] = dx;
            offset[1] = dy;
        }
    }
    for (int32_t a = 0; a < n; ++a) grid[c.copies[members[a]].row * w + c.copies[members[a]].col] = 0;
}

// The cost of the first `tables` tables of the cover: a read per copy, dearer once the window
// holds more tables than the caches keep, and so the tables' builds over the padded row and over
// the rows that fill the ring above the first output row; and the source row's copy into its ring. The
// path keeps the size query's strips, so that the choice follows from the extents.
double cost_with(const planning &ctx, const cover &c, int32_t tables, int32_t reads) {
    const double slots = double(c.span) * (tables + 1);
    const double read_cost = 1 + std::max(0.0, slots - slots_in_cache) / slots_per_read_cost;
    const double filling = (double(ctx.roi.height) + double(c.span) - 1) / double(ctx.roi.height);
    return (reads + tables * table_build_reads * ctx.level_cost * filling) * read_cost + source_row_copy;
}

// Greedy: while a table's copies pair up at one offset often enough to pay for a new table (and
// the ring and the detail have room), the most frequent such pair becomes a table and its copies
// one copy; it stops two tables past the cheapest cover so far, as every table adds to the
// window's slots. reads_after[t] is the number of copies with the first t tables; merges[t - 1]
// what made table t (the table it doubles and the offset).
void plan_cover(const planning &ctx, cover *c, int32_t *reads_after, int8_t (*merges)[4]) {
    const int32_t w = ctx.mask.size.width, h = ctx.mask.size.height;
    int16_t *counts, *grid;
    start_cover(ctx, c, &counts, &grid);
    const double build = table_build_reads * ctx.level_cost;
    reads_after[0] = c->copy_count;
    // Each table's best offset, found again only when its copies change: the table doubled and
    // the one made.
    int32_t best_of[pairs_max_tables + 1] = {}, offset_of[pairs_max_tables + 1][2] = {};
    best_offset(*c, counts, grid, w, h, 0, &best_of[0], offset_of[0]);
    int32_t cheapest = 0;
    double cheapest_cost = cost_with(ctx, *c, 0, c->copy_count);
    while (c->table_count < pairs_max_tables && c->slots() + c->span <= ctx.geometry.slot_count &&
           c->table_count < cheapest + 2) {
        int32_t best_table = 0;
        for (int32_t t = 1; t <= c->table_count; ++t)
            if (best_of[t] > best_of[best_table]) best_table = t;
        const int32_t best = best_of[best_table], dx = offset_of[best_table][0], dy = offset_of[best_table][1];
        if (best - 1 <= build || !fits_detail(ctx, c->table_count + 1, c->copy_count - best, c->span)) break;
        merges[c->table_count][0] = int8_t(best_table);
        merges[c->table_count][1] = int8_t(dx);
        merges[c->table_count][2] = int8_t(dy);
        merge(c, grid, w, h, best_table, dx, dy);
        reads_after[c->table_count] = c->copy_count;
        const double cost = cost_with(ctx, *c, c->table_count, c->copy_count);
        if (cost < cheapest_cost) {
            cheapest_cost = cost;
            cheapest = c->table_count;
        }
        for (const int32_t t : {best_table, c->table_count}) {
            best_of[t] = 0;
            best_offset(*c, counts, grid, w, h, t, &best_of[t], offset_of[t]);
        }
    }
}

// Strips no wider than keeps a window's slots within window_bytes, nor than the size query's: the
// reads of each output row go through every slot of its window.
void narrow_strip(const planning &ctx, int64_t slots, plan *planned) {
    const int64_t lanes = ctx.geometry.vector_lanes, reach = int64_t(planned->mask.width) - 1;
    int64_t strip = window_bytes / (slots * element_bytes(ctx.element)) - reach - 2 * lanes;
    strip = std::max(strip / lanes * lanes, 4 * lanes);
    if (strip < planned->strip_width) planned->strip_width = int32_t(strip);
}

// The cover's tables are built greedily, each the best next one: the offer keeps as many of them
// as cost least.
bool offer_pairs(const planning &ctx, path_offer *offer) {
    if (ctx.mask.box || ctx.runs.cells > pairs_max_cells || ctx.mask.size.height < 2 ||
        ctx.mask.size.width > pairs_max_extent || ctx.mask.size.height > pairs_max_extent ||
        cover_scratch_bytes(ctx) > ctx.scratch_bytes || !worth_searching(ctx))
        return false;
    cover c;
    int32_t reads_after[pairs_max_tables + 1];
    pairs_detail d{};
    plan_cover(ctx, &c, reads_after, d.merges);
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
    narrow_strip(ctx, int64_t(c.span) * (kept + 1), &offer->planned);
    d.table_count = kept;
    for (int32_t t = kept; t < c.table_count; ++t) d.merges[t][0] = d.merges[t][1] = d.merges[t][2] = 0;
    store_head(offer->head, d);
    return true;
}

// The tables, then every copy's read as an offset from its window's first ring row, in window-row
// order (the copies' order), then each window row's first read.
int32_t complete_pairs(planning &ctx, plan *out, unsigned char *detail) {
    pairs_detail d = load_head<pairs_detail>(detail);
    cover c;
    int16_t *counts, *grid;
    start_cover(ctx, &c, &counts, &grid);
    for (int32_t t = 0; t < d.table_count; ++t)
        merge(&c, grid, ctx.mask.size.width, ctx.mask.size.height, d.merges[t][0], d.merges[t][1], d.merges[t][2]);
    int32_t first_row = ctx.mask.size.height;
    for (int32_t i = 0; i < ctx.runs.count; ++i) first_row = std::min(first_row, ctx.runs.at(i).row);
    d.read_count = c.copy_count;
    d.first_row = first_row;
    d.span = c.span;
    store_head(detail, d);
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
