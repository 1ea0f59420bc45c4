// Mask decomposition and path choice for Init, and the buffer layout shared by the size query,
// Init and the operation.
#include "plan.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zripp {

namespace {

constexpr uint64_t plan_magic = 0x7a72697070706c6eull;

// The row slots of one strip: 1 MiB, the second-level cache and a share of the last level on
// current x86 cores. Wider strips keep the reads of src and the writes of dst sequential, which
// measured worth more than keeping the slots in the second level (256 KiB strips were up to
// 1.8x slower on large masks).
constexpr int64_t slot_budget_bytes = 1024 * 1024;

int64_t round_up(int64_t v, int64_t multiple) { return (v + multiple - 1) / multiple * multiple; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

uint64_t fnv1a(const unsigned char *bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

uint64_t plan_checksum(const plan &header) {
    plan copy = header;
    copy.checksum = 0;
    unsigned char bytes[sizeof(plan)];
    std::memcpy(bytes, &copy, sizeof bytes);
    return fnv1a(bytes, sizeof bytes);
}

// Runs are hashed a word at a time: an operation hashes them on every call.
uint64_t runs_checksum(const unsigned char *runs, int32_t run_count) {
    const size_t length = size_t(run_count) * sizeof(run);
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, runs + i, sizeof word);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    return fnv1a(runs + i, length - i, hash);
}

// A rectangle of the caller's mask: `size` cells from `cells`, rows `stride` bytes apart.
struct mask_view {
    const uint8_t *cells;
    int64_t stride;
    zripp_size size;
    const uint8_t *row(int32_t q) const { return cells + q * stride; }
    bool on(int32_t p, int32_t q) const { return row(q)[p] != 0; }
};

// Whether any of `length` bytes is nonzero, eight at a time.
bool any_on(const uint8_t *bytes, int64_t length) {
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word != 0) return true;
    }
    for (; i < length; ++i)
        if (bytes[i] != 0) return true;
    return false;
}

void store_run(unsigned char *run_area, int32_t index, run r) { std::memcpy(run_area + index * sizeof(run), &r, sizeof r); }

run load_run(const unsigned char *run_area, int32_t index) {
    run r;
    std::memcpy(&r, run_area + index * sizeof(run), sizeof r);
    return r;
}

// Rows q0..q1 hold all runs and every row repeats the runs of row q0.
bool runs_form_band(const unsigned char *run_area, int32_t run_count, int32_t *first_row, int32_t *rows,
                    int32_t *runs_per_row) {
    const run first = load_run(run_area, 0);
    int32_t per_row = 0;
    while (per_row < run_count && load_run(run_area, per_row).row == first.row) ++per_row;
    if (run_count % per_row != 0) return false;
    const int32_t band_rows = run_count / per_row;
    for (int32_t i = per_row; i < run_count; ++i) {
        const run r = load_run(run_area, i);
        const run above = load_run(run_area, i - per_row);
        if (r.row != above.row + 1 || r.col != above.col || r.length != above.length) return false;
    }
    *first_row = first.row;
    *rows = band_rows;
    *runs_per_row = per_row;
    return true;
}

// The on-cells, in row-major order, are equally spaced: cell k at (col + k step_col, row + k step_row).
bool cells_form_line(const mask_view &mask, plan *header) {
    int64_t cells = 0;
    int32_t first_col = 0, first_row = 0, step_col = 0, step_row = 0, prev_col = 0, prev_row = 0;
    for (int32_t q = 0; q < mask.size.height; ++q) {
        for (int32_t p = 0; p < mask.size.width; ++p) {
            if (!mask.on(p, q)) continue;
            if (cells == 0) {
                first_col = p;
                first_row = q;
            } else if (cells == 1) {
                step_col = p - prev_col;
                step_row = q - prev_row;
            } else if (p - prev_col != step_col || q - prev_row != step_row) {
                return false;
            }
            prev_col = p;
            prev_row = q;
            ++cells;
        }
    }
    if (cells < 2) return false;
    header->line_cells = int32_t(cells);
    header->line_col = first_col;
    header->line_row = first_row;
    header->line_step_col = step_col;
    header->line_step_row = step_row;
    return true;
}

