// SPDX-License-Identifier: BSD-3-Clause
// Bands of output rows, each computed by the engine on the image with the plan's border and, in a
// composite's last pass, combined with the other image's rows.
#include "bands.hpp"

#include <algorithm>

#include "parts.hpp"

namespace zrmorph {

namespace {

struct band_run {
    const zrm_plan &p;
    const pass *passes;
};

void run_band(const void *context, int k, int32_t r0, int32_t r1, uint8_t *work) {
    const band_run &run = *static_cast<const band_run *>(context);
    const zrm_plan &p = run.p;
    const pass &ps = run.passes[k];
    const engine_plan &ep = p.engines[int(ps.op)];
    zrengine::run_plan(ps.op, ep.record, ep.spec.get(), ps.src, ps.src_step, ps.dst, ps.dst_step, p.engine_roi, r0, r1,
                       p.border_value[int(ps.op)], work);
    // A composite's last pass: integers saturating unless the options say wrap.
    if (ps.other != nullptr)
        zrengine::combine_rows(p.element, ps.order, p.options.arithmetic != ZRM_WRAP, ps.dst + r0 * ps.dst_step,
                               ps.dst_step, ps.other + r0 * ps.other_step, ps.other_step, p.width, r1 - r0);
}

}  // namespace

zrm_status run_passes(const zrm_plan &p, const pass *passes, int count) {
    schedule s;
    for (axis_parts &a : s.pass) a = axis_parts{p.height, p.band_rows, 1};
    s.threads = p.threads;
    s.automatic = p.options.threads == ZRM_THREADS_AUTO;
    s.progress = p.options.progress;
    s.progress_user = p.options.progress_user;
    s.work = &p.work;
    s.work_bytes = std::max(p.engines[0].work_bytes, p.engines[1].work_bytes);
    const band_run run{p, passes};
    return run_parts(s, count, run_band, &run);
}

}  // namespace zrmorph
