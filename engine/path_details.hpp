// SPDX-License-Identifier: BSD-3-Clause
// Each path's detail record, which the planner writes after the plan record and the path's
// kernel reads: a head of at most detail_head_bytes, then the arrays the head says follow.
#pragma once

#include <cstdint>

#include "plan.hpp"

namespace zrengine {

// The runs path's detail head, followed by read_count int64 read offsets from a window's first
// ring row (in window-row order), then span + 1 int32: first_read[d], the index of the first read
// on window row d or below.
struct runs_detail {
    int32_t max_level;    // doubling levels built: tables of 1, 2, ..., 2^max_level cells
    int32_t stack_level;  // the level whose tables are also doubled down the rows,
    int32_t stack_depth;  // this many times: tables of 2, 4, ..., 2^stack_depth rows (0: none)
    int32_t first_row;    // the mask rows the runs cover: first_row .. first_row + span - 1
    int32_t span;
    int32_t read_count;
};

// The separable path's detail head, followed by tap_count int64 taps: the tiles of the stack
// row's runs, read from a padded row whose levels are built in place up to max_level (every run
// is at least that long, so all read the top level).
struct separable_detail {
    int32_t stack_first_row;
    int32_t stack_rows;
    int32_t vertical_direct;  // 1: plain operation over the stack's (at most 8) rows; 0: van Herk/Gil-Werman
    int32_t max_level;
    int32_t tap_count;
    int32_t padding;
};

// The line path's detail: cell k at (col + k step_col, row + k step_row), doubled up to max_level.
struct line_detail {
    int32_t cells;
    int32_t col;
    int32_t row;
    int32_t step_col;
    int32_t step_row;
    int32_t max_level;
};

// The slots the line path's per-level rings need: level j is read until 2^j * step_row rows
// after it was built; the top level for the distance between the two reads of an output row.
inline int64_t line_slots(int32_t cells, int32_t step_row, int32_t max_level) {
    int64_t slots = 0;
    for (int32_t level = 0; level < max_level; ++level) slots += (int64_t(1) << level) * step_row + 1;
    return slots + (int64_t(cells) - (int64_t(1) << max_level)) * step_row + 1;
}

// The columns path serves masks of at most this many rows and columns: it reads every on-column
// once per output pixel, which beats the doubling tables only while there are few.
constexpr int32_t columns_max_extent = 8;

// The columns path's detail: the mask's distinct vertical runs (first row, length), and per
// on-column (in column order) its mask column and the index of its run.
struct columns_detail {
    int32_t run_first[columns_max_extent];
    int32_t run_length[columns_max_extent];
    int32_t col[columns_max_extent];
    int32_t run_of[columns_max_extent];
    int32_t run_count;
    int32_t on_columns;
    int32_t first_row;  // rows first_row .. last_row are read for an output row
    int32_t last_row;
    int32_t converted;  // real elements: 1 when source rows are converted once into a ring of rows
    int32_t padding;
};

// The direct path serves masks of at most this many on-cells within the columns path's extent:
// every cell is one read per output pixel, so it only pays where the cells are that few.
constexpr int32_t direct_max_cells = 6;

// The direct path's detail: its cells, and the columns they span.
struct direct_detail {
    cell_at cells[direct_max_cells];
    int32_t count;
    int32_t min_col;
    int32_t max_col;
    int32_t padding;
};

// The pairs path serves masks of 2 rows or more with at most this many on-cells within this extent
// (not boxes): it plans a cover of the cells (pairs_plan.cpp), as many tables as the slots and the
// detail area hold.
constexpr int32_t pairs_max_cells = 320;
constexpr int32_t pairs_max_extent = 128;
constexpr int32_t pairs_max_tables = 32;

// The pairs path's detail head, followed by table_count pair_table records (tables 1 ..
// table_count, in the order they are built), read_count int64 read offsets from a window's first
// ring row (in window-row order), then span + 1 int32: first_read[d], the index of the first read
// on window row d or below. Table 0 is the padded source row; table t > 0 holds, per virtual row v
// and padded column x, the operation over its pattern's cells placed at (x, v): that of table a at
// (x + shift_a, v) and table b at (x + shift_b, v + row_b). A ring row holds every table of one
// virtual row, table t at slot t.
struct pairs_detail {
    int32_t table_count;
    int32_t read_count;
    int32_t first_row;  // the mask rows the cells cover: first_row .. first_row + span - 1
    int32_t span;
    // What made table t + 1, for Init to replay: the table doubled, and the offset (col, row) of
    // its copy; zero past table_count.
    int8_t merges[pairs_max_tables][4];
};

struct pair_table {
    int32_t a;
    int32_t b;
    int32_t shift_a;
    int32_t shift_b;
    int32_t row_b;
    int32_t width;  // the pattern's columns and rows less one
    int32_t height;
    int32_t padding;
};

}  // namespace zrengine