// How many times the runs path may double one level's tables down the rows.
static_assert((1 << stack_max_depth) <= stack_max_extent && (2 << stack_max_depth) > stack_max_extent,
              "a mask of stack_max_extent rows allows stack_max_depth doublings");
int32_t stack_allowance(zripp_size mask) {
    return mask.width <= stack_max_extent && mask.height <= stack_max_extent ? floor_log2(mask.height) : 0;
}

// Whether mask row q is on over `length` columns from `col`.
bool row_covers(const mask_view &mask, int32_t q, int32_t col, int32_t length) {
    return q >= 0 && q < mask.size.height && std::memchr(mask.row(q) + col, 0, size_t(length)) == nullptr;
}

// The rows around r's that are on over r's columns: the band a stack of r would cover.
void band_of(const mask_view &mask, const run &r, int32_t *top, int32_t *bottom) {
    *top = *bottom = r.row;
    while (row_covers(mask, *top - 1, r.col, r.length)) --*top;
    while (row_covers(mask, *bottom + 1, r.col, r.length)) ++*bottom;
}

// Per run, the band a stack of it would cover and the runs of the same columns inside it
// (itself included): `count` of them, from position `first` of the runs sorted by column,
// length and row.
struct run_band {
    int32_t top;
    int32_t height;
    int32_t first;
    int32_t count;
};

// Runs of the same columns share their band when they lie in it, so each band is found once
// by walking the mask's rows and its runs are counted along the order: the cost is the runs'
// sort and one walk per distinct band, not a walk and a search per run and row.
// The index of the run a sort key stands for.
int32_t run_of(uint64_t key) { return int32_t(key & 0xfffff); }

void find_bands(const mask_view &mask, const unsigned char *run_area, int32_t run_count, uint64_t *keys,
                run_band *bands) {
    // Sorted as keys of column, length, row and index, each field below 2^10 and the index
    // below 2^20: stacking is only offered to masks of at most stack_max_extent rows and columns.
    static_assert(stack_max_extent < 1024 && int64_t(stack_max_extent) * stack_max_extent < (1 << 20),
                  "run keys hold a mask's columns, rows and runs");
    // Only runs whose columns are on in a neighbouring row have a band of more than their own row.
    int32_t candidates = 0;
    for (int32_t i = 0; i < run_count; ++i) {
        const run r = load_run(run_area, i);
        bands[i] = run_band{r.row, 1, 0, 1};
        if (row_covers(mask, r.row - 1, r.col, r.length) || row_covers(mask, r.row + 1, r.col, r.length))
            keys[candidates++] = ((uint64_t(r.col) << 20 | uint64_t(r.length) << 10 | uint64_t(r.row)) << 20) | uint64_t(i);
    }
    std::sort(keys, keys + candidates);
    for (int32_t k = 0; k < candidates;) {
        const run r = load_run(run_area, run_of(keys[k]));
        int32_t top = 0, bottom = 0;
        band_of(mask, r, &top, &bottom);
        int32_t end = k + 1;
        for (; end < candidates; ++end) {
            const run next = load_run(run_area, run_of(keys[end]));
            if (next.col != r.col || next.length != r.length || next.row > bottom) break;
        }
        for (int32_t m = k; m < end; ++m) bands[run_of(keys[m])] = run_band{top, bottom - top + 1, k, end - k};
        k = end;
    }
}

