// SPDX-License-Identifier: BSD-3-Clause
// zrm_reconstruct: checks the arrays, footprint and options, and runs the engine's reconstruction
// on a work buffer of its own; nothing is written unless the reconstruction completes.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "array_plan.hpp"
#include "checks.hpp"
#include "engine/reconstruct.hpp"

namespace zrmorph {
namespace {

// The work buffer, or null. A large one is aligned to 2 MiB and advised to the kernel as huge pages:
// the reconstruction touches its pages once each, and first touches by 4 KiB cost about as much as
// the engine's work on a plateau.
uint8_t *allocate_work(int64_t bytes) {
    const size_t huge = size_t(1) << 21;
    // Below 8 MiB plain malloc serves. Both branches return memory that std::free releases, which
    // the caller's unique_ptr relies on.
    if (size_t(bytes) < 4 * huge) return static_cast<uint8_t *>(std::malloc(size_t(bytes)));
    // Rounds up to a whole number of 2 MiB pages, so 9 MiB becomes 10 MiB: aligned_alloc wants a
    // size that is a multiple of the alignment, and the advice below then covers only pages of
    // this block.
    const size_t rounded = (size_t(bytes) + huge - 1) / huge * huge;
    void *work = std::aligned_alloc(huge, rounded);
#ifdef MADV_HUGEPAGE
    if (work) madvise(work, rounded, MADV_HUGEPAGE);  // advice only: its failure changes nothing
#endif
    return static_cast<uint8_t *>(work);
}

// Null pointers are refused first, since everything after reads through them. The marker is the
// reference: its type, rank and extents are checked with the footprint and options, then mask and
// dst are held against them. The first failure sets the text and is returned.
zrm_status check_reconstruct(zrm_operation op, const zrm_array *marker, const zrm_array *mask, const zrm_array *dst,
                             const zrm_array_mask &footprint, const zrm_array_options &o) {
    constexpr zrm_status invalid = ZRM_INVALID_ARGUMENT;
    if (!marker) return fail(invalid, "marker is null");
    if (!mask) return fail(invalid, "mask is null");
    if (!dst) return fail(invalid, "dst is null");
    if (op != ZRM_DILATE && op != ZRM_ERODE)
        return fail(invalid, "operation %d is not ZRM_DILATE (%d) or ZRM_ERODE (%d)", op, ZRM_DILATE, ZRM_ERODE);
    if (zrm_status s = check_array_plan_arguments(marker->type, marker->rank, marker->extent, footprint, o, "marker ");
        s != ZRM_OK)
        return s;
    int64_t span;
    // The marker is compared with its own shape, so that its view passes through the same check as
    // the other two. The span is only an output the check asks for; nothing here reads it.
    if (zrm_status s = check_array_view(*marker, marker->type, marker->rank, marker->extent, &span, "marker", "its own");
        s != ZRM_OK)
        return s;
    if (zrm_status s = check_array_view(*mask, marker->type, marker->rank, marker->extent, &span, "mask", "marker's");
        s != ZRM_OK)
        return s;
    if (zrm_status s = check_array_view(*dst, marker->type, marker->rank, marker->extent, &span, "dst", "marker's");
        s != ZRM_OK)
        return s;
    // An explicit anchor must be a cell of the footprint: 0, 1 or 2 on an axis of three. An axis
    // of no cells is passed over, because zrm_reconstruct then replaces the footprint and ignores
    // the caller's anchor.
    if (o.explicit_anchor)
        for (int32_t k = 0; k < footprint.rank; ++k)
            if (footprint.extent[k] > 0 && (o.anchor[k] < 0 || o.anchor[k] >= footprint.extent[k]))
                return fail(invalid, "options anchor[%d] %lld is outside the footprint's %lld cells", k,
                            (long long)o.anchor[k], (long long)footprint.extent[k]);
    return ZRM_OK;
}

}  // namespace
}  // namespace zrmorph

