// SPDX-License-Identifier: BSD-3-Clause
// Running a plan for arrays: checks the views, copies an overlapping source, allocates a
// composite's intermediate array and runs its passes in parts along each plan's split axis; the
// one-shot call is a plan created and run once.
#include <algorithm>
#include <cstring>

#include "array_plan.hpp"
#include "checks.hpp"
#include "parts.hpp"

namespace zrmorph {

zrm_status create_array_plan(zrm_array_plan **plan, zrm_type type, int32_t rank, const int64_t *extent,
                             const zrm_array_mask *mask, const zrm_array_options *options, const bool need[2],
                             const char *image);

namespace {

// An array in memory: its first element and byte strides (the innermost one the element size).
struct array_at {
    uint8_t *data;
    int64_t stride[ZRM_MAX_RANK];
};

// A pass of the engine from one array into another, then the combination with `other` (none when
// its data is null).
struct array_pass {
    zrengine::operation op;
    array_at src, dst, other;
    zrengine::combine_order order;
};

struct array_run {
    const zrm_array_plan &p;
    const array_pass *passes;
};

// Calls f(a, b) for every plane of the last two axes (the one line of a rank 1 array) within
// [lo, hi) of the outer axes, a and b the plane's first bytes in arrays of strides sa and sb.
template <class F>
void for_each_plane(int32_t rank, const int64_t *lo, const int64_t *hi, const array_at &x, const array_at &y, F f) {
    const int32_t outer = std::max(0, rank - 2);
    int64_t at[ZRM_MAX_RANK];
    for (int32_t k = 0; k < outer; ++k) {
        if (lo[k] >= hi[k]) return;
        at[k] = lo[k];
    }
    for (;;) {
        int64_t a = 0, b = 0;
        for (int32_t k = 0; k < outer; ++k) a += at[k] * x.stride[k], b += at[k] * y.stride[k];
        f(x.data + a, y.data + b);
        int32_t k = outer - 1;
        while (k >= 0 && ++at[k] == hi[k]) at[k] = lo[k], --k;
        if (k < 0) return;
    }
}

// The range of an array's indices: all of it, or the part [first, end) along `axis`.
struct index_range {
    int64_t lo[ZRM_MAX_RANK]{}, hi[ZRM_MAX_RANK]{};
    index_range(const zrm_array_plan &p, int32_t axis, int64_t first, int64_t end) {
        for (int32_t k = 0; k < p.rank; ++k) lo[k] = 0, hi[k] = p.extent[k];
        // A split along an outer axis narrows it; rank 1's one part (along axis 0, in one unit) is the whole row.
        if (axis >= 0 && axis < p.rank - 1) lo[axis] = first, hi[axis] = end;
    }
};

// The rows of a plane within the range: the count, bytes from one to the next in x and y, and
// the first row's and column's offsets.
struct plane_rows {
    int64_t rows, x_step, y_step, x_first, y_first, columns;
    plane_rows(const zrm_array_plan &p, const index_range &r, const array_at &x, const array_at &y) {
        const int32_t c = p.rank - 1, row = p.rank - 2;
        columns = r.hi[c] - r.lo[c];
        rows = row >= 0 ? r.hi[row] - r.lo[row] : 1;
        x_step = row >= 0 ? x.stride[row] : 0;
        y_step = row >= 0 ? y.stride[row] : 0;
        x_first = (row >= 0 ? r.lo[row] * x_step : 0) + r.lo[c] * p.elem_bytes;
        y_first = (row >= 0 ? r.lo[row] * y_step : 0) + r.lo[c] * p.elem_bytes;
    }
};

void run_part(const void *context, int k, int32_t first, int32_t end, uint8_t *work) {
    const array_run &run = *static_cast<const array_run *>(context);
    const zrm_array_plan &p = run.p;
    const array_pass &ps = run.passes[k];
    const volume_engine_plan &e = p.engines[int(ps.op)];
    zrengine::volume_view src{ps.src.data, {}};
    zrengine::volume_target dst{ps.dst.data, {}};
    std::copy(ps.src.stride, ps.src.stride + p.rank, src.step);
    std::copy(ps.dst.stride, ps.dst.stride + p.rank, dst.step);
    // Accepted: read_volume_plan accepted the spec, and parts lie within its split.
    (void)zrengine::run_volume_plan(ps.op, p.element, e.spec.get(), src, dst, first, end, p.border_value[int(ps.op)],
                                    work);
    if (ps.other.data == nullptr) return;
    // A composite's last pass: the part's elements combined with the other array's, integers
    // saturating unless the options say wrap.
    const index_range r(p, e.split.axis, first, end);
    const plane_rows rows(p, r, ps.dst, ps.other);
    if (rows.rows <= 0 || rows.columns <= 0) return;
    for_each_plane(p.rank, r.lo, r.hi, ps.dst, ps.other, [&](uint8_t *d, uint8_t *o) {
        zrengine::combine_rows(p.element, ps.order, p.options.arithmetic != ZRM_WRAP, d + rows.x_first, rows.x_step,
                               o + rows.y_first, rows.y_step, rows.columns, int32_t(rows.rows));
    });
}

// A C-order array of the plan's extents in `data`.
array_at packed(const zrm_array_plan &p, uint8_t *data) {
    array_at a{data, {}};
    int64_t stride = p.elem_bytes;
    for (int32_t k = p.rank - 1; k >= 0; --k) {
        a.stride[k] = stride;
        stride *= p.extent[k];
    }
    return a;
}

// Copies every element of `from` into `to` (arrays of the plan's extents).
void copy_array(const zrm_array_plan &p, const array_at &from, const array_at &to) {
    const index_range r(p, -1, 0, 0);
    const plane_rows rows(p, r, from, to);
    for_each_plane(p.rank, r.lo, r.hi, from, to, [&](uint8_t *f, uint8_t *t) {
        for (int64_t y = 0; y < rows.rows; ++y)
            std::memcpy(t + y * rows.y_step, f + y * rows.x_step, size_t(rows.columns * p.elem_bytes));
    });
}

array_at viewed(const zrm_array &v) {
    array_at a{static_cast<uint8_t *>(v.data), {}};
    std::copy(v.stride, v.stride + v.rank, a.stride);
    return a;
}

// How a run of the plan is cut: each pass in parts along its engine plan's split.
schedule schedule_of(const zrm_array_plan &p, const pass_layout *layout, int count) {
    schedule sched;
    for (int k = 0; k < count; ++k) {
        const volume_engine_plan &e = p.engines[int(layout[k].op)];
        sched.pass[k] = axis_parts{e.split.units, e.part_units, e.unit_elements};
    }
    sched.threads = p.threads;
    sched.automatic = p.options.threads == ZRM_THREADS_AUTO;
    sched.noun = "elements";
    sched.progress = p.options.progress;
    sched.progress_user = p.options.progress_user;
    sched.work = &p.work;
    sched.work_bytes = std::max(p.engines[0].work_bytes, p.engines[1].work_bytes);
    return sched;
}

// Runs the plan's operation on checked views: a copy of src first when the two overlap, a
// composite's intermediate array, then the passes.
zrm_status run_array(const zrm_array_plan &p, zrm_operation op, const zrm_array &src, const zrm_array &dst,
                     bool overlapping) {
    const int64_t bytes = p.elements * p.elem_bytes;
    array_at s = viewed(src);
    buffer copy, temp;
    if (overlapping) {
        copy = allocate(bytes);
        if (!copy)
            return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for a copy of the source, which overlaps dst", (long long)bytes);
        const array_at c = packed(p, copy.get());
        copy_array(p, s, c);
        s = c;
    }
    pass_layout layout[2];
    const int count = operation_passes(op, layout);
    if (count == 2) {
        temp = allocate(bytes);
        if (!temp) return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for the intermediate array of op %d", (long long)bytes, op);
    }
    // The arrays of the passes by role: the source (or its copy), the intermediate, dst.
    const array_at arrays[3] = {s, packed(p, temp.get()), viewed(dst)};
    array_pass passes[2];
    for (int k = 0; k < count; ++k) {
        const pass_layout &l = layout[k];
        passes[k] = {l.op, arrays[int(l.from)], arrays[int(l.to)], array_at{nullptr, {}}, l.order};
        if (l.other != role::none) passes[k].other = arrays[int(l.other)];
    }
    const array_run run{p, passes};
    // A progress callback may have called the library and left the text of its own failure.
    const zrm_status status = run_parts(schedule_of(p, layout, count), count, run_part, &run);
    if (status == ZRM_OK) clear_detail();
    return status;
}

}  // namespace

}  // namespace zrmorph

extern "C" zrm_status zrm_array_plan_run(const zrm_array_plan *plan, zrm_operation op, const zrm_array *src,
                                         const zrm_array *dst) {
    int64_t span[2] = {0, 0};
    if (zrm_status s = zrmorph::check_run(plan, op, src, dst, span); s != ZRM_OK || plan->empty) return s;
    return zrmorph::run_array(*plan, op, *src, *dst, zrmorph::overlaps(src->data, span[0], dst->data, span[1]));
}

extern "C" zrm_status zrm_morph_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                      const zrm_array_mask *mask, const zrm_array_options *options) {
    return zrmorph::run_once<zrm_array_plan>(
        op, src, dst, mask,
        [&](zrm_array_plan **plan, const bool need[2]) {
            return zrmorph::create_array_plan(plan, src->type, src->rank, src->extent, mask, options, need, "src ");
        },
        zrm_array_plan_run, zrm_array_plan_destroy);
}