// For the runs path: a run whose columns are on over a band of rows stands for every run of the
// same columns in the band (a disk's middle rows, for one), read from that level's tables
// doubled down the rows: 2 reads across and at most 2 down instead of 2 per row. Taken where the
// reads saved outweigh the doubled tables to build (`level_cost` each per output row), for one
// level and up to `allowance` doublings. Two greedy passes, because a doubling built for one run
// makes stacking others cheaper. A band's runs are stacked all or none, so a run still single
// after the first pass has all of its band's runs single too. Absorbed runs are dropped; the rest
// keep their order. `scratch` holds 24 bytes per run.
void stack_runs(const mask_view &mask, unsigned char *run_area, int32_t *run_count, plan *header, int32_t allowance,
                double level_cost, uint8_t *scratch) {
    header->stack_level = 0;
    header->stack_depth = 0;
    if (allowance <= 0 || *run_count < 2) return;
    auto *bands = reinterpret_cast<run_band *>(scratch);
    auto *keys = reinterpret_cast<uint64_t *>(scratch + int64_t(*run_count) * int64_t(sizeof(run_band)));
    find_bands(mask, run_area, *run_count, keys, bands);

    int32_t level = -1, depth = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < *run_count; ++i) {
            const run r = load_run(run_area, i);
            const run_band &band = bands[i];
            if (r.height != 1 || band.height < 2) continue;
            const int32_t down = floor_log2(band.height);
            const int32_t across = floor_log2(tile_of(r.length, header->max_level));
            if (down > allowance || (level >= 0 && across != level)) continue;
            const int32_t reads = reads_for(r.length, header->max_level);
            const double saving = double(band.count - ((1 << down) == band.height ? 1 : 2)) * reads -
                                  (down > depth ? down - depth : 0) * level_cost;
            if (saving <= 0) continue;
            for (int32_t m = band.first; m < band.first + band.count; ++m) {
                const run absorbed = load_run(run_area, run_of(keys[m]));
                store_run(run_area, run_of(keys[m]), run{absorbed.row, absorbed.col, absorbed.length, 0});
            }
            store_run(run_area, i, run{band.top, r.col, r.length, band.height});
            level = across;
            if (down > depth) depth = down;
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < *run_count; ++i) {
        const run r = load_run(run_area, i);
        if (r.height != 0) store_run(run_area, kept++, r);
    }
    *run_count = kept;
    header->stack_level = level < 0 ? 0 : level;
    header->stack_depth = depth;
}

// What a load straight from the source costs in build_plan's model: real32 converts it to a key.
double source_load_cost(element_type element) { return element == element_type::f32 ? 2 : 1; }

// Whether every column's on-cells form one vertical run in a mask small enough for the columns
// path; if so, the slots it needs (a border row and two rows per distinct vertical run) and its
// cost in the units of build_plan's model: per output row, half the loads of each run's pair
// of windows (converted on load for real32) and one store, and one read per on-column.
bool columns_fit(const mask_view &mask, element_type element, int64_t *slots, double *cost) {
    const zripp_size size = mask.size;
    if (size.width > columns_max_extent || size.height > columns_max_extent) return false;
    int32_t firsts[columns_max_extent], lengths[columns_max_extent];
    int32_t distinct = 0, on_columns = 0;
    double vertical = 0;
    for (int32_t p = 0; p < size.width; ++p) {
        int32_t first = -1, last = -1, cells = 0;
        for (int32_t q = 0; q < size.height; ++q) {
            if (!mask.on(p, q)) continue;
            if (first < 0) first = q;
            last = q;
            ++cells;
        }
        if (cells == 0) continue;
        if (cells != last - first + 1) return false;
        ++on_columns;
        int32_t k = 0;
        while (k < distinct && (firsts[k] != first || lengths[k] != cells)) ++k;
        if (k == distinct) {
            firsts[distinct] = first;
            lengths[distinct++] = cells;
            vertical += (cells + 1) / 2.0 * source_load_cost(element) + 1;
        }
    }
    if (distinct == 0) return false;
    *slots = 1 + 2 * int64_t(distinct);
    *cost = vertical + on_columns;
    return true;
}

int32_t element_bytes(element_type element) { return element == element_type::u8 ? 1 : element == element_type::f32 ? 4 : 2; }

