// SPDX-License-Identifier: BSD-3-Clause
// A part of an N-D run: per output plane and distinct section, the section's source planes
// combined (one by one, or by a running extreme), the section's 2-D plan run on the result, and
// the sections' results combined into the output plane.
#include "run.hpp"

#include <algorithm>
#include <cstring>

#include "../engine.hpp"
#include "streams.hpp"

namespace zrengine {

namespace {

// The virtual rows that output rows y0 .. y1 - 1 read, mapped as the plane's row mode maps
// them, as spans of rows (flags: one byte per row of work).
plane_rows rows_read(const volume_geometry &g, int32_t y0, int32_t y1, int32_t anchor, uint8_t *flags,
                     row_span *spans) {
    const int32_t height = g.plane.height;
    const border_mode mode = g.plane_border.row;
    // The window of output row y starts at y - anchor and is g.section.height rows long, so the
    // part reads from the first row's start to the last row's end. For rows 4 .. 7, anchor 1 and a
    // section of 3 rows this is 4 - 1 = 3 to 7 - 1 + 2 = 8, ends included.
    const int64_t v0 = int64_t(y0) - anchor, v1 = int64_t(y1) - 1 - anchor + g.section.height - 1;
    std::memset(flags, 0, size_t(height));
    // A mapped range longer than two plane heights is taken to reach every row, which keeps the
    // loop below to at most 2 * height + 3 steps however tall the section is.
    if (mode != border_mode::constant && v1 - v0 > 2 * int64_t(height) + 2) {
        std::memset(flags, 1, size_t(height));
    } else {
        // In constant mode the range is clipped to rows 0 .. height - 1, since rows outside the
        // plane have no source row to prepare; the other modes map each v back into the plane.
        for (int64_t v = std::max<int64_t>(v0, mode == border_mode::constant ? 0 : v0);
             v <= v1 && (mode != border_mode::constant || v < height); ++v)
            flags[map_index(mode, v, height)] = 1;
    }
    int32_t count = 0;
    for (int32_t y = 0; y < height;) {
        if (!flags[y]) {
            ++y;
            continue;
        }
        const int32_t first = y;
        while (y < height && flags[y]) ++y;
        // Spans come out ascending and separated by at least one clear row, so there are at most
        // (height + 1) / 2 of them; the caller's array must hold that many.
        spans[count++] = row_span{first, y};
    }
    return plane_rows{spans, count};
}

// `width` copies of the element at `value`, `bytes` each.
void fill_elements(unsigned char *out, int64_t width, const unsigned char *value, int32_t bytes) {
    for (int64_t x = 0; x < width; ++x) std::memcpy(out + x * bytes, value, size_t(bytes));
}

}  // namespace

// Turns outer indices, which may lie outside the array, into a byte offset. The first axis that is
// outside under a constant border settles the matter: *border becomes true and *offset is left
// partly summed, so callers must test *border before using it.
void part_run::plane_index(const int64_t *outer, const int64_t *step, int64_t *offset, bool *border) const {
    *offset = 0;
    *border = false;
    for (int32_t a = 0; a < g.outer_rank; ++a) {
        int64_t v = outer[a];
        if (v < 0 || v >= r.extent[a]) {
            if (r.border[a] == border_mode::constant) {
                *border = true;
                return;
            }
            v = map_index(r.border[a], v, r.extent[a]);
        }
        *offset += v * step[a];
    }
}

plane_ref part_run::source_plane(const int64_t *outer) const {
    int64_t offset = 0;
    bool border = false;
    plane_index(outer, src.step, &offset, &border);
    if (border) return border_row;
    return plane_ref{static_cast<const unsigned char *>(src.data) + offset, src_row_step};
}

// The source plane that offset k of run `run` reads for output plane `index` of a line.
plane_ref part_run::run_source(const outer_run &run, const int64_t *index, int64_t k) const {
    int64_t outer[max_outer_rank];
    // A run's coordinates count from the mask's corner, so the anchor is taken off to centre them
    // on the output plane. For output index 5, coordinate 0, anchor 1 and k = 2 the innermost
    // index is 6. The result may be out of range; source_plane resolves that.
    for (int32_t a = 0; a < g.outer_rank; ++a) outer[a] = index[a] + run.coord[a] - anchor[a];
    outer[g.outer_rank - 1] += k;
    return source_plane(outer);
}

// One line of a running extreme: its inputs along the innermost outer axis from the line's first
// output plane, and its output planes as the slots.
struct stream_line {
    const part_run &part;
    const outer_run &run;
    int64_t first[max_outer_rank];  // the line's first output plane
    unsigned char *dst;             // its first output plane, and the step to the next
    int64_t dst_step;
    int64_t slot_step;