extern "C" zrm_status zrm_reconstruct(zrm_operation op, const zrm_array *marker, const zrm_array *mask,
                                      const zrm_array *dst, const zrm_array_mask *footprint,
                                      const zrm_array_options *options) {
    using namespace zrmorph;
    clear_detail();
    zrm_array_options o;
    zrm_array_options_init(&o);
    if (options) o = *options;
    // The default footprint: every neighbour, three cells along each axis.
    zrm_array_mask box{};
    box.kind = ZRM_MASK_BOX;
    // This runs before check_reconstruct, so marker may still be null and its rank out of range;
    // hence the fallback to 0 and the loop's bound of ZRM_MAX_RANK.
    box.rank = marker ? marker->rank : 0;
    for (int32_t k = 0; k < box.rank && k < ZRM_MAX_RANK; ++k) box.extent[k] = 3;
    const zrm_array_mask &f = footprint ? *footprint : box;
    if (zrm_status s = check_reconstruct(op, marker, mask, dst, f, o); s != ZRM_OK) return s;

    zrengine::reconstruct_problem p{};
    // The cast relies on zrm_type and the engine's element_type sharing their numbers, as the cast
    // of the footprint's kind does below.
    p.element = zrengine::element_type(int32_t(marker->type));
    p.op = op == ZRM_DILATE ? zrengine::operation::dilate : zrengine::operation::erode;
    p.array.rank = p.footprint.size.rank = marker->rank;
    bool empty = false, no_cells = false;
    for (int32_t k = 0; k < marker->rank; ++k) {
        p.array.extent[k] = int32_t(marker->extent[k]);
        empty = empty || marker->extent[k] == 0;
        no_cells = no_cells || f.extent[k] == 0;
    }
    // With a zero extent there is nothing to write: the call succeeds before any work memory is
    // taken and without calling the progress callback.
    if (empty) return ZRM_OK;
    // A footprint of no cells joins nothing: it stands as the anchor cell alone.
    const uint8_t off = 0;
    p.footprint.kind = no_cells ? zrengine::mask_kind::cells : zrengine::mask_kind(f.kind);
    // The problem keeps a pointer to the cell, so it must live until the engine returns.
    p.footprint.cells = no_cells ? &off : f.cells;
    for (int32_t k = 0; k < marker->rank; ++k) {
        p.footprint.size.extent[k] = no_cells ? 1 : int32_t(f.extent[k]);
        // The default anchor is the middle cell, or the lower of the two middle ones: extent 3
        // gives 1, extent 4 also gives 1.
        p.anchor[k] = no_cells ? 0 : int32_t(o.explicit_anchor ? o.anchor[k] : (f.extent[k] - 1) / 2);
    }
    int64_t work_bytes = 0;
    // The second test matters where size_t is narrower than 64 bits: allocate_work's casts would
    // otherwise cut the size and return too small a buffer.
    if (!zrengine::reconstruct_work_bytes(p, &work_bytes) || uint64_t(work_bytes) > SIZE_MAX)
        return fail(ZRM_OUT_OF_MEMORY, "the work of a reconstruction of this array is beyond the address space");
    std::unique_ptr<uint8_t, decltype(&std::free)> work(allocate_work(work_bytes), &std::free);
    if (!work) return fail(ZRM_OUT_OF_MEMORY, "%lld bytes of work for the reconstruction", (long long)work_bytes);

    zrengine::volume_view from{marker->data, {}}, under{mask->data, {}};
    zrengine::volume_target into{dst->data, {}};
    // One step for each axis but the last, whose stride is not passed on; an array of rank 1
    // leaves all steps zero.
    for (int32_t k = 0; k + 1 < marker->rank; ++k) {
        from.step[k] = marker->stride[k];
        under.step[k] = mask->stride[k];
        into.step[k] = dst->stride[k];
    }
    // Every result but not_served returns from inside the switch; that one breaks out to the
    // failure at the end.
    switch (zrengine::reconstruct(p, from, under, into, work.get(), o.progress, o.progress_user)) {
        case zrengine::reconstruct_result::done: return ZRM_OK;
        case zrengine::reconstruct_result::cancelled:
            return fail(ZRM_CANCELLED, "the progress callback stopped the reconstruction; dst is untouched");
        case zrengine::reconstruct_result::marker_beyond_mask:
            // The required order flips with the operation, so the text is chosen by op.
            return fail(ZRM_INVALID_ARGUMENT, op == ZRM_DILATE ? "marker is above mask somewhere: reconstruction by dilation needs marker <= mask"
                                                               : "marker is below mask somewhere: reconstruction by erosion needs marker >= mask");
        case zrengine::reconstruct_result::not_served: break;
    }
    return fail(ZRM_INVALID_ARGUMENT, "the engine does not serve this reconstruction");
}