// A path that needs only `slots` rows spreads them over the promised slot bytes: strips as wide
// as the cache budget allows, and never narrower than the size query's.
void fit_strip(plan *p, int64_t slots, element_type element) {
    const layout &g = p->geometry;
    const int64_t e = element_bytes(element), lanes = g.vector_lanes, reach = int64_t(p->mask.width) - 1;
    const int64_t room = int64_t(g.slot_count) * g.slot_stride / slots / lanes * lanes;
    int64_t strip = slot_budget_bytes / (slots * e) - reach - 2 * lanes;
    strip = min64(strip, room - reach - 2 * lanes) / lanes * lanes;
    strip = min64(max64(strip, g.strip_width), p->roi.width);
    p->strip_width = int32_t(strip);
    p->slot_stride = int32_t(max64(round_up(round_up(strip, lanes) + reach + 2 * lanes, lanes), g.slot_stride));
}

// Test switches, read once per process: ZRIPP_PATH makes Init take the named path whenever it
// can serve the mask, so that tests reach every path with every mask; ZRIPP_STRIP narrows the
// strips to that many columns (never widens them), so that tests cross strip boundaries with
// small images. Unknown or malformed values are ignored.
struct test_switches {
    bool path_forced;
    path forced;
    int32_t strip_limit;  // 0: none
};

test_switches read_test_switches() {
    test_switches switches{false, path::runs, 0};
    if (const char *name = std::getenv("ZRIPP_PATH"); name != nullptr) {
        for (const path kind : {path::runs, path::separable, path::line, path::columns, path::direct})
            if (std::strcmp(name, path_name(kind)) == 0) switches = test_switches{true, kind, 0};
    }
    if (const char *text = std::getenv("ZRIPP_STRIP"); text != nullptr) {
        char *end = nullptr;
        const long columns = std::strtol(text, &end, 10);
        if (end != text && *end == 0 && columns > 0 && columns <= INT32_MAX) switches.strip_limit = int32_t(columns);
    }
    return switches;
}

const test_switches &switches() {
    static const test_switches once = read_test_switches();
    return once;
}

}  // namespace

mask_rect reach_of(zripp_size roi, zripp_size mask) {
    auto axis = [](int32_t extent, int32_t image, int32_t *first, int32_t *size) {
        const int64_t low = std::max<int64_t>(0, int64_t(extent - 1) / 2 - (int64_t(image) - 1));
        const int64_t high = std::min<int64_t>(int64_t(extent) - 1, int64_t(extent) / 2 + (int64_t(image) - 1));
        *first = int32_t(low);
        *size = int32_t(high - low + 1);
    };
    mask_rect reach{};
    axis(mask.width, roi.width, &reach.col, &reach.size.width);
    axis(mask.height, roi.height, &reach.row, &reach.size.height);
    return reach;
}

const char *path_name(path kind) {
    switch (kind) {
        case path::empty: return "empty";
        case path::runs: return "runs";
        case path::separable: return "separable";
        case path::line: return "line";
        case path::columns: return "columns";
        case path::direct: return "direct";
    }
    return "unknown";
}

