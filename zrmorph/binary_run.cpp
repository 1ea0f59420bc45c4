// SPDX-License-Identifier: BSD-3-Clause
// zrm_binary_array: binary erosion, dilation, opening and closing of uint8 arrays on the engine's
// packed rows (engine/binary/packed.hpp), with iterations and a step mask, the rows of each part
// of a step shared among the pool's threads.
//
// Work memory: the source and the result packed (an eighth of the array's bytes each), the step
// mask packed when given; the chord images of each pattern that is not the source itself, per
// thread in rings of about twice the rows the structure spans when the threads' shares are long
// enough (always on one thread), else one packed image per pattern; per thread a few padded rows.
// The buffers come from the process's kept work buffers and go back to them. src is read (and the
// step mask) before dst is written, so they may overlap.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "array_plan.hpp"
#include "binary_arguments.hpp"
#include "checks.hpp"
#include "engine/binary/packed.hpp"
#include "parts.hpp"
#include "thread_pool.hpp"
#include "work_pool.hpp"

namespace zrmorph {

namespace {

using zrengine::binary::word;
namespace bin = zrengine::binary;

// One step's plan with the arrays it points into.
struct planned_step {
    bin::step_plan plan;
    std::vector<bin::structure_row> rows;
    std::vector<bin::pattern> patterns;
    std::vector<bin::chord> chords;

    void prepare(const bin::packed_shape &shape, const int64_t *extent, const uint8_t *cells, const int64_t *anchor,
                 bool erode, bool border) {
        const bin::plan_counts c = bin::count_structure(shape.rank, extent, cells);
        rows.resize(size_t(std::max(1, c.rows)));
        patterns.resize(size_t(std::max(1, c.patterns)));
        chords.resize(size_t(std::max(1, c.chords)));
        plan.rows = rows.data();
        plan.patterns = patterns.data();
        plan.chords = chords.data();
        bin::prepare_step(plan, shape, extent, cells, anchor, erode, border);
    }
};

bin::byte_view bytes_of(const zrm_array &a) {
    bin::byte_view v{static_cast<uint8_t *>(a.data), {}};
    std::copy(a.stride, a.stride + a.rank, v.stride);
    return v;
}

// Runs body(id, first, end) over ranges of the rows of at least `least` rows, the crew's threads and
// the caller taking ranges in turn (a worker that starts late takes fewer, or none); id tells the
// running threads apart.
template <class F>
void share_rows(crew &team, int64_t rows, int64_t least, const F &body) {
    const int64_t n = team.size() + 1, length = std::max<int64_t>({1, least, rows / (4 * n)});
    std::atomic<int64_t> taken{0};
    team.run([&](int id) {
        for (int64_t first; (first = taken.fetch_add(length)) < rows;) body(id, first, std::min(rows, first + length));
    });
}

struct binary_run {
    bin::packed_shape shape;
    planned_step erode, dilate;
    // Banded: each thread's bands in one pass with its own rings of chord images (image_of[id *
    // patterns + p]); else two passes a step over shared chord images of every row.
    bool banded = false;
    int64_t ring = -1, span = 1;  // the ring's rows - 1, and the rows a step's output row reads across
    size_t patterns = 0;
    // Buffers from the process's kept work buffers (work_pool), given back at the end, so that calls
    // one after another find their pages mapped.
    work_pool pool;
    std::vector<work_buffer> images, scratch;
    work_buffer image_table, current, next, step_mask;
    word **image_of = nullptr;

