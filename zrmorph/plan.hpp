// SPDX-License-Identifier: BSD-3-Clause
// The library's plan: the engine's plans for erosion (the mask) and dilation (the mask reflected),
// the converted border values, the band layout and the options a run follows.
#pragma once

#include <algorithm>
#include <cstdint>

#include "checks.hpp"
#include "engine/engine.hpp"
#include "work_pool.hpp"
#include "zrmorph.h"

namespace zrmorph {

// One engine plan: its spec and the work bytes each concurrent run needs.
struct engine_plan {
    buffer spec;
    zrengine::plan record;
    int64_t work_bytes = 0;
};

// The engine's operations in the order of a plan's per-operation arrays, and their names in a
// failure text.
constexpr zrengine::operation engine_operations[] = {zrengine::operation::erode, zrengine::operation::dilate};
inline const char *operation_noun(zrengine::operation op) {
    return op == zrengine::operation::erode ? "erosion" : "dilation";
}

// The engine's border mode for a border of the API: ignore and constant read a border value.
inline zrengine::border_mode engine_border(zrm_border b) {
    switch (b) {
        case ZRM_BORDER_NEAREST: return zrengine::border_mode::nearest;
        case ZRM_BORDER_REFLECT: return zrengine::border_mode::reflect;
        case ZRM_BORDER_MIRROR: return zrengine::border_mode::mirror;
        case ZRM_BORDER_WRAP: return zrengine::border_mode::wrap;
        default: return zrengine::border_mode::constant;
    }
}

// The mask's cells as the engine reads them: 0 or 1 for erosion, and for dilation reflected on
// every axis (the C-order index reversed); all 0 when `empty` (data is then not read).
zrm_status copy_cells(const uint8_t *data, int64_t n, bool empty, buffer *cells, buffer *reflected);

// Room in the plan's pool for its kept work buffers (one per thread of its runs while they stay
// within 64 MiB in all, else one) and the buffer of `each` bytes that prepares its engine plans.
zrm_status first_work_buffer(work_pool &pool, int64_t each, int threads, work_buffer *out);

// Prepares the engine plan of each operation `need` names (indexed by the engine's) into a spec
// of spec_bytes[k] with prepare(k, spec, work), false when the engine does not accept it; the
// work buffer, of the larger work bytes, stays with the pool for the plan's first run.
template <class Prepare>
zrm_status prepare_engines(work_pool &pool, int threads, const bool need[2], const int64_t spec_bytes[2],
                           const int64_t work_bytes[2], buffer *const specs[2], Prepare prepare) {
    work_buffer work;
    if (zrm_status s = first_work_buffer(pool, std::max(work_bytes[0], work_bytes[1]), threads, &work); s != ZRM_OK)
        return s;
    for (const zrengine::operation op : engine_operations) {
        const int k = int(op);
        if (!need[k]) continue;
        *specs[k] = allocate(spec_bytes[k]);
        if (!*specs[k])
            return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for the engine's plan of the %s", (long long)spec_bytes[k],
                        operation_noun(op));
        if (!prepare(k, specs[k]->get(), work.get()))
            return fail(ZRM_INVALID_ARGUMENT, "the engine did not accept the plan it prepared");
    }
    pool.give(std::move(work));
    return ZRM_OK;
}

// The bytes of the value outside positions read, per operation (indexed by the engine's): the
// value converted to the type when `constant`, else the operation's identity; false for a constant
// the type has no value for (NaN for an integer type).
bool border_value_bytes(zrengine::element_type element, bool constant, double value, unsigned char out[2][8]);

}  // namespace zrmorph

struct zrm_plan {
    zrm_type type;
    zrengine::element_type element;
    int32_t elem_bytes;
    int64_t width, height;     // the images the plan runs on
    zrm_options options;
    const char *against;       // what a run's views are checked against, in a failure text
    bool empty;                // a zero extent: runs write nothing
    int32_t threads;           // the most threads a run uses
    int32_t band_rows;         // output rows per band
    zrengine::extents engine_roi;     // the image, as the engine sees it
    // Per operation, indexed by the engine's (erosion 0, dilation 1): the engine plan and the
    // border value's bytes.
    zrmorph::engine_plan engines[2];
    unsigned char border_value[2][8];
    // Work buffers of the larger work bytes kept between runs: one per thread of a run while
    // they stay within 64 MiB in all, else one; the first is the one that prepared the plans.
    mutable zrmorph::work_pool work;
};