bool compute_layout(zripp_size roi, zripp_size mask_size, int element_bytes, layout *out) {
    const zripp_size mask = reach_of(roi, mask_size).size;
    const int64_t lanes = 64 / element_bytes;
    const int64_t reach = int64_t(mask.width) - 1;
    // The runs path keeps every doubling level of a mask height of rows, and one more, in view
    // (rows outside the image too, holding the border); the other paths are only chosen when
    // they fit in the same slots.
    const int64_t levels = floor_log2(mask.width) + 1;
    const int64_t ring_rows = int64_t(mask.height) + 1;
    // The separable path's block method needs two blocks of band rows; it is offered when that
    // stays within a few times what the runs path needs anyway. Stacked runs add the tables of
    // one level doubled down the rows, at most floor(log2(height)) of them per ring row.
    const int64_t runs_slots = ring_rows * (levels + stack_allowance(mask));
    const int64_t slot_count = max64(max64(runs_slots, min64(2 * int64_t(mask.height) + 3, 4 * runs_slots + 64)), 4);

    int64_t strip = slot_budget_bytes / (slot_count * element_bytes) - reach - 2 * lanes;
    strip = max64(strip / lanes * lanes, 4 * lanes);
    strip = min64(strip, roi.width);
    const int64_t slot_stride = round_up(round_up(strip, lanes) + reach + 2 * lanes, lanes);

    const int64_t run_capacity = int64_t(mask.height) * ((int64_t(mask.width) + 1) / 2);
    const int64_t spec_bytes = int64_t(sizeof(plan)) + run_capacity * int64_t(sizeof(run));
    // Alignment slack, the row slots, and per run of the runs path its read descriptor and two
    // read pointers.
    const int64_t work_bytes = 64 + slot_count * slot_stride * element_bytes + run_capacity * int64_t(run_read_bytes);
    if (spec_bytes > INT32_MAX || work_bytes > INT32_MAX || run_capacity > INT32_MAX) return false;

    *out = layout{};
    out->strip_width = int32_t(strip);
    out->vector_lanes = int32_t(lanes);
    out->slot_stride = int32_t(slot_stride);
    out->slot_count = int32_t(slot_count);
    out->run_capacity = int32_t(run_capacity);
    out->spec_bytes = spec_bytes;
    out->work_bytes = work_bytes;
    return true;
}

int64_t line_slots(int32_t cells, int32_t step_row, int32_t max_level) {
    // Level j is read until 2^j * step_row rows after it was built; the top level for the
    // distance between the two reads of an output row.
    int64_t slots = 0;
    for (int32_t level = 0; level < max_level; ++level) slots += (int64_t(1) << level) * step_row + 1;
    return slots + (int64_t(cells) - (int64_t(1) << max_level)) * step_row + 1;
}

namespace {

// The part of the caller's mask that Init plans: the box of the on-cells within reach. Records
// the box's extents, the anchors in its coordinates, and whether on-cells lie beyond reach.
mask_view planned_part(zripp_size roi, const uint8_t *mask, zripp_size mask_size, plan *header) {
    const mask_rect reach = reach_of(roi, mask_size);
    const int64_t width = mask_size.width;
    const uint8_t *const first_row = mask + int64_t(reach.row) * width;
    bool beyond = any_on(mask, int64_t(reach.row) * width) ||
                  any_on(first_row + int64_t(reach.size.height) * width,
                         (int64_t(mask_size.height) - reach.row - reach.size.height) * width);
    int32_t col0 = reach.size.width, col1 = -1, row0 = reach.size.height, row1 = -1;
    for (int32_t q = 0; q < reach.size.height; ++q) {
        const uint8_t *row = first_row + int64_t(q) * width;
        beyond = beyond || any_on(row, reach.col) ||
                 any_on(row + reach.col + reach.size.width, width - reach.col - reach.size.width);
        row += reach.col;
        if (!any_on(row, reach.size.width)) continue;
        int32_t p = 0, last = reach.size.width - 1;
        while (row[p] == 0) ++p;
        while (row[last] == 0) --last;
        col0 = std::min(col0, p);
        col1 = std::max(col1, last);
        row0 = std::min(row0, q);
        row1 = q;
    }
    if (col1 < 0) col0 = col1 = row0 = row1 = 0;  // no on-cell within reach: an empty 1 x 1 box
    const int32_t left = reach.col + col0, top = reach.row + row0;
    header->mask = zripp_size{col1 - col0 + 1, row1 - row0 + 1};
    header->erode_anchor = cell_at{(mask_size.width - 1) / 2 - left, (mask_size.height - 1) / 2 - top};
    header->dilate_anchor = cell_at{mask_size.width / 2 - left, mask_size.height / 2 - top};
    header->beyond_reach = beyond;
    return mask_view{first_row + int64_t(row0) * width + reach.col + col0, width, header->mask};
}

}  // namespace

