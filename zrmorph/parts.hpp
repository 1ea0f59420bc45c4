// SPDX-License-Identifier: BSD-3-Clause
// Running an operation's passes in parts along one axis (an image's rows, an array's split axis),
// on the caller's thread and the pool's workers taking parts in turn, with progress and cancel.
#pragma once

#include <cstdint>

#include "work_pool.hpp"
#include "zrmorph.h"

namespace zrmorph {

// Computes units [first, end) of pass k into its destination with a work buffer of the
// schedule's work bytes; context is the one run_parts was given.
using part_fn = void (*)(const void *context, int k, int32_t first, int32_t end, uint8_t *work);

// How a run is cut: each pass's `units` along its axis in parts of `part_units` (the last one
// shorter), by at most `threads` threads (ZRM_THREADS_AUTO's timing when `automatic`); progress
// counts units times `unit_elements`, named `noun` in the cancel text ("rows").
struct axis_parts {
    int64_t units = 0;
    int32_t part_units = 1;
    int64_t unit_elements = 1;
};
struct schedule {
    axis_parts pass[2];
    int threads = 1;
    bool automatic = false;
    const char *noun = "rows";
    zrm_progress_fn progress = nullptr;
    void *progress_user = nullptr;
    work_pool *work = nullptr;
    int64_t work_bytes = 0;
};

// Runs the passes (at most two) one after the other, each over every part, and reports progress; a
// pass starts once every part of the one before it is written. Every buffer is taken before the
// first part is written; ZRM_OK, ZRM_OUT_OF_MEMORY or ZRM_CANCELLED, with the text set.
zrm_status run_parts(const schedule &s, int passes, part_fn fn, const void *context);

// The threads that `threads` (an option's value) allows for `elements` in all along `units`.
int resolve_threads(int threads, int64_t elements, int64_t units);

// Units per part for `threads` threads over `units`: several parts per thread, none shorter than
// `least` (a part reads beyond its ends again) unless one thread's share is; with a progress
// callback none longer than `most`, so that it is called regularly.
int32_t part_length(int threads, int64_t units, int64_t least, bool progress, int64_t most);

}  // namespace zrmorph