    plane_ref input(int64_t v) const { return part.run_source(run, first, v); }
    unsigned char *slot(int64_t m) const { return dst + m * dst_step; }
};

// Completes a plane once its sections are done. On-cells beyond the reach of the outer axes belong
// to no run and can read nothing but the border value, so r.beyond_reach folds that value in here;
// with no section at all it is the whole result, and without it the identity is.
void part_run::finish_plane(unsigned char *out, bool any_section) const {
    if (!any_section) {
        unsigned char value[8];
        if (r.beyond_reach) std::memcpy(value, border_value, size_t(ops.element_bytes));
        else identity_of(r.element, op, value);
        for (int64_t y = out_rows.spans[0].first; y < out_rows.spans[0].end; ++y)
            fill_elements(out + y * dst_row_step, g.plane.width, value, ops.element_bytes);
        return;
    }
    if (r.beyond_reach) ops.combine(plane_ref{out, dst_row_step}, border_row, out, dst_row_step, out_rows);
}

template <class Stream>
void part_run::run_plane(const int64_t *index, unsigned char *out, int32_t m, Stream *stream) const {
    const int32_t stream_section = stream ? runs[r.stream_run].section : -1;
    bool first = true;
    // Pass k = -1 handles the stream's section and is skipped when there is no stream. With three
    // sections and the stream in section 1 the order is 1, 0, 2.
    for (int32_t k = -1; k < r.section_count; ++k) {
        // The section a running extreme keeps its suffixes for goes first, before the output plane
        // that holds them is written.
        const int32_t s = k < 0 ? stream_section : k;
        if (s < 0 || (k >= 0 && s == stream_section)) continue;
        const volume_section &sec = sections[s];
        accumulator acc{ops, read_rows, planes, plane_ref{}, 0};
        for (int32_t i = sec.first_run; i < sec.first_run + sec.run_count; ++i) {
            if (stream && i == r.stream_run) {
                stream->emit(m, acc);
                continue;
            }
            for (int32_t j = 0; j < runs[i].length; ++j) acc.add(run_source(runs[i], index, j));
        }
        plane_ref combined = acc.result();
        // When the stream adds just its suffix, as at a block's first plane, the combined input
        // can be the output plane itself. It is moved to the work buffer because the 2-D plan
        // would otherwise write over rows it still has to read.
        if (combined.data == out) {
            ops.copy(combined, planes, ops.row_bytes(), read_rows);
            combined = plane_ref{planes, ops.row_bytes()};
        }
        // The first section writes straight to the output plane; later ones go to the second work
        // plane and are folded in, so the output never needs an initial value.
        unsigned char *target = first ? out : planes + g.plane_bytes;
        const int64_t target_step = first ? dst_row_step : ops.row_bytes();
        run_plan(op, plans[s], spec + sec.spec_at, combined.data, combined.step, target, target_step, g.plane,
                 out_rows.spans[0].first, out_rows.spans[0].end, border_value, work_2d);
        if (!first) ops.combine(plane_ref{out, dst_row_step}, plane_ref{target, target_step}, out, dst_row_step, out_rows);
        first = false;
    }
    finish_plane(out, !first);
}

void part_run::run_line(const int64_t *line) const {
    const int32_t last = g.outer_rank - 1;
    int64_t index[max_outer_rank];
    // line[last] is not read, as run_outer leaves it unset; the innermost index starts from the
    // part's own lower bound.
    for (int32_t a = 0; a < last; ++a) index[a] = line[a];
    index[last] = lo[last];
    int64_t offset = 0;
    bool unused = false;
    plane_index(index, dst.step, &offset, &unused);
    unsigned char *first_out = static_cast<unsigned char *>(dst.data) + offset;
    const int64_t count = hi[last] - lo[last];
    // The running extreme keeps its suffixes in the part's output planes: only where the part
    // writes every row of them.
    if (r.stream_run >= 0 && whole_rows) {
        stream_line sl{*this, runs[r.stream_run], {}, first_out, dst.step[last], dst_row_step};
        std::memcpy(sl.first, index, sizeof index);
        // Blocks are counted from this part's first plane and suffixes are stored for its own
        // `count` slots, so parts that split this axis share no state. The loop must go through m
        // in order from 0, because each prefix extends the one before.
        running_extreme<stream_line> stream{ops, read_rows, sl, runs[r.stream_run].length, int32_t(count),
                                            planes + 2 * g.plane_bytes, plane_ref{}};
        for (int32_t m = 0; m < count; ++m, ++index[last])
            run_plane(index, first_out + m * dst.step[last], m, &stream);
        return;
    }
    for (int32_t m = 0; m < count; ++m, ++index[last])
        run_plane<running_extreme<stream_line>>(index, first_out + m * dst.step[last], m, nullptr);
}

void part_run::run_outer() const {
    const int32_t last = g.outer_rank - 1;
    int64_t line[max_outer_rank];
    for (int32_t a = 0; a < last; ++a) line[a] = lo[a];
    for (;;) {
        run_line(line);
        // Counts through the outer axes before the last like an odometer. With one outer axis, a
        // starts at -1 and the single line ends the walk.
        int32_t a = last - 1;
        for (; a >= 0; --a) {
            if (++line[a] < hi[a]) break;
            line[a] = lo[a];
        }
        if (a < 0) return;
    }
}

void identity_of(element_type element, operation op, unsigned char *value) {
    visit_element(element, [&](auto e) {
        using E = decltype(e);
        // The starting value must lose to every element: the lowest for a maximum, the highest for
        // a minimum.
        const E v = op == operation::dilate ? lowest_value<E>() : highest_value<E>();
        std::memcpy(value, &v, sizeof v);
    });
}

void run_volume_part(const run_inputs &in, int32_t first, int32_t end) {
    const volume_record &r = in.record;
    const volume_geometry &g = in.geometry;
    const int32_t rank = r.rank;
    const int64_t row_bytes = int64_t(g.plane.width) * element_bytes(r.element);
    const int64_t src_row_step = rank >= 2 ? in.src.step[rank - 2] : row_bytes;
    const int64_t dst_row_step = rank >= 2 ? in.dst.step[rank - 2] : row_bytes;
    // first .. end - 1 are indices along r.split.axis. In rank 3, axis 1 gives a band of rows in
    // every plane, while axis 0 gives whole planes.
    const bool rows_split = r.split.axis == rank - 2;
    const int32_t y0 = rows_split ? first : 0, y1 = rows_split ? end : g.plane.height;
    if (g.outer_rank == 0) {
        if (r.section_count == 0) {
            unsigned char value[8];
            identity_of(r.element, in.op, value);
            for (int64_t y = y0; y < y1; ++y)
                fill_elements(static_cast<unsigned char *>(in.dst.data) + y * dst_row_step, g.plane.width, value,
                              element_bytes(r.element));
            return;
        }
        run_plan(in.op, in.plans[0], in.spec + in.sections[0].spec_at, in.src.data, src_row_step, in.dst.data, dst_row_step,
                 g.plane, y0, y1, in.border_value, in.work);
        return;
    }
    // Initialised by position, so this list must follow the order of part_run's leading members.
    part_run part{r, g, in.op, in.spec, in.sections, in.runs, in.plans, in.src, in.dst, in.border_value, in.work};
    part.src_row_step = src_row_step;
    part.dst_row_step = dst_row_step;
    part.anchor = in.op == operation::dilate ? r.dilate_anchor : r.erode_anchor;
    part.ops = plane_ops{active_kernels().extremes[type_index(r.element)][int(in.op)], g.plane.width,
                         element_bytes(r.element)};
    for (int32_t a = 0; a < g.outer_rank; ++a) {
        part.lo[a] = a == r.split.axis ? first : 0;
        part.hi[a] = a == r.split.axis ? end : r.extent[a];
    }
    // Suffixes cover all the rows read, which can reach past a band into rows another part writes;
    // a band therefore goes without the running extreme.
    part.whole_rows = y0 == 0 && y1 == g.plane.height;
    auto *flags = in.work + g.work_rows_at;
    // The flags are rounded up to a multiple of 8 bytes to align the spans: 10 rows take 16 bytes.
    auto *spans = reinterpret_cast<row_span *>(flags + (g.plane.height + 7) / 8 * 8);
    const int32_t row_anchor = rank >= 2 ? part.anchor[rank - 2] : 0;
    part.read_rows = rows_read(g, y0, y1, row_anchor, flags, spans);
    part.out_span = row_span{y0, y1};
    // out_rows points into `part` itself, so the object must not be copied or moved after this.
    part.out_rows = plane_rows{&part.out_span, 1};
    unsigned char *border = in.work + g.work_border_at;
    fill_elements(border, g.plane.width, static_cast<const unsigned char *>(in.border_value), element_bytes(r.element));
    // A row step of 0 makes every row of the plane read the same filled row.
    part.border_row = plane_ref{border, 0};
    part.planes = in.work + g.work_planes_at;
    part.run_outer();
}

}  // namespace zrengine
