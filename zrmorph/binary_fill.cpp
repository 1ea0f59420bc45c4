// SPDX-License-Identifier: BSD-3-Clause
// zrm_binary_fill_holes: checks the arrays, structure and options, packs the source's rows, runs
// the engine's hole filling (engine/binary/fill.hpp) on the calling thread and unpacks the result;
// nothing is written unless the filling completes.
#include <algorithm>
#include <vector>

#include "array_plan.hpp"
#include "binary_arguments.hpp"
#include "checks.hpp"
#include "engine/binary/fill.hpp"
#include "work_pool.hpp"

namespace zrmorph {
namespace {

namespace bin = zrengine::binary;
using bin::word;

// The arrays are checked first because check_structure takes its rank from src, which may be read
// only once check_binary_arrays has accepted it. The two spans are demanded by that check and not
// used afterwards.
zrm_status check_fill(const zrm_array *src, const zrm_array *dst, const zrm_array_mask &structure,
                      const zrm_array_options &o) {
    int64_t span[2];
    if (zrm_status s = check_binary_arrays(src, dst, &span[0], &span[1]); s != ZRM_OK) return s;
    return check_structure(structure, src->rank, o.explicit_anchor, o.anchor);
}

// Strides past the array's rank stay zero from the braces, since just rank values are copied.
bin::byte_view bytes_of(const zrm_array &a) {
    bin::byte_view v{static_cast<uint8_t *>(a.data), {}};
    std::copy(a.stride, a.stride + a.rank, v.stride);
    return v;
}

// Expects arguments that check_fill has accepted. Its vectors may throw std::bad_alloc, which the
// calling function turns into a status.
zrm_status run_fill(const zrm_array &src, const zrm_array &dst, const zrm_array_mask &structure,
                    const zrm_array_options &o) {
    const int32_t rank = src.rank;
    int64_t anchor[ZRM_MAX_RANK];
    const std::vector<uint8_t> cells = structure_cells(structure, rank, o.explicit_anchor, o.anchor, anchor);
    const bin::packed_shape shape = bin::shape_of(rank, src.extent);
    if (shape.rows == 0 || shape.width == 0) return ZRM_OK;
    // Rows of at most 2^31 - 1 elements each: the words stay far below 2^63 unless the rows are beyond memory.
    if (shape.rows > (int64_t(1) << 56) / shape.words)
        return fail(ZRM_OUT_OF_MEMORY, "the packed rows of this array are beyond the address space");
    const bin::plan_counts c = bin::count_structure(rank, structure.extent, cells.data());
    // At least one element each, so that data() is a real pointer even when a count is zero.
    std::vector<bin::structure_row> rows(size_t(std::max(1, c.rows)));
    std::vector<bin::pattern> patterns(size_t(std::max(1, c.patterns)));
    std::vector<bin::chord> chords(size_t(std::max(1, c.chords)));
    bin::step_plan plan;
    // The plan borrows these arrays, so the vectors must keep their size and outlive the
    // fill_holes call.
    plan.rows = rows.data();
    plan.patterns = patterns.data();
    plan.chords = chords.data();
    // The last two arguments are the erode and border flags: an erosion step with a border value
    // of 0. The pack_rows call below passes the same border.
    bin::prepare_step(plan, shape, structure.extent, cells.data(), anchor, true, false);

    // The guard above holds rows * words to 2^56, so the byte count cannot overflow: words of 8
    // bytes give at most 2^59.
    const int64_t image_bytes = shape.rows * shape.words * int64_t(sizeof(word));
    const int64_t work_bytes = bin::fill_work_words(plan) * int64_t(sizeof(word));
    work_pool pool;
    work_buffer image = pool.take(image_bytes), work = pool.take(work_bytes);
    if (!image || !work)
        return fail(ZRM_OUT_OF_MEMORY, "%lld bytes of work for the filling", (long long)(image_bytes + work_bytes));
    word *packed = reinterpret_cast<word *>(image.get());
    // src is read completely here, before unpack_rows first writes dst, so the two may share
    // memory.
    bin::pack_rows(shape, bytes_of(src), 0, shape.rows, packed, false);
    const bool done = bin::fill_holes(plan, packed, reinterpret_cast<word *>(work.get()), o.progress, o.progress_user);
    if (done) bin::unpack_rows(shape, packed, 0, shape.rows, bytes_of(dst));
    pool.give(std::move(image));
    pool.give(std::move(work));
    if (!done) return fail(ZRM_CANCELLED, "the progress callback stopped the filling; dst is untouched");
    return ZRM_OK;
}

}  // namespace
}  // namespace zrmorph

extern "C" zrm_status zrm_binary_fill_holes(const zrm_array *src, const zrm_array *dst,
                                            const zrm_array_mask *structure, const zrm_array_options *options) {
    using namespace zrmorph;
    clear_detail();
    zrm_array_options o;
    zrm_array_options_init(&o);
    if (options) o = *options;
    // The default structure: the neighbours one step along an axis.
    const int32_t rank = src ? src->rank : 0;
    uint8_t cross[6561] = {};  // 3^8 cells
    zrm_array_mask joined{cross, ZRM_MASK_CELLS, rank, {0}};
    // A null src gives rank 0 and skips this, as does a rank out of range, which would otherwise
    // run the loops past the end of cross; check_fill then judges the arguments.
    if (rank >= 1 && rank <= ZRM_MAX_RANK) {
        int64_t count = 1;
        for (int32_t k = 0; k < rank; ++k) joined.extent[k] = 3, count *= 3;
        for (int64_t i = 0; i < count; ++i) {
            int32_t steps = 0;
            // The base-3 digits of i are the cell's positions along the axes, 1 being the middle,
            // and steps counts the digits off it. With rank 2, cell 4 (1, 1) has 0 steps and cell
            // 1 (1, 0) has 1, so both are on; cell 0 (0, 0) has 2 and is off.
            for (int64_t j = i, k = 0; k < rank; ++k, j /= 3) steps += j % 3 != 1;
            cross[i] = steps <= 1;
        }
    }
    const zrm_array_mask &s = structure ? *structure : joined;
    if (zrm_status status = check_fill(src, dst, s, o); status != ZRM_OK) return status;
    try {
        return run_fill(*src, *dst, s, o);
    } catch (const std::bad_alloc &) {
        return fail(ZRM_OUT_OF_MEMORY, "the structure's plan");
    }
}
