// SPDX-License-Identifier: BSD-3-Clause
// Argument checks shared by plan creation and runs, and the failure text of the calling thread:
// each check returns ZRM_OK or the refusal, with its text set.
#pragma once

#include <cstdint>

#include "engine/types.hpp"
#include "zrmorph.h"

namespace zrmorph {

// Sets the calling thread's failure text (zrm_error_detail) from a printf format; returns s.
zrm_status fail(zrm_status s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Empties the calling thread's failure text: every call that returns a status starts with it.
void clear_detail();

// Whether the value is a zrm_type the library serves.
bool known_type(zrm_type type);
// The name of a type value ("int16"), "unknown" for others.
const char *type_name(zrm_type type);

// The type, image extents, mask and options a plan is created for; `image` names the arguments
// the type and extents came from in a failure text ("src " or "").
zrm_status check_plan_arguments(zrm_type type, int64_t width, int64_t height, const zrm_mask &mask,
                                const zrm_options &o, const char *image);

// A view of the type and extents whose rows lie in memory the caller may address; *span is then
// the bytes from data to the end of the last row (0 for an empty view). `name` names the view in a
// failure text ("dst"), `against` what gave the type and extents ("src's", "the plan's").
zrm_status check_view(const zrm_image &view, zrm_type type, int64_t width, int64_t height, int64_t *span,
                      const char *name, const char *against);

// ZRM_OK for a known operation, else the refusal.
zrm_status check_operation(zrm_operation op);

// Which engine plans a known operation runs, indexed by the engine's operation.
void operation_needs(zrm_operation op, bool need[2]);
// ZRM_OK when a plan that holds the engine plans have[k] (indexed by the engine's operation)
// serves the operation, else the refusal.
zrm_status check_needs(zrm_operation op, const bool have[2]);

// A view of the plan's type and extents, *span the bytes it spans (check_view, check_array_view).
zrm_status check_plan_view(const zrm_plan &p, const zrm_image &view, int64_t *span, const char *name);
zrm_status check_plan_view(const zrm_array_plan &p, const zrm_array &view, int64_t *span, const char *name);

// The start of every run, which empties the failure text: non-null arguments, a known operation,
// views of the plan's type and extents (span[0] and span[1] then the bytes src and dst span), and
// a plan that serves the operation unless it runs on nothing.
template <class Plan, class View>
zrm_status check_run(const Plan *plan, zrm_operation op, const View *src, const View *dst, int64_t span[2]) {
    clear_detail();
    if (!plan) return fail(ZRM_INVALID_ARGUMENT, "plan is null");
    if (!src) return fail(ZRM_INVALID_ARGUMENT, "src is null");
    if (!dst) return fail(ZRM_INVALID_ARGUMENT, "dst is null");
    if (zrm_status s = check_operation(op); s != ZRM_OK) return s;
    if (zrm_status s = check_plan_view(*plan, *src, &span[0], "src"); s != ZRM_OK) return s;
    if (zrm_status s = check_plan_view(*plan, *dst, &span[1], "dst"); s != ZRM_OK) return s;
    const bool have[2] = {plan->engines[0].spec != nullptr, plan->engines[1].spec != nullptr};
    return plan->empty ? ZRM_OK : check_needs(op, have);
}

// A one-shot call: the plan of type Plan that op needs for src, made by create(&plan, need), run
// once by run(plan, op, src, dst) and freed by destroy(plan).
template <class Plan, class View, class Create, class Run, class Destroy>
zrm_status run_once(zrm_operation op, const View *src, const View *dst, const void *mask, Create create, Run run,
                    Destroy destroy) {
    clear_detail();
    if (!src) return fail(ZRM_INVALID_ARGUMENT, "src is null");
    if (!dst) return fail(ZRM_INVALID_ARGUMENT, "dst is null");
    if (!mask) return fail(ZRM_INVALID_ARGUMENT, "mask is null");
    if (zrm_status s = check_operation(op); s != ZRM_OK) return s;
    bool need[2];
    operation_needs(op, need);
    Plan *plan = nullptr;
    if (zrm_status s = create(&plan, need); s != ZRM_OK) return s;
    const zrm_status s = run(plan, op, src, dst);
    destroy(plan);
    return s;
}

// Whether two byte ranges [a, a + a_span) and [b, b + b_span) share a byte.
inline bool overlaps(const void *a, int64_t a_span, const void *b, int64_t b_span) {
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return a_span > 0 && b_span > 0 && a0 < b0 + uint64_t(b_span) && b0 < a0 + uint64_t(a_span);
}

// The images of an operation's passes: the source (or its copy), the intermediate image of a
// composite, the destination; none for a pass that combines with no other image.
enum class role { source, intermediate, destination, none };
// One pass: the engine's operation from one image to another, and after it the combination of the
// destination with `other` in `order`.
struct pass_layout {
    zrengine::operation op;
    role from, to, other;
    zrengine::combine_order order;
};
// The passes of a known operation, one or two; returns their count.
int operation_passes(zrm_operation op, pass_layout out[2]);

}  // namespace zrmorph
