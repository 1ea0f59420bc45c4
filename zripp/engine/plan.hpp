// SPDX-License-Identifier: BSD-3-Clause
// The plan: how Init runs a mask on an image (the path and its detail record, the strips), and
// the buffer layout that the size query promised for the image and mask extents.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../paths/path_list.hpp"
#include "element_types.hpp"
#include "zripp.h"

namespace zripp {

// The engine's exact methods (paths/path_list.hpp), each with a kernel (paths/<name>.hpp, which
// says what it serves) and an offer with its cost (paths/<name>_plan.cpp); and `empty`, for a
// mask with no on-cell within reach: every pixel gets the identity (or the border).
#define ZRIPP_PATH_ENUMERATOR(name) name,
enum class path : int32_t { empty, ZRIPP_PATHS(ZRIPP_PATH_ENUMERATOR) };
#undef ZRIPP_PATH_ENUMERATOR

#define ZRIPP_PATH_VALUE(name) path::name,
constexpr path all_paths[] = {ZRIPP_PATHS(ZRIPP_PATH_VALUE)};
#undef ZRIPP_PATH_VALUE

const char *path_name(path kind);

// A mask cell: column and row.
struct cell_at {
    int32_t col;
    int32_t row;
};

// Where the mask is placed on each output pixel, per operation: output (x, y) reads the cells
// (p, q) at source (x + p - anchor.col, y + q - anchor.row). The platform functions use
// ((w - 1) / 2, (h - 1) / 2) for erosion and (w / 2, h / 2) for dilation; other faces may place
// them anywhere, inside the mask or not.
struct anchors {
    cell_at erode;
    cell_at dilate;
};
// An anchor in the coordinates of the planned box: the caller's less the box's offset in the
// mask, which may fall below -2^31.
struct box_anchor {
    int64_t col;
    int64_t row;
};
inline anchors default_anchors(zripp_size mask) {
    return anchors{cell_at{(mask.width - 1) / 2, (mask.height - 1) / 2}, cell_at{mask.width / 2, mask.height / 2}};
}

// How positions outside the image read: the constant border value, or a source pixel by the
// index maps of scipy.ndimage's modes: nearest, the edge pixel; reflect, d c b a | a b c d;
// mirror, d c b | a b c d; wrap, periodic. Only the constant border may crop the mask to the
// image's reach: under the others every cell reads an image pixel.
enum class border_mode : int32_t { constant, nearest, reflect, mirror, wrap };

// The index inside an axis of n (n >= 1) that index i reads under a mode other than constant;
// any i, however far outside.
inline int64_t map_index(border_mode mode, int64_t i, int64_t n) {
    if (i >= 0 && i < n) return i;
    auto wrapped = [](int64_t v, int64_t period) { return (v % period + period) % period; };
    switch (mode) {
        case border_mode::nearest: return i < 0 ? 0 : n - 1;
        case border_mode::wrap: return wrapped(i, n);
        case border_mode::reflect: {
            const int64_t m = wrapped(i, 2 * n);
            return m < n ? m : 2 * n - 1 - m;
        }
        case border_mode::mirror: {
            if (n == 1) return 0;
            const int64_t m = wrapped(i, 2 * n - 2);
            return m < n ? m : 2 * n - 2 - m;
        }
        case border_mode::constant: break;
    }
    return i;
}

// A run of on-cells in mask coordinates: `length` columns from `col` on each of `height` rows
// from `row`. Init finds the runs of single rows; the runs path may stack a run that repeats on
// consecutive rows into one.
struct run {
    int32_t row;
    int32_t col;
    int32_t length;
    int32_t height;
};

// Everything that depends only on the image and mask extents and the element size, so that the
// size query, Init and the operation agree on it without seeing each other. The mask's extents
// are those of its reach (plan/reach.cpp). Computed by compute_layout only.
struct layout {
    int64_t spec_bytes;       // the plan record and its detail area
    int64_t work_bytes;       // alignment slack, the row slots, then Init's scratch
    int32_t vector_lanes;     // widest vector of any engine, in elements
    int32_t base_strip;       // the narrowest strip any path uses
    int32_t base_stride;      // elements per row slot at base_strip
    int32_t slot_count;       // row slots of base_stride elements in the work buffer
    int32_t run_capacity;     // most runs a mask of these extents can have
    int32_t detail_capacity;  // bytes of the plan's detail area
    int32_t stack_allowance;  // doublings down the rows the runs path may stack (Init's scratch has room)
    int32_t padding;          // keeps the record free of padding bytes
};

// Internal linkage: the engines compile this p with different instruction sets.
static inline int32_t floor_log2(int64_t v) { return 63 - __builtin_clzll(uint64_t(v)); }

// Masks up to this extent may stack runs: the row slots the size query promises for the stacked
// tables grow with the mask's height, and past this size the plain chord method is kept.
constexpr int32_t stack_max_extent = 256;
constexpr int32_t stack_max_depth = 8;  // floor(log2(stack_max_extent)) doublings down the rows
static_assert((1 << stack_max_depth) <= stack_max_extent && (2 << stack_max_depth) > stack_max_extent,
              "a mask of stack_max_extent rows allows stack_max_depth doublings");

// How many times the runs path may double one level's tables down the rows.
inline int64_t stack_allowance(zripp_size mask) {
    return mask.width <= stack_max_extent && mask.height <= stack_max_extent ? floor_log2(mask.height) : 0;
}

// Fails when a buffer would not fit the 32-bit sizes of the size query.
bool compute_layout(zripp_size roi, zripp_size mask, const anchors &at, border_mode border, int element_bytes,
                    layout *out);

// Elements of row slots in the work buffer, and where Init's scratch (and the operation's copy of
// the detail's offsets) begins after them, in bytes from the aligned start.
inline int64_t slot_elements(const layout &g) { return int64_t(g.slot_count) * g.base_stride; }

struct plan {
    uint64_t magic;
    element_type element;
    path kind;
    zripp_size roi;
    zripp_size mask;           // the box of the on-cells within reach; runs are placed in it
    box_anchor erode_anchor;   // the caller's anchors, (w - 1) / 2 and w / 2 per axis, in box
    box_anchor dilate_anchor;  // coordinates: they may lie outside the box
    layout geometry;
    int32_t strip_width;       // the path's strips: as wide as its slots allow within the cache budget
    int32_t slot_stride;       // the path's row slots, laid over the same bytes as the layout's
    int32_t beyond_reach;      // 1: some on-cell lies beyond reach and reads the border everywhere
    int32_t detail_bytes;      // the path's detail record, which follows this one
    border_mode border;        // what positions outside the image read
    int32_t padding;           // keeps the record free of padding bytes
    uint64_t detail_checksum;
    uint64_t checksum;         // of this record, detail_checksum included
};
static_assert(std::has_unique_object_representations_v<plan>, "plan is checksummed byte by byte");

// Init seals the plan; an operation accepts only a sealed plan of its element type whose detail
// is the one Init wrote, so a spec that was never prepared, or was altered, is refused
// before the engine reads it.
void seal_plan(plan *p, const unsigned char *detail);
bool plan_is_sealed(const plan &p, const unsigned char *detail, element_type element);

// A path's detail record starts with a fixed head of at most this many bytes; arrays may follow.
constexpr int32_t detail_head_bytes = 256;

// The head record of type T at the start of a detail area, and back.
template <class T>
void store_head(unsigned char *head, const T &record) {
    static_assert(sizeof(T) <= detail_head_bytes && sizeof(T) % 8 == 0, "a detail head fits and keeps 8-byte alignment");
    std::memcpy(head, &record, sizeof record);
}
template <class T>
T load_head(const unsigned char *head) {
    T record;
    std::memcpy(&record, head, sizeof record);
    return record;
}


// A run of `length` is read from the doubling tables built up to `level` as tiles of the
// longest table that fits, the last tile overlapping the one before.
static inline int32_t tile_of(int32_t length, int32_t level) {
    const int32_t fits = floor_log2(length);
    return 1 << (level < fits ? level : fits);
}
static inline int32_t reads_for(int32_t length, int32_t level) {
    const int32_t fits = floor_log2(length);
    const int32_t shift = level < fits ? level : fits;
    return (length + (1 << shift) - 1) >> shift;
}

}  // namespace zripp
