// The morphology specification: how Init decomposes the mask, which engine path it chose, and
// the work-buffer layout that the size query promised for the image and mask extents.
#pragma once

#include <cstdint>
#include <type_traits>

#include "zripp.h"

namespace zripp {

enum class element_type : int32_t { u8 = 1, s16 = 2, u16 = 3, f32 = 4 };

enum class path : int32_t {
    empty,      // no on-cell: every pixel gets the operation's identity
    runs,       // general: horizontal runs over per-row doubling tables (chord method)
    separable,  // one band of identical mask rows: runs per row, then a vertical window
    line,       // on-cells equally spaced along one direction: doubling along that direction
    columns,    // small masks whose columns are single vertical runs: column values straight from
                // the source rows, then one read per on-column
    direct      // masks of very few on-cells: each output the operation over its cells, read
                // straight from the source rows
};

// The columns path serves masks of at most this many rows and columns: it reads every on-column
// once per output pixel, which beats the doubling tables only while there are few.
constexpr int32_t columns_max_extent = 8;

// The direct path serves masks of at most this many on-cells (within the same extent): every
// cell is one read per output pixel, so it only pays where the cells are that few.
constexpr int32_t direct_max_cells = 6;

const char *path_name(path kind);

// A run of on-cells in mask coordinates: `length` columns from `col` on each of `height` rows
// from `row`. Init finds the runs of single rows; for the runs path it stacks a run that repeats
// on consecutive rows into one.
struct run {
    int32_t row;
    int32_t col;
    int32_t length;
    int32_t height;
};

// Masks up to this extent may stack runs: the row slots the size query promises for the stacked
// tables grow with the mask's height, and past this size the plain chord method is kept.
constexpr int32_t stack_max_extent = 256;
constexpr int32_t stack_max_depth = 8;  // floor(log2(stack_max_extent)) doublings down the rows

// The part of a mask that can meet the image. With the constant border, a cell farther from the
// anchor than the image reaches reads the border for every output pixel: for anchor column a
// only the columns p with |p - a| < image width matter, likewise rows. Init does not know which
// operation follows, and the anchors differ for even extents ((w - 1) / 2 for erosion, w / 2 for
// dilation), so the reach holds the cells within reach of either anchor.
struct mask_rect {
    int32_t col;
    int32_t row;
    zripp_size size;
};
mask_rect reach_of(zripp_size roi, zripp_size mask);

// Everything that depends only on the image and mask extents and the element size, so that the
// size query, Init and the operation agree on it without seeing each other. The mask's extents
// are those of its reach.
struct layout {
    int64_t spec_bytes;
    int64_t work_bytes;
    int32_t strip_width;   // output columns handled per pass over the image
    int32_t vector_lanes;  // widest vector of any engine, in elements
    int32_t slot_stride;   // elements per row slot: the strip, the mask's reach and vector slack
    int32_t slot_count;    // row slots in the work buffer
    int32_t run_capacity;  // most runs a mask of these extents can have
    int32_t reserved;      // keeps the record free of padding, so its bytes can be checksummed
};

// Work-buffer bytes per run that the runs path keeps beside the row slots: two read offsets
// and the index of the first read of its row.
constexpr int32_t run_read_bytes = 24;

// Fails when a buffer would not fit the 32-bit sizes of the size query.
bool compute_layout(zripp_size roi, zripp_size mask, int element_bytes, layout *out);

// A mask cell: column and row.
struct cell_at {
    int32_t col;
    int32_t row;
};

struct plan {
    uint64_t magic;
    element_type element;
    path kind;
    zripp_size roi;
    zripp_size mask;        // the box of the on-cells within reach; runs are placed in it
    cell_at erode_anchor;   // the caller's anchors, (w - 1) / 2 and w / 2 per axis, in box
    cell_at dilate_anchor;  // coordinates: they may lie outside the box
    layout geometry;
    int32_t strip_width;  // chosen for the path: as wide as its slots allow within the cache budget
    int32_t slot_stride;  // the path's row slots, laid over the same bytes as geometry's
    int32_t run_count;  // all runs (runs), or the runs of one band row (separable)
    int32_t max_level;  // doubling levels built: tables of 1, 2, ..., 2^max_level cells
    int32_t stack_level;  // runs path: the level whose tables are also doubled down the rows,
    int32_t stack_depth;  // this many times: tables of 2, 4, ..., 2^stack_depth rows (0: none)
    int32_t band_first_row;
    int32_t band_rows;
    int32_t band_vertical_direct;  // 1: plain max over the band's (at most 8) rows; 0: van Herk/Gil-Werman
    int32_t line_cells;            // line: cell count, first cell and step between cells
    int32_t line_col;
    int32_t line_row;
    int32_t line_step_col;
    int32_t line_step_row;
    int32_t beyond_reach;    // 1: some on-cell lies beyond reach and reads the border everywhere
    int32_t padding;         // keeps the record free of padding bytes
    uint64_t runs_checksum;  // of the run_count runs that follow
    uint64_t checksum;       // of this record, runs_checksum included
    // followed by run_capacity runs
};
static_assert(std::has_unique_object_representations_v<plan>, "plan is checksummed byte by byte");

// Decomposes the part of the mask within reach and picks the cheapest path that fits the promised
// work buffer. `scratch` is Init's work buffer, of the bytes geometry promises.
void build_plan(zripp_size roi, const uint8_t *mask, zripp_size mask_size, element_type element, const layout &geometry,
                plan *header, run *runs, uint8_t *scratch);

// Line path: the number of slots its per-level rings need.
int64_t line_slots(int32_t cells, int32_t step_row, int32_t max_level);

// Init seals the plan; an operation accepts only a sealed plan of its element type whose runs
// are those Init wrote, so a specification that was never prepared, or was altered, is refused
// before the engine reads it.
void seal_plan(plan *header, const unsigned char *runs);
bool plan_is_sealed(const plan &header, const unsigned char *runs, element_type element);

// Internal linkage: the engines compile this header with different instruction sets.
static inline int32_t floor_log2(int64_t v) { return 63 - __builtin_clzll(uint64_t(v)); }

// A run of `length` is read from the doubling tables built up to `level` as tiles of the
// longest table that fits, the last tile overlapping the one before.
static inline int32_t tile_of(int32_t length, int32_t level) {
    const int32_t fits = floor_log2(length);
    return 1 << (level < fits ? level : fits);
}
static inline int32_t reads_for(int32_t length, int32_t level) {
    const int32_t tile = tile_of(length, level);
    return (length + tile - 1) / tile;
}

}  // namespace zripp
