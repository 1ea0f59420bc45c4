// SPDX-License-Identifier: BSD-3-Clause
// The library's plan for arrays: the engine's volume plans for erosion (the mask) and dilation (the
// mask reflected), each with its split, the converted border values, the parts' layout and the
// options a run follows; and the checks of arrays, masks and options.
#pragma once

#include <cstdint>

#include "engine/volume.hpp"
#include "plan.hpp"
#include "work_pool.hpp"
#include "zrmorph.h"

namespace zrmorph {

static_assert(ZRM_MAX_RANK == zrengine::max_rank, "the API's ranks are the engine's");

// One engine volume plan: its spec, its split and the work bytes each concurrent run needs.
struct volume_engine_plan {
    buffer spec;
    zrengine::volume_split split{};
    int32_t part_units = 1;     // units of the split per part
    int64_t unit_elements = 1;  // output elements per unit of the split
    int64_t work_bytes = 0;
};

// "4 x 5 x 6" for the extents, into text (room for ZRM_MAX_RANK of them); returns text.
const char *extents_text(int32_t rank, const int64_t *extent, char (&text)[200]);

// The type, rank, extents, mask and options an array plan is created for; `image` names the
// arguments the type and extents came from in a failure text ("src " or "").
zrm_status check_array_plan_arguments(zrm_type type, int32_t rank, const int64_t *extent, const zrm_array_mask &mask,
                                      const zrm_array_options &o, const char *image);

// A view of the type, rank and extents whose elements lie, apart from each other, in memory the
// caller may address; *span is then the bytes from data to the end of its last element (0 for an
// empty view). `name` names the view in a failure text ("dst"), `against` what gave the type,
// rank and extents ("src's", "the plan's").
zrm_status check_array_view(const zrm_array &view, zrm_type type, int32_t rank, const int64_t *extent, int64_t *span,
                            const char *name, const char *against);

}  // namespace zrmorph

struct zrm_array_plan {
    zrm_type type;
    zrengine::element_type element;
    int32_t elem_bytes;
    int32_t rank;
    int64_t extent[ZRM_MAX_RANK];  // the arrays the plan runs on
    int64_t elements;              // their product
    zrm_array_options options;
    const char *against;  // what a run's views are checked against, in a failure text
    bool empty;           // a zero extent: runs write nothing
    int32_t threads;      // the most threads a run uses
    // Per operation, indexed by the engine's (erosion 0, dilation 1): the engine plan and the
    // border value's bytes.
    zrmorph::volume_engine_plan engines[2];
    unsigned char border_value[2][8];
    // Work buffers of the larger work bytes kept between runs, as zrm_plan's.
    mutable zrmorph::work_pool work;
};
