// SPDX-License-Identifier: BSD-3-Clause
// The engine's binary morphology on bit-packed rows, for arrays of rank 1 to 8 whose elements are
// true (nonzero bytes) or false: planning a structure, packing and unpacking rows, and the two
// steps of one erosion or dilation. Nothing here allocates, and every function may run
// concurrently on distinct rows of its outputs.
//
// The method: an array is rows along its contiguous axis, indexed by the outer axes in C order;
// a row is packed 64 elements to a word, element x at bit x % 64 of word x / 64, and the bits past
// the row's end always hold the border value. One step reads every cell p of the structure at the
// offset d(p) = p - anchor (erosion: the AND of the source at x + d) or anchor - p (dilation: the
// OR at x + d, the structure reflected about its anchor), outside the array the border value.
// The cells with equal outer offsets are a pattern along the row: chords of adjacent offsets.
// Step one, per distinct pattern and source row, forms the row's chord image: the run of length
// L of a chord is built by doubling (a run of 2^(k+1) is two runs of 2^k, one shifted by 2^k) and
// shifted to the chord's start, so a chord costs about log2(L) shifted word operations. A pattern
// of the one cell at offset 0 is the source row itself and costs nothing. Step two combines, per
// output row, the chord-image rows at each outer offset (a row outside the array is the border
// value), then keeps the elements that a step mask leaves unchanged.
//
// Work memory of a caller: the packed source and result (a packed image is an eighth of the
// array's bytes), a packed step mask; the chord images either as one packed image per pattern that
// is not the source itself (chord_images, combine_rows over all rows), or per concurrent run as a
// ring of ring_rows() rows per such pattern (band_step); per concurrent run, scratch_words() words.
#pragma once

#include <cstdint>

#include "../types.hpp"
#include "../volume.hpp"

namespace zrengine {
namespace binary {

using word = uint64_t;

// The shape of a packed array: rows of `words` words for `width` elements, `rows` of them.
struct packed_shape {
    int32_t rank = 0;
    int64_t extent[max_rank]{};
    int64_t width = 0, words = 0, rows = 0;
};
ZRENGINE_API packed_shape shape_of(int32_t rank, const int64_t *extent);

// Byte arrays of a shape's extents: byte steps per axis, the last axis contiguous (step 1).
struct byte_view {
    uint8_t *data;
    int64_t stride[max_rank];
};

// A chord of a pattern: offsets start .. start + length - 1 along the row.
struct chord {
    int32_t start, length;
};
// A distinct pattern: chords [first, first + count) of the plan's chords. `source`: the one cell
// at offset 0, whose chord image is the source row itself.
struct pattern {
    int32_t first, count;
    bool source;
};
// The cells of the structure at one outer offset, and their pattern.
struct structure_row {
    int64_t offset[max_rank];  // along axes 0 .. rank - 2
    int64_t delta;             // the offsets as a distance in rows
    int32_t pattern;
};

// What planning counts, for the caller to give the arrays of a plan: chords holds the distinct
// patterns' chords and room for one more row's.
struct plan_counts {
    int32_t rows = 0, patterns = 0, chords = 0;
};

// One step's plan: the shape, whether it erodes (else dilates), the border value, the structure's
// rows, patterns and chords (in the caller's arrays), the longest chord.
struct step_plan {
    packed_shape shape;
    bool erode = true, border = false;
    int32_t longest = 0;
    plan_counts counts;
    structure_row *rows = nullptr;
    pattern *patterns = nullptr;
    chord *chords = nullptr;
    // The words a scratch row holds either side of the row (at least the reach of any shift).
    int64_t pad = 0;
    // The least and greatest offset of the rows along each outer axis, and as distances in rows.
    int64_t low[max_rank]{}, high[max_rank]{};
    int64_t delta_low = 0, delta_high = 0;
};

// The counts for a structure of the array's rank (cells: a byte per cell in C order, nonzero on;
// extent per axis, each at least 1, their product at most 2^31 - 1) with at least one cell on.
ZRENGINE_API plan_counts count_structure(int32_t rank, const int64_t *cell_extent, const uint8_t *cells);

// Fills plan (its rows, patterns and chords arrays of the counts count_structure gave) for the
// shape, the structure placed by anchor (any cell index per axis, inside or outside), erosion or
// dilation, and the border value.
ZRENGINE_API void prepare_step(step_plan &plan, const packed_shape &shape, const int64_t *cell_extent,
                               const uint8_t *cells, const int64_t *anchor, bool erode, bool border);

// The words of scratch one concurrent run of chord_images needs.
ZRENGINE_API int64_t scratch_words(const step_plan &plan);

// Packs rows [first, end) of the bytes (nonzero is true) into packed rows, the bits past each
// row's end set to fill.
ZRENGINE_API void pack_rows(const packed_shape &shape, const byte_view &src, int64_t first, int64_t end, word *packed,
                            bool fill);
// Writes rows [first, end) of packed into the bytes as 0 and 1.
ZRENGINE_API void unpack_rows(const packed_shape &shape, const word *packed, int64_t first, int64_t end,
                              const byte_view &dst);

// Step one on source rows [first, end): images[k] receives the chord image of pattern k, row j at
// row j & ring of it (ring: -1 for images of every row, or a ring's rows - 1); those with
// pattern::source are not written and may be null. scratch: scratch_words(plan) words.
ZRENGINE_API void chord_images(const step_plan &plan, const word *source, word *const *images, int64_t ring,
                               int64_t first, int64_t end, word *scratch);

// Step two on output rows [first, end): out = the combination of the chord images (images[k] as
// chord_images wrote them; the source for pattern::source ones), then, where step_mask (packed, or
// null for none) is false, out = source. Returns whether any output row differs from its source row.
ZRENGINE_API bool combine_rows(const step_plan &plan, const word *source, const word *const *images, int64_t ring,
                               const word *step_mask, word *out, int64_t first, int64_t end);

// The rows of a ring of chord images for band_step: a power of two, at least the span of the
// structure's rows and as many again (at least 64), the output rows it combines at a time.
ZRENGINE_API int64_t ring_rows(const step_plan &plan);

// Both parts on output rows [first, end), the chord images in rings (ring[k]: ring_rows(plan) rows
// for each pattern that is not the source), computed row by row as the rows before need them:
// the chord rows that a band's rows read beyond it are computed again by the band next to it.
ZRENGINE_API bool band_step(const step_plan &plan, const word *source, const word *step_mask, word *out,
                            int64_t first, int64_t end, word *const *ring, word *scratch);

}  // namespace binary
}  // namespace zrengine