    // The steps of one erosion or dilation: `iterations`, or until a step changes nothing. A step is a
    // function of its source alone, so after one that changes nothing every later one would not either.
    void repeat(crew &team, const planned_step &s, int64_t iterations) {
        std::vector<char> changed(size_t(team.size() + 1));
        const word *m = reinterpret_cast<const word *>(step_mask.get());
        const bool chords = std::any_of(s.patterns.begin(), s.patterns.begin() + s.plan.counts.patterns,
                                        [](const bin::pattern &p) { return !p.source; });
        for (int64_t i = 0; iterations < 1 || i < iterations; ++i) {
            word *from = reinterpret_cast<word *>(current.get()), *to = reinterpret_cast<word *>(next.get());
            std::fill(changed.begin(), changed.end(), char(0));
            if (banded) {
                share_rows(team, shape.rows, 4 * span, [&](int id, int64_t lo, int64_t hi) {
                    word *work = reinterpret_cast<word *>(scratch[size_t(id)].get());
                    changed[size_t(id)] |= char(bin::band_step(s.plan, from, m, to, lo, hi,
                                                               image_of + size_t(id) * patterns, work));
                });
            } else {
                if (chords)
                    share_rows(team, shape.rows, 1, [&](int id, int64_t lo, int64_t hi) {
                        bin::chord_images(s.plan, from, image_of, -1, lo, hi,
                                          reinterpret_cast<word *>(scratch[size_t(id)].get()));
                    });
                share_rows(team, shape.rows, 1, [&](int id, int64_t lo, int64_t hi) {
                    changed[size_t(id)] |= char(bin::combine_rows(s.plan, from, image_of, -1, m, to, lo, hi));
                });
            }
            std::swap(current, next);
            if (std::none_of(changed.begin(), changed.end(), [](char c) { return c != 0; })) return;
        }
    }

    void give_back() {
        for (work_buffer *b : {&image_table, &current, &next, &step_mask}) pool.give(std::move(*b));
        for (work_buffer &b : images) pool.give(std::move(b));
        for (work_buffer &b : scratch) pool.give(std::move(b));
    }

