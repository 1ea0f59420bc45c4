// SPDX-License-Identifier: BSD-3-Clause
// The plan record: how Init runs a mask on an image (the path and its detail record, the strips),
// and the buffer layout that the size query promised for the image and mask extents. The planner
// writes it, the targets' kernels read it; it includes only the engine's types.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "types.hpp"

namespace zrengine {

// The engine's exact methods, listed once: the path enum, the planner's table of offers, the
// targets' kernels and the test switches follow from this list, in its order (the runs path,
// which serves every mask, first). A path named p has its kernel p_path in paths/p.hpp (which
// says what it serves), its detail record p_detail in path_details.hpp and its offer with its
// cost p_entry in planner/p_plan.cpp.
#define ZRENGINE_PATHS(X) X(runs) X(separable) X(line) X(columns) X(direct) X(pairs)

// The paths, and `empty`, for a mask with no on-cell within reach: every pixel gets the
// identity (or the border).
#define ZRENGINE_PATH_ENUMERATOR(name) name,
enum class path : int32_t { empty, ZRENGINE_PATHS(ZRENGINE_PATH_ENUMERATOR) };
#undef ZRENGINE_PATH_ENUMERATOR

#define ZRENGINE_PATH_VALUE(name) path::name,
constexpr path all_paths[] = {ZRENGINE_PATHS(ZRENGINE_PATH_VALUE)};
#undef ZRENGINE_PATH_VALUE

ZRENGINE_API const char *path_name(path kind);

// An anchor in the coordinates of the planned box: the caller's less the box's offset in the
// mask, which may fall below -2^31.
struct box_anchor {
    int64_t col;
    int64_t row;
};

// Everything that depends only on the image and mask extents and the element size, so that the
// size query, Init and the operation agree on it without seeing each other. The mask's extents
// are those of its reach (reach_of). Computed by the planner's compute_layout only.
struct layout {
    int64_t spec_bytes;       // the plan record and its detail area
    int64_t work_bytes;       // alignment slack, the row slots, then Init's scratch
    int32_t vector_lanes;     // widest vector of any target, in elements
    int32_t base_strip;       // the narrowest strip any path uses
    int32_t base_stride;      // elements per row slot at base_strip
    int32_t slot_count;       // row slots of base_stride elements in the work buffer
    int32_t run_capacity;     // most runs a mask of these extents can have
    int32_t detail_capacity;  // bytes of the plan's detail area
    int32_t stack_allowance;  // doublings down the rows the runs path may stack (Init's scratch has room)
    int32_t slot_budget;      // bytes of the row slots of one strip, which bound its width
};

// Internal linkage: the targets compile this with different instruction sets.
static inline int32_t floor_log2(int64_t v) { return 63 - __builtin_clzll(uint64_t(v)); }

// Masks up to this extent may stack runs: the row slots the size query promises for the stacked
// tables grow with the mask's height, and past this size the plain chord method is kept.
constexpr int32_t stack_max_extent = 256;
constexpr int32_t stack_max_depth = 8;  // floor(log2(stack_max_extent)) doublings down the rows
static_assert((1 << stack_max_depth) <= stack_max_extent && (2 << stack_max_depth) > stack_max_extent,
              "a mask of stack_max_extent rows allows stack_max_depth doublings");

// How many times the runs path may double one level's tables down the rows.
inline int64_t stack_allowance(extents mask) {
    return mask.width <= stack_max_extent && mask.height <= stack_max_extent ? floor_log2(mask.height) : 0;
}

// Elements of row slots in the work buffer, and where Init's scratch (and the operation's copy of
// the detail's offsets) begins after them, in bytes from the aligned start.
inline int64_t slot_elements(const layout &g) { return int64_t(g.slot_count) * g.base_stride; }

struct plan {
    uint64_t magic;
    element_type element;
    path kind;
    extents roi;
    extents mask;              // the box of the on-cells within reach; runs are placed in it
    box_anchor erode_anchor;   // the caller's anchors, (w - 1) / 2 and w / 2 per axis, in box
    box_anchor dilate_anchor;  // coordinates: they may lie outside the box
    layout geometry;
    int32_t strip_width;       // the path's strips: as wide as its slots allow within the cache budget
    int32_t slot_stride;       // the path's row slots, laid over the same bytes as the layout's
    int32_t beyond_reach;      // 1: some on-cell lies beyond reach and reads the border everywhere
    int32_t detail_bytes;      // the path's detail record, which follows this one
    border_modes border;       // what positions outside the image read, per axis
    nan_policy nan;            // what a NaN does (the real types)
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

// The checksum that seals plans, over `count` bytes.
uint64_t bytes_checksum(const unsigned char *bytes, int64_t count);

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

}  // namespace zrengine