void build_plan(zripp_size roi, const uint8_t *caller_mask, zripp_size mask_size, element_type element,
                const layout &geometry, plan *header, run *runs, uint8_t *scratch) {
    auto *run_area = reinterpret_cast<unsigned char *>(runs);
    std::memset(header, 0, sizeof *header);
    header->element = element;
    header->roi = roi;
    header->geometry = geometry;
    const mask_view mask = planned_part(roi, caller_mask, mask_size, header);

    int32_t run_count = 0;
    int32_t longest = 0;
    for (int32_t q = 0; q < mask.size.height; ++q) {
        const uint8_t *row = mask.row(q);
        for (int32_t p = 0; p < mask.size.width;) {
            if (row[p] == 0) {
                ++p;
                continue;
            }
            int32_t end = p;
            while (end < mask.size.width && row[end] != 0) ++end;
            store_run(run_area, run_count++, run{q, p, end - p, 1});
            if (end - p > longest) longest = end - p;
            p = end;
        }
    }
    header->run_count = run_count;
    if (run_count == 0) {
        header->kind = path::empty;
        return;
    }

    // Cost per output pixel in vector operations: each doubling level is built once per source
    // row over the padded strip, each read is paid once per output row. More levels mean fewer
    // reads per run; the cheapest count is taken, up to `cap`.
    const double padding_factor = double(geometry.slot_stride) / double(geometry.strip_width);
    // Counted over the runs' lengths (in Init's scratch), not over the runs, once per level.
    auto *length_count = reinterpret_cast<int32_t *>(scratch);
    auto cheapest = [&](int32_t count, int32_t cap, int32_t *level) {
        for (int32_t length = 0; length <= longest; ++length) length_count[length] = 0;
        for (int32_t i = 0; i < count; ++i) ++length_count[load_run(run_area, i).length];
        double best = -1;
        for (int32_t candidate = 0; candidate <= cap; ++candidate) {
            double cost = candidate * padding_factor;
            for (int32_t length = 1; length <= longest; ++length)
                if (length_count[length] != 0) cost += double(length_count[length]) * reads_for(length, candidate);
            if (best < 0 || cost < best) {
                best = cost;
                *level = candidate;
            }
        }
        return best;
    };

    // The runs path serves every mask; the others are candidates when the mask has their shape
    // and their rows fit the slots the size query promised.
    header->strip_width = geometry.strip_width;
    header->slot_stride = geometry.slot_stride;
    plan candidates[5] = {*header, *header, *header, *header, *header};
    double costs[5] = {cheapest(run_count, floor_log2(longest), &candidates[0].max_level), -1, -1, -1, -1};
    candidates[0].kind = path::runs;
    const int32_t run_rows = load_run(run_area, run_count - 1).row - load_run(run_area, 0).row + 1;
    // The runs path computes output rows in pairs: its ring holds both windows.
    const int64_t runs_ring = int64_t(run_rows) + 1;
    fit_strip(&candidates[0], runs_ring * (candidates[0].max_level + 1), element);

    int32_t band_first = 0, band_rows = 0, per_row = 0;
    if (runs_form_band(run_area, run_count, &band_first, &band_rows, &per_row)) {
        const bool direct = band_rows <= 8;
        const int64_t slots_needed = direct ? band_rows + 3 : 2 * int64_t(band_rows) + 3;
        if (slots_needed <= geometry.slot_count) {
            plan &band = candidates[1];
            band.kind = path::separable;
            band.run_count = per_row;
            band.band_first_row = band_first;
            band.band_rows = band_rows;
            band.band_vertical_direct = direct;
            // The band row's levels are built in place, so every run reads the top level.
            int32_t shortest = longest;
            for (int32_t i = 0; i < per_row; ++i) shortest = std::min(shortest, load_run(run_area, i).length);
            costs[1] = cheapest(per_row, floor_log2(shortest), &band.max_level) + (direct ? band_rows - 1 : 3);
            fit_strip(&band, slots_needed, element);
        }
    }

    plan &line = candidates[2];
    if (run_count > 1 && cells_form_line(mask, &line)) {
        const int32_t levels = floor_log2(line.line_cells);
        if (line_slots(line.line_cells, line.line_step_row, levels) <= geometry.slot_count) {
            line.kind = path::line;
            line.max_level = levels;
            fit_strip(&line, line_slots(line.line_cells, line.line_step_row, levels), element);
            costs[2] = levels * padding_factor + 2;
        }
    }

    // Small masks: no tables to build and no row copies. The columns and direct paths are
    // weighed against each other and against reading every on-cell from copied rows (the runs
    // path without tables), in loads and stores per output pixel; real32 converts every load
    // from the source. The cheapest of the three is taken; a path that loses is still a
    // candidate, but only taken when ZRIPP_PATH asks for it.
    int64_t cells = 0;
    for (int32_t i = 0; i < run_count; ++i) cells += load_run(run_area, i).length;
    // A read per cell, the row copy (converting it, for real32) and the store.
    double small_mask_best = double(cells) + 2 + source_load_cost(element);
    int small_mask_choice = -1;
    auto consider = [&](int candidate, double cost) {
        costs[candidate] = 1e30;
        if (cost < small_mask_best) {
            small_mask_best = cost;
            small_mask_choice = candidate;
        }
    };
    int64_t columns_slot_count = 0;
    double columns_cost = 0;
    if (columns_fit(mask, element, &columns_slot_count, &columns_cost) &&
        columns_slot_count <= geometry.slot_count) {
        candidates[3].kind = path::columns;
        fit_strip(&candidates[3], columns_slot_count, element);
        consider(3, columns_cost + 1);
    }
    if (cells <= direct_max_cells && mask.size.width <= columns_max_extent && mask.size.height <= columns_max_extent) {
        candidates[4].kind = path::direct;
        fit_strip(&candidates[4], 1, element);
        consider(4, double(cells) * source_load_cost(element) + 1);
    }
    // real32 pays its conversion on each of the columns path's loads, a number that grows with
    // the mask's height, and the separable path's once per source row: for bands of 6 rows and
    // more the separable path measured faster (1.04x at 6, 1.3x at 8), below it slower.
    if (small_mask_choice == 3 && element == element_type::f32 && costs[1] >= 0 && band_rows >= 6)
        small_mask_choice = -1;
    if (small_mask_choice >= 0) costs[small_mask_choice] = 0;

    const test_switches &test = switches();
    int chosen = 0;
    for (int c = 1; c < 5; ++c) {
        if (costs[c] < 0) continue;
        if (test.path_forced ? test.forced == candidates[c].kind : costs[c] < costs[chosen]) chosen = c;
    }
    if (test.path_forced && test.forced == path::runs) chosen = 0;
    *header = candidates[chosen];
    if (header->kind == path::runs) {
        const int32_t allowance = std::min(stack_allowance(mask.size),
                                           int32_t(geometry.slot_count / runs_ring - (header->max_level + 1)));
        stack_runs(mask, run_area, &run_count, header, allowance, padding_factor, scratch);
        header->run_count = run_count;
        fit_strip(header, runs_ring * (header->max_level + 1 + header->stack_depth), element);
    }
    if (test.strip_limit > 0) header->strip_width = std::min(header->strip_width, test.strip_limit);
}

void seal_plan(plan *header, const unsigned char *runs) {
    header->magic = plan_magic;
    header->runs_checksum = runs_checksum(runs, header->run_count);
    header->checksum = plan_checksum(*header);
}

bool plan_is_sealed(const plan &header, const unsigned char *runs, element_type element) {
    // The record first: only then are its run count and capacity to be trusted.
    if (header.magic != plan_magic || header.element != element || header.checksum != plan_checksum(header)) return false;
    return header.run_count >= 0 && header.run_count <= header.geometry.run_capacity &&
           header.runs_checksum == runs_checksum(runs, header.run_count);
}

}  // namespace zripp
