// SPDX-License-Identifier: BSD-3-Clause
// The library's plan: the engine's plans for erosion (the mask) and dilation (the mask reflected),
// the converted border values, the band layout and the options a run follows.
#pragma once

#include <cstdint>

#include "engine/engine.hpp"
#include "work_pool.hpp"
#include "zrmorph.h"

namespace zrmorph {

// One engine plan: its spec and the work bytes each concurrent run needs.
struct engine_plan {
    buffer spec;
    zripp::plan record;
    int64_t work_bytes = 0;
};

// The engine's border mode for a border of the API: ignore and constant read a border value.
inline zripp::border_mode engine_border(zrm_border b) {
    switch (b) {
        case ZRM_BORDER_NEAREST: return zripp::border_mode::nearest;
        case ZRM_BORDER_REFLECT: return zripp::border_mode::reflect;
        case ZRM_BORDER_MIRROR: return zripp::border_mode::mirror;
        case ZRM_BORDER_WRAP: return zripp::border_mode::wrap;
        default: return zripp::border_mode::constant;
    }
}

}  // namespace zrmorph

struct zrm_plan {
    zrm_type type;
    zripp::element_type element;
    int32_t elem_bytes;
    int64_t width, height;     // the images the plan runs on
    zrm_options options;
    const char *against;       // what a run's views are checked against, in a failure text
    bool empty_image;          // a zero extent: runs write nothing
    int32_t threads;           // the most threads a run uses
    int32_t band_rows;         // output rows per band
    zripp_size engine_roi;     // the image, as the engine sees it
    // Per operation (0 erosion, 1 dilation): the engine plan and the border value's bytes.
    zrmorph::engine_plan engines[2];
    unsigned char border_value[2][8];
    // Work buffers of the larger work bytes kept between runs: one per thread of a run while
    // they stay within 64 MiB in all, else one; the first is the one that prepared the plans.
    mutable zrmorph::work_pool work;
};
