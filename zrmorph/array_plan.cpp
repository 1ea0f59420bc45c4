// SPDX-License-Identifier: BSD-3-Clause
// Creating and destroying plans for arrays: checks the mask and options, converts the border value
// and prepares the engine's volume plans for erosion and for dilation by the reflected mask.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "array_plan.hpp"
#include "checks.hpp"
#include "parts.hpp"

namespace zrmorph {

namespace {

// The one cell, off, of the stand-in for a mask that selects nothing.
const uint8_t no_cell = 0;

// With a progress callback a part holds a sixteenth of the split at most, and about this many
// elements at most, so that it is called regularly; but sixteen overlaps of the split at least, so
// that the parts recompute a sixteenth more at most (a 128^3 float32 dilation by a ball of 15 on
// one thread took 1.5 x its time without a callback at four overlaps).
constexpr int64_t progress_part_elements = int64_t(1) << 16;
constexpr int64_t progress_parts = 16;

}  // namespace

zrm_status create_array_plan(zrm_array_plan **plan, zrm_type type, int32_t rank, const int64_t *extent,
                             const zrm_array_mask *mask, const zrm_array_options *options, const bool need[2],
                             const char *image) {
    zrm_array_options o;
    zrm_array_options_init(&o);
    if (options) o = *options;
    if (!plan) return fail(ZRM_INVALID_ARGUMENT, "plan is null");
    if (!extent) return fail(ZRM_INVALID_ARGUMENT, "extent is null");
    if (!mask) return fail(ZRM_INVALID_ARGUMENT, "mask is null");
    if (zrm_status s = check_array_plan_arguments(type, rank, extent, *mask, o, image); s != ZRM_OK) return s;
    std::unique_ptr<zrm_array_plan> p(new (std::nothrow) zrm_array_plan());
    if (!p) return fail(ZRM_OUT_OF_MEMORY, "%zu bytes for the plan", sizeof(zrm_array_plan));
    p->type = type;
    p->element = zrengine::element_type(int32_t(type));
    p->elem_bytes = zrengine::element_bytes(p->element);
    p->rank = rank;
    p->elements = 1;
    for (int32_t k = 0; k < rank; ++k) {
        p->extent[k] = extent[k];
        p->elements *= extent[k];
    }
    p->options = o;
    p->against = *image ? "src's" : "the plan's";
    p->empty = p->elements == 0;
    bool constant = false;
    for (int32_t k = 0; k < rank; ++k) constant = constant || o.border[k] == ZRM_BORDER_CONSTANT;
    if (!border_value_bytes(p->element, constant, o.border_value, p->border_value))
        return fail(ZRM_INVALID_ARGUMENT, "options border_value NaN has no %s value", type_name(type));
    p->threads = 1;
    if (p->empty) {
        *plan = p.release();
        return ZRM_OK;
    }

    // A mask that selects nothing selects nothing wherever it is placed: a single off cell stands
    // in for it, at the default anchor.
    bool empty_mask = false;
    for (int32_t k = 0; k < rank; ++k) empty_mask = empty_mask || mask->extent[k] == 0;
    const bool box = mask->kind == ZRM_MASK_BOX && !empty_mask;
    zrengine::volume_problem problems[2];
    int64_t cells = 1, mask_extent[ZRM_MAX_RANK];
    for (zrengine::volume_problem &q : problems) {
        q = zrengine::volume_problem{};
        q.element = p->element;
        q.nan = o.nan_policy == ZRM_NAN_OMIT ? zrengine::nan_policy::omit : zrengine::nan_policy::propagate;
        q.array.rank = q.mask.size.rank = rank;
        q.mask.kind = box ? zrengine::mask_kind::box : zrengine::mask_kind::cells;
        // The sizes take the caller's cells (or the stand-in's) without reading them; the plans
        // are prepared from the copies below.
        q.mask.cells = box ? nullptr : empty_mask ? &no_cell : mask->cells;
        for (int32_t k = 0; k < rank; ++k) {
            q.array.extent[k] = int32_t(extent[k]);
            q.mask.size.extent[k] = empty_mask ? 1 : int32_t(mask->extent[k]);
            q.border[k] = engine_border(o.border[k]);
        }
    }
    for (int32_t k = 0; k < rank; ++k) {
        const int32_t m = problems[0].mask.size.extent[k];
        mask_extent[k] = m;
        cells *= m;
        // Erosion: the mask at a; dilation: the reflected mask at m - 1 - a.
        const int32_t a = int32_t(o.explicit_anchor && !empty_mask ? o.anchor[k] : (m - 1) / 2);
        problems[0].at.erode[k] = problems[0].at.dilate[k] = a;
        problems[1].at.erode[k] = problems[1].at.dilate[k] = m - 1 - a;
    }
    // Every size is checked before the mask is read or memory taken for it.
    int64_t spec_bytes[2] = {0, 0}, work_bytes[2] = {0, 0};
    char text[200], array_text[200];
    for (const zrengine::operation op : engine_operations) {
        const int k = int(op);
        if (need[k] && !zrengine::volume_buffer_sizes(problems[k], &spec_bytes[k], &work_bytes[k]))
            return fail(ZRM_MASK_TOO_LARGE, "the engine's buffers for the %s by a %s mask on a %s array pass 2^31 - 1 bytes",
                        operation_noun(op), extents_text(rank, mask_extent, text),
                        extents_text(rank, extent, array_text));
    }
    buffer cell_copy, reflected;
    if (!box) {
        if (zrm_status s = copy_cells(mask->cells, cells, empty_mask, &cell_copy, &reflected); s != ZRM_OK) return s;
        problems[0].mask.cells = cell_copy.get();
        problems[1].mask.cells = reflected.get();
    }
    p->threads = resolve_threads(o.threads, p->elements, p->elements);
    buffer *const specs[2] = {&p->engines[0].spec, &p->engines[1].spec};
    const zrm_status prepared =
        prepare_engines(p->work, p->threads, need, spec_bytes, work_bytes, specs, [&](int k, void *spec, uint8_t *work) {
            volume_engine_plan &e = p->engines[k];
            zrengine::prepare_volume_plan(problems[k], spec, work);
            e.work_bytes = work_bytes[k];
            const bool read = zrengine::read_volume_plan(spec, p->element, &e.split);
            e.unit_elements = p->elements / std::max<int32_t>(1, e.split.units);
            return read;
        });
    if (prepared != ZRM_OK) return prepared;
    // No more threads than parts of one unit; a part recomputes the split's overlap on each side,
    // so parts of at least four overlaps keep that share small.
    int64_t units = 1;
    for (const volume_engine_plan &e : p->engines) units = std::max<int64_t>(units, e.split.units);
    p->threads = std::min<int32_t>(p->threads, int32_t(units));
    for (volume_engine_plan &e : p->engines) {
        if (!e.spec) continue;
        const int64_t least = std::max<int64_t>(1, 4 * int64_t(e.split.overlap));
        const int64_t most = std::min((e.split.units + progress_parts - 1) / progress_parts,
                                      progress_part_elements / e.unit_elements);
        e.part_units = part_length(p->threads, e.split.units, least, o.progress != nullptr,
                                   std::max<int64_t>(16 * int64_t(e.split.overlap), most));
    }
    *plan = p.release();
    return ZRM_OK;
}

}  // namespace zrmorph

extern "C" zrm_status zrm_array_plan_create(zrm_array_plan **plan, zrm_type type, int32_t rank, const int64_t *extent,
                                            const zrm_array_mask *mask, const zrm_array_options *options) {
    zrmorph::clear_detail();
    const bool both[2] = {true, true};
    return zrmorph::create_array_plan(plan, type, rank, extent, mask, options, both, "");
}

extern "C" void zrm_array_plan_destroy(zrm_array_plan *plan) { delete plan; }
