// SPDX-License-Identifier: BSD-3-Clause
// The engine's interface over the planner and the CPU targets.
#include "engine.hpp"

#include <cstring>

#include "planner/planner.hpp"
#include "targets/targets.hpp"

namespace zrengine {

namespace {

// Rounds up to a multiple of 64 by adding 63 and clearing the low six bits: 0x1001 becomes 0x1040,
// while 0x1040 stays put. Up to 63 bytes at the front go unused.
uint8_t *aligned(uint8_t *p) { return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63)); }

}  // namespace

bool plan_buffer_sizes(element_type element, extents roi, mask_kind kind, extents mask_size, const anchors &at,
                       border_modes border, nan_policy, int64_t *spec_bytes, int64_t *work_bytes) {
    layout geometry;
    // On failure both outputs keep their old values.
    if (!compute_layout(roi, kind, mask_size, at, border, element_bytes(element), &geometry)) return false;
    *spec_bytes = geometry.spec_bytes;
    *work_bytes = geometry.work_bytes;
    return true;
}

void prepare_plan(element_type element, extents roi, mask_kind kind, const uint8_t *mask, extents mask_size,
                  const anchors &at, border_modes border, nan_policy nan, void *spec, uint8_t *work) {
    layout geometry;
    // The result is dropped here, so the arguments must be ones that plan_buffer_sizes accepted.
    compute_layout(roi, kind, mask_size, at, border, element_bytes(element), &geometry);
    auto *bytes = static_cast<unsigned char *>(spec);
    plan p;
    // The work buffer is Init's scratch; its alignment slack is part of the promised bytes.
    const mask_source source{kind, mask, mask_size};
    // The spec holds the plan record first and the data built for it directly after, at
    // sizeof(plan).
    build_plan(roi, source, at, border, element, geometry, &p, bytes + sizeof(plan), aligned(work));
    p.nan = nan;
    seal_plan(&p, bytes + sizeof(plan));
    // The record is copied last, so that it carries the NaN policy and whatever sealing wrote to
    // p.
    std::memcpy(bytes, &p, sizeof p);
}

bool read_plan(const void *spec, element_type element, plan *out) {
    const auto *bytes = static_cast<const unsigned char *>(spec);
    // This overwrites *out even when the check then fails, so its contents count only after a true
    // result.
    std::memcpy(out, bytes, sizeof *out);
    return plan_is_sealed(*out, bytes + sizeof(plan), element);
}

void run_plan(operation op, const plan &p, const void *spec, const void *src, int64_t src_step, void *dst,
              int64_t dst_step, extents roi, int32_t first_row, int32_t end_row, const void *border_value,
              uint8_t *work) {
    if (first_row >= end_row) return;
    // The data after the record is found through spec, not p, so both must belong to the same
    // plan.
    const operation_args args{&p,  static_cast<const unsigned char *>(spec) + sizeof(plan), src, src_step, dst,
                              dst_step, roi, first_row, end_row, border_value, work};
    // The element type picks the table's row and the operation's numeric value its column.
    active_kernels().run[type_index(p.element)][int(op)](args);
}

const char *active_target() { return active_kernels().name; }

void restore_infinities(float *values, uint64_t count) { active_kernels().restore_infinities(values, count); }

void combine_rows(element_type element, combine_order order, bool saturate, void *dst, int64_t dst_step,
                  const void *other, int64_t other_step, int64_t width, int32_t rows) {
    if (rows <= 0 || width <= 0) return;
    const combine_args args{dst, dst_step, other, other_step, width, rows, order, saturate};
    active_kernels().combine[type_index(element)](args);
}

}  // namespace zrengine
