// SPDX-License-Identifier: BSD-3-Clause
// Creating and destroying plans: checks the mask and options, converts the border value and
// prepares the engine's plans for erosion and for dilation by the reflected mask.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "checks.hpp"
#include "parts.hpp"
#include "plan.hpp"

namespace zrmorph {

namespace {

// A plan keeps a work buffer per thread between runs up to this many bytes in all (and one
// whatever its size), so that a plan of a large mask does not hold its peak memory for good.
constexpr int64_t kept_work_bytes = int64_t(64) << 20;

// The border value of the type for one operation; false for a constant that has no value of the
// type (NaN for an integer type).
template <class E>
bool border_bytes(bool constant, double value, zrengine::operation op, unsigned char *out) {
    E v;
    if (!constant) {
        // The mapping borders never read it; the identity keeps the value meaningful anyway.
        v = op == zrengine::operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
    } else if constexpr (std::numeric_limits<E>::is_integer) {
        if (std::isnan(value)) return false;
        const double r = std::round(value);
        v = r <= double(std::numeric_limits<E>::lowest()) ? std::numeric_limits<E>::lowest()
            : r >= double(std::numeric_limits<E>::max()) ? std::numeric_limits<E>::max()
                                                         : E(r);
    } else {
        v = E(value);  // beyond float's range: +-inf, as the conversion rounds
    }
    std::memcpy(out, &v, sizeof v);
    return true;
}

}  // namespace

zrm_status check_plan_view(const zrm_plan &p, const zrm_image &view, int64_t *span, const char *name) {
    return check_view(view, p.type, p.width, p.height, span, name, p.against);
}

zrm_status check_needs(zrm_operation op, const bool have[2]) {
    bool need[2];
    operation_needs(op, need);
    for (const zrengine::operation engine_op : engine_operations)
        if (need[int(engine_op)] && !have[int(engine_op)])
            return fail(ZRM_INVALID_ARGUMENT, "op %d needs the %s, which this plan was not made for", op,
                        operation_noun(engine_op));
    return ZRM_OK;
}

zrm_status copy_cells(const uint8_t *data, int64_t n, bool empty, buffer *cells, buffer *reflected) {
    *cells = allocate(n);
    *reflected = allocate(n);
    if (!*cells || !*reflected) return fail(ZRM_OUT_OF_MEMORY, "2 x %lld bytes for the mask's cells", (long long)n);
    for (int64_t i = 0; i < n; ++i) {
        cells->get()[i] = !empty && data[i] != 0;
        reflected->get()[n - 1 - i] = cells->get()[i];
    }
    return ZRM_OK;
}

zrm_status first_work_buffer(work_pool &pool, int64_t each, int threads, work_buffer *out) {
    if (!pool.reserve(size_t(std::clamp<int64_t>(kept_work_bytes / std::max<int64_t>(1, each), 1, threads))))
        return fail(ZRM_OUT_OF_MEMORY, "the list of the plan's work buffers");
    *out = pool.take(each);
    if (!*out) return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for a work buffer", (long long)each);
    return ZRM_OK;
}

bool border_value_bytes(zrengine::element_type element, bool constant, double value, unsigned char out[2][8]) {
    bool converted = true;
    zrengine::visit_element(element, [&](auto e) {
        using E = decltype(e);
        for (const zrengine::operation op : engine_operations)
            converted = converted && border_bytes<E>(constant, value, op, out[int(op)]);
    });
    return converted;
}

// Fills everything but the engine plans; ZRM_OK or why the arguments are refused.
zrm_status describe_plan(zrm_plan *p, zrm_type type, int64_t width, int64_t height, const zrm_mask &mask,
                         const zrm_options &o, zrengine::extents *mask_size) {
    p->type = type;
    p->element = zrengine::element_type(int32_t(type));
    p->elem_bytes = zrengine::element_bytes(p->element);
    p->width = width;
    p->height = height;
    p->options = o;
    p->empty = width == 0 || height == 0;
    if (!border_value_bytes(p->element, o.border == ZRM_BORDER_CONSTANT, o.border_value, p->border_value))
        return fail(ZRM_INVALID_ARGUMENT, "options border_value NaN has no %s value", type_name(type));
    const bool empty_mask = mask.width == 0 || mask.height == 0;
    *mask_size = empty_mask ? zrengine::extents{1, 1} : zrengine::extents{int32_t(mask.width), int32_t(mask.height)};
    // A band reads the rows its mask reaches beyond it again, so bands stay a few mask heights
    // tall. With a progress callback, bands of a bounded number of rows so that it is called
    // regularly (tall masks get taller bands, so that the reach stays a small share).
    p->threads = resolve_threads(o.threads, width * height, height);
    const int64_t h = mask_size->height;
    p->band_rows = part_length(p->threads, height, std::max<int64_t>(16, 2 * h), o.progress != nullptr,
                               std::max<int64_t>(64, 4 * h));
    if (p->empty) return ZRM_OK;
    if (width > INT32_MAX || height > INT32_MAX)
        return fail(ZRM_MASK_TOO_LARGE, "an image of %lld x %lld is beyond the engine's 32 bits", (long long)width,
                    (long long)height);
    p->engine_roi = zrengine::extents{int32_t(width), int32_t(height)};
    return ZRM_OK;
}

}  // namespace zrmorph