    // The chord images: rings per thread when banded, else images of every row; false when short.
    bool allocate_images(int members, int64_t image_bytes) {
        const size_t tables = banded ? size_t(members) : 1;
        const int64_t bytes = banded ? (ring + 1) * shape.words * int64_t(sizeof(word)) : image_bytes;
        // The table in a buffer of its own: a std::vector of plain pointers would be exported.
        image_table = pool.take(int64_t(std::max<size_t>(tables * patterns, 1) * sizeof(word *)));
        if (!image_table) return false;
        image_of = reinterpret_cast<word **>(image_table.get());
        std::fill(image_of, image_of + tables * patterns, nullptr);
        images.resize(tables * patterns);
        for (size_t t = 0; t < tables; ++t)
            for (size_t p = 0; p < patterns; ++p) {
                if (erode.patterns[p].source) continue;
                work_buffer &b = images[t * patterns + p];
                if (!(b = pool.take(bytes))) return false;
                image_of[t * patterns + p] = reinterpret_cast<word *>(b.get());
            }
        return true;
    }
};

zrm_status check_binary(zrm_operation op, const zrm_array *src, const zrm_array *dst, const zrm_array_mask *structure,
                        const zrm_binary_options &o, int64_t span[3]) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    if (!structure) return fail(invalid, "structure is null");
    if (op != ZRM_DILATE && op != ZRM_ERODE && op != ZRM_OPEN && op != ZRM_CLOSE)
        return fail(invalid, "op %d is not a binary operation (ZRM_DILATE, ZRM_ERODE, ZRM_OPEN or ZRM_CLOSE)", op);
    if (zrm_status s = check_binary_arrays(src, dst, &span[0], &span[1]); s != ZRM_OK) return s;
    if (o.step_mask) {
        zrm_status s =
            check_array_view(*o.step_mask, ZRM_UINT8, src->rank, src->extent, &span[2], "step_mask", "src's");
        if (s != ZRM_OK) return s;
    }
    if (zrm_status s = check_structure(*structure, src->rank, o.explicit_anchor, o.anchor); s != ZRM_OK) return s;
    if (o.threads < ZRM_THREADS_AUTO)
        return fail(invalid, "options threads %d is below ZRM_THREADS_AUTO (%d)", o.threads, ZRM_THREADS_AUTO);
    return ZRM_OK;
}

zrm_status run_binary(zrm_operation op, const zrm_array &src, const zrm_array &dst, const zrm_array_mask &structure,
                      const zrm_binary_options &o) {
    const int32_t rank = src.rank;
    int64_t anchor[ZRM_MAX_RANK];
    const std::vector<uint8_t> cells = structure_cells(structure, rank, o.explicit_anchor, o.anchor, anchor);
    if (o.iterations < 1) {
        int64_t at = 0;
        for (int32_t k = 0; k < rank; ++k) at = at * structure.extent[k] + anchor[k];
        if (!cells[size_t(at)])
            return fail(ZRM_INVALID_ARGUMENT, "iterations %lld (until nothing changes) needs the anchor's cell on: "
                        "steps by a structure without it may cycle for ever", (long long)o.iterations);
    }
    binary_run run;
    run.shape = bin::shape_of(rank, src.extent);
    if (run.shape.rows == 0 || run.shape.width == 0) return ZRM_OK;
    const bool border = o.border_value != 0;
    run.erode.prepare(run.shape, structure.extent, cells.data(), anchor, true, border);
    run.dilate.prepare(run.shape, structure.extent, cells.data(), anchor, false, border);
    const int64_t image_bytes = run.shape.rows * run.shape.words * int64_t(sizeof(word));
    // Threads by a step's work: the packed words times the structure's rows, which each output word
    // combines, and its chords' passes; each thread's share of a step must outweigh waking it.
    const int64_t work = image_bytes / 8 * (run.erode.plan.counts.rows + 2 * run.erode.plan.counts.chords);
    crew team(resolve_threads(o.threads, work, run.shape.rows) - 1);
    const int members = team.size() + 1;
    const int64_t scratch = std::max(bin::scratch_words(run.erode.plan), bin::scratch_words(run.dilate.plan));
    run.current = run.pool.take(image_bytes);
    run.next = run.pool.take(image_bytes);
    bool ok = run.current && run.next;
    if (o.step_mask) ok = ok && (run.step_mask = run.pool.take(image_bytes));
    run.patterns = size_t(run.erode.plan.counts.patterns);
    // Bands pay when a thread's share of the rows is many rings long (a band computes the chord rows
    // it reads beyond it again): always on one thread, and on large images by small structures.
    run.ring = bin::ring_rows(run.erode.plan) - 1;
    run.span = run.erode.plan.delta_high - run.erode.plan.delta_low + 1;
    run.banded = members == 1 || 16 * run.span * members <= run.shape.rows;
    ok = ok && run.allocate_images(members, image_bytes);
    run.scratch.resize(size_t(members));
    for (work_buffer &b : run.scratch) ok = ok && (b = run.pool.take(scratch * int64_t(sizeof(word))));
    if (!ok) return fail(ZRM_OUT_OF_MEMORY, "packed images of %lld bytes each", (long long)image_bytes);
    const bin::byte_view from = bytes_of(src), to = bytes_of(dst);
    const bin::byte_view mask = o.step_mask ? bytes_of(*o.step_mask) : from;
    share_rows(team, run.shape.rows, 1, [&](int, int64_t lo, int64_t hi) {
        bin::pack_rows(run.shape, from, lo, hi, reinterpret_cast<word *>(run.current.get()), border);
        if (o.step_mask) bin::pack_rows(run.shape, mask, lo, hi, reinterpret_cast<word *>(run.step_mask.get()), false);
    });
    // Dilation's patterns are erosion's reflected, in the same order: one image per pattern serves both.
    const bool erode_first = op == ZRM_ERODE || op == ZRM_OPEN;
    run.repeat(team, erode_first ? run.erode : run.dilate, o.iterations);
    if (op == ZRM_OPEN || op == ZRM_CLOSE) run.repeat(team, erode_first ? run.dilate : run.erode, o.iterations);
    share_rows(team, run.shape.rows, 1, [&](int, int64_t lo, int64_t hi) {
        bin::unpack_rows(run.shape, reinterpret_cast<const word *>(run.current.get()), lo, hi, to);
    });
    run.give_back();
    return ZRM_OK;
}

}  // namespace

}  // namespace zrmorph

extern "C" void zrm_binary_options_init(zrm_binary_options *o) {
    if (!o) return;
    *o = zrm_binary_options{};
    o->iterations = 1;
    o->threads = ZRM_THREADS_AUTO;
}

extern "C" zrm_status zrm_binary_array(zrm_operation op, const zrm_array *src, const zrm_array *dst,
                                       const zrm_array_mask *structure, const zrm_binary_options *options) {
    zrmorph::clear_detail();
    zrm_binary_options o;
    zrm_binary_options_init(&o);
    if (options) o = *options;
    int64_t span[3] = {0, 0, 0};
    if (zrm_status s = zrmorph::check_binary(op, src, dst, structure, o, span); s != ZRM_OK) return s;
    try {
        return zrmorph::run_binary(op, *src, *dst, *structure, o);
    } catch (const std::bad_alloc &) {
        return zrmorph::fail(ZRM_OUT_OF_MEMORY, "the structure's plan");
    }
}