namespace zrmorph {

// A plan with the engine plans that `need` names, indexed by the engine's operation.
zrm_status create_plan(zrm_plan **plan, zrm_type type, int64_t width, int64_t height, const zrm_mask *mask,
                       const zrm_options *options, const bool need[2], const char *image) {
    zrm_options o;
    zrm_options_init(&o);
    if (options) o = *options;
    if (!plan) return fail(ZRM_INVALID_ARGUMENT, "plan is null");
    if (!mask) return fail(ZRM_INVALID_ARGUMENT, "mask is null");
    if (zrm_status s = check_plan_arguments(type, width, height, *mask, o, image); s != ZRM_OK) return s;
    std::unique_ptr<zrm_plan> p(new (std::nothrow) zrm_plan());
    if (!p) return fail(ZRM_OUT_OF_MEMORY, "%zu bytes for the plan", sizeof(zrm_plan));
    p->against = *image ? "src's" : "the plan's";
    zrengine::extents mask_size;
    if (zrm_status s = describe_plan(p.get(), type, width, height, *mask, o, &mask_size); s != ZRM_OK) return s;
    if (!p->empty) {
        const bool empty_mask = mask->width == 0 || mask->height == 0;
        const int32_t w = mask_size.width, h = mask_size.height;
        // A mask that selects nothing selects nothing wherever it is placed: its 1 x 1 stand-in
        // takes the default anchor, whose reflection fits 32 bits as the caller's may not.
        const bool placed = o.explicit_anchor && !empty_mask;
        const int32_t ax = int32_t(placed ? o.anchor_x : (w - 1) / 2);
        const int32_t ay = int32_t(placed ? o.anchor_y : (h - 1) / 2);
        // Erosion: the mask at (ax, ay); dilation: the reflected mask at (w-1-ax, h-1-ay).
        const zrengine::cell_at at[2] = {{ax, ay}, {w - 1 - ax, h - 1 - ay}};
        // Every size is checked before the mask is read or memory taken for it.
        int64_t spec_bytes[2] = {0, 0}, work_bytes[2] = {0, 0};
        for (const zrengine::operation op : engine_operations) {
            const int k = int(op);
            if (need[k] && !zrengine::plan_buffer_sizes(p->element, p->engine_roi, mask_size, zrengine::anchors{at[k], at[k]},
                                                        engine_border(o.border), &spec_bytes[k], &work_bytes[k]))
                return fail(ZRM_MASK_TOO_LARGE,
                            "the engine's buffers for the %s by a %d x %d mask on a %lld x %lld image pass 2^31 - 1 "
                            "bytes",
                            operation_noun(op), w, h, (long long)width, (long long)height);
        }
        buffer cells, reflected;
        if (zrm_status s = copy_cells(mask->data, int64_t(w) * h, empty_mask, &cells, &reflected); s != ZRM_OK) return s;
        const uint8_t *masks[2] = {cells.get(), reflected.get()};
        buffer *const specs[2] = {&p->engines[0].spec, &p->engines[1].spec};
        const zrm_status s =
            prepare_engines(p->work, p->threads, need, spec_bytes, work_bytes, specs, [&](int k, void *spec, uint8_t *work) {
                engine_plan &e = p->engines[k];
                zrengine::prepare_plan(p->element, p->engine_roi, masks[k], mask_size, zrengine::anchors{at[k], at[k]},
                                       engine_border(o.border), spec, work);
                e.work_bytes = work_bytes[k];
                return zrengine::read_plan(spec, p->element, &e.record);
            });
        if (s != ZRM_OK) return s;
    }
    *plan = p.release();
    return ZRM_OK;
}

}  // namespace zrmorph

extern "C" zrm_status zrm_plan_create(zrm_plan **plan, zrm_type type, int64_t width, int64_t height,
                                      const zrm_mask *mask, const zrm_options *options) {
    zrmorph::clear_detail();
    const bool both[2] = {true, true};
    return zrmorph::create_plan(plan, type, width, height, mask, options, both, "");
}

extern "C" void zrm_plan_destroy(zrm_plan *plan) {
    delete plan;
}
