// SPDX-License-Identifier: BSD-3-Clause
// The engine's packed binary steps against an element-by-element oracle: ranks 1 to 4, row widths
// about word boundaries, chords longer than a word, anchors anywhere in the structure, both border
// values, with and without a step mask; and packing of strided bytes and back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/binary/packed.hpp"

namespace {

namespace bin = zrengine::binary;

// Both lists hold one entry per axis, slowest axis first; the last axis is the row whose pixels
// get packed into words. cells is the size of the structure's box, not a count of its on cells, so
// {{9, 64}, {3, 3}} is 9 rows of 64 pixels under a 3 x 3 box.
struct shape_case {
    std::vector<int64_t> extent, cells;
};

int64_t product(const std::vector<int64_t> &v) {
    int64_t n = 1;
    for (int64_t e : v) n *= e;
    return n;
}

// One step by definition: erosion ANDs the source at i + p - anchor over the on cells p, dilation
// ORs it at i - p + anchor; outside reads border; where the step mask is 0 the source is kept.
std::vector<uint8_t> oracle_step(const shape_case &c, const std::vector<uint8_t> &src,
                                 const std::vector<uint8_t> &cells, const std::vector<int64_t> &anchor, bool erode,
                                 bool border, const std::vector<uint8_t> *step_mask) {
    const size_t rank = c.extent.size();
    const int64_t n = product(c.extent), m = product(c.cells);
    std::vector<uint8_t> out(static_cast<size_t>(n));
    std::vector<int64_t> i(rank), p(rank);
    for (int64_t e = 0; e < n; ++e) {
        // Peels coordinates off the flat index from the last axis backwards, because the last axis
        // varies fastest. With extent {9, 64}, element 130 gives 130 % 64 = 2 and leaves 2, so i =
        // {2, 2}.
        for (size_t k = rank, rest = size_t(e); k-- > 0;)
            i[k] = int64_t(rest % size_t(c.extent[k])), rest /= size_t(c.extent[k]);
        // Starts from the value that changes nothing: true for the AND, false for the OR. A
        // structure with no on cells therefore erodes to all ones and dilates to all zeros.
        bool value = erode;
        for (int64_t q = 0; q < m; ++q) {
            if (!cells[size_t(q)]) continue;
            for (size_t k = rank, rest = size_t(q); k-- > 0;)
                p[k] = int64_t(rest % size_t(c.cells[k])), rest /= size_t(c.cells[k]);
            int64_t at = 0;
            bool inside = true;
            for (size_t k = 0; k < rank; ++k) {
                // The two operations read opposite sides of the anchor. On one axis with i = 1, p
                // = 0 and anchor 2, erosion looks at -1, which is outside, and dilation at 3.
                const int64_t j = erode ? i[k] + p[k] - anchor[k] : i[k] - p[k] + anchor[k];
                inside = inside && j >= 0 && j < c.extent[k];
                // The index is accumulated even after an axis has left the image, so it means
                // something only while inside holds; the read below tests inside first.
                at = at * c.extent[k] + j;
            }
            const bool v = inside ? src[size_t(at)] != 0 : border;
            value = erode ? value && v : value || v;
        }
        // A kept source pixel is reduced to 0 or 1, since the source bytes go up to 255 while the
        // unpacked result holds only 0 and 1.
        out[size_t(e)] = uint8_t(step_mask && !(*step_mask)[size_t(e)] ? src[size_t(e)] != 0 : value);
    }
    return out;
}

// Builds a view without gaps: for extent {4, 5, 129} the strides are 645, 129 and 1. The view
// points into the vector, so the vector must outlive it and must not be resized meanwhile.
bin::byte_view dense(std::vector<uint8_t> &bytes, const std::vector<int64_t> &extent) {
    bin::byte_view v{bytes.data(), {}};
    int64_t stride = 1;
    for (size_t k = extent.size(); k-- > 0;) v.stride[k] = stride, stride *= extent[k];
    return v;
}

// One step through the engine: pack, chord images, combine (in two halves of the rows), unpack.
std::vector<uint8_t> engine_step(const shape_case &c, std::vector<uint8_t> src, std::vector<uint8_t> cells,
                                 const std::vector<int64_t> &anchor, bool erode, bool border,
                                 std::vector<uint8_t> *step_mask, bool *changed) {
    const int32_t rank = int32_t(c.extent.size());
    const bin::packed_shape shape = bin::shape_of(rank, c.extent.data());
    // Counting comes first because the caller owns the plan's arrays and has to size them before
    // prepare_step can fill them. The one extra element keeps the vectors non-empty if a count
    // comes back zero.
    const bin::plan_counts counts = bin::count_structure(rank, c.cells.data(), cells.data());
    std::vector<bin::structure_row> rows(size_t(counts.rows) + 1);
    std::vector<bin::pattern> patterns(size_t(counts.patterns) + 1);
    std::vector<bin::chord> chords(size_t(counts.chords) + 1);
    bin::step_plan plan;
    // The plan only points at these vectors, so they have to stay alive and unresized until the
    // last call that takes the plan.
    plan.rows = rows.data(), plan.patterns = patterns.data(), plan.chords = chords.data();
    bin::prepare_step(plan, shape, c.cells.data(), cells.data(), anchor.data(), erode, border);
    // The arrays were sized from the earlier count, so the prepared plan has to report the same
    // numbers. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(plan.counts.rows, counts.rows);
    EXPECT_EQ(plan.counts.patterns, counts.patterns);
    const size_t words = size_t(shape.rows * shape.words);
    std::vector<bin::word> source(words), out(words), mask(words);
    std::vector<std::vector<bin::word>> images(size_t(counts.patterns), std::vector<bin::word>(words));
    std::vector<bin::word *> image_of;
    // The pointers are taken once images has its final size and stay valid because no image is
    // resized afterwards.
    for (auto &image : images) image_of.push_back(image.data());
    std::vector<bin::word> scratch(size_t(bin::scratch_words(plan)));
    // The last argument sets the bits past the end of a row in its last word: the border value for
    // the source, zero for the mask.
    bin::pack_rows(shape, dense(src, c.extent), 0, shape.rows, source.data(), border);
    if (step_mask) bin::pack_rows(shape, dense(*step_mask, c.extent), 0, shape.rows, mask.data(), false);
    const int64_t half = shape.rows / 2;
    const bin::word *m = step_mask ? mask.data() : nullptr;
    // The images of all rows are finished before any row is combined, since a structure several
    // rows high reads across the split. With a single row half is 0, so the first range is empty
    // and must do nothing.
    bin::chord_images(plan, source.data(), image_of.data(), -1, 0, half, scratch.data());
    bin::chord_images(plan, source.data(), image_of.data(), -1, half, shape.rows, scratch.data());
    *changed = bin::combine_rows(plan, source.data(), image_of.data(), -1, m, out.data(), 0, half);
    *changed |= bin::combine_rows(plan, source.data(), image_of.data(), -1, m, out.data(), half, shape.rows);
    // Filled with 7, which the oracle never produces, so a pixel that unpacking fails to write
    // shows up as a difference.
    std::vector<uint8_t> result(src.size(), 7);
    bin::unpack_rows(shape, out.data(), 0, shape.rows, dense(result, c.extent));
    // The same step in bands of a third of the rows with rings of chord images: the same bits.
    const size_t ring = size_t(bin::ring_rows(plan) * shape.words);
    // The rings and the scratch are reused for both band lengths without being cleared. The second
    // pass starts on images left by the first, so a band step has to build what it needs itself.
    std::vector<std::vector<bin::word>> rings(size_t(counts.patterns), std::vector<bin::word>(ring));
    std::vector<bin::word *> ring_of;
    for (auto &r : rings) ring_of.push_back(r.data());
    // Bands of all rows (the ring wrapping round on many rows), then of a third of them.
    for (const int64_t length : {shape.rows, std::max<int64_t>(1, shape.rows / 3)}) {
        // Fresh output for each band length, so rows written by the previous pass cannot hide rows
        // that this one misses.
        std::vector<bin::word> banded(words);
        bool band_changed = false;
        // The length is at least 1, so the loop advances even with fewer than three rows. Seven
        // rows give a length of 2 and the bands 0-2, 2-4, 4-6 and 6-7, the last one clipped.
        for (int64_t first = 0; first < shape.rows; first += length)
            band_changed |= bin::band_step(plan, source.data(), m, banded.data(), first,
                                           std::min(shape.rows, first + length), ring_of.data(), scratch.data());
        EXPECT_EQ(banded, out) << "in bands of " << length << " rows";
        EXPECT_EQ(band_changed, *changed) << "in bands of " << length << " rows";
    }
    return result;
}

TEST(binary, steps_equal_the_oracle) {
    // The pairs put the row's end and the chord's length on different sides of 64: {63} under {64}
    // has a structure wider than the image, {200} under {150} a chord spanning more than two
    // words.
    const std::vector<shape_case> cases = {
        {{1}, {1}},          {{70}, {5}},          {{200}, {150}},        {{63}, {64}},
        {{9, 64}, {3, 3}},   {{7, 65}, {4, 70}},   {{5, 130}, {2, 9}},    {{1, 1}, {3, 3}},
        {{4, 5, 129}, {3, 2, 4}}, {{3, 6, 33}, {2, 3, 67}}, {{2, 3, 2, 70}, {2, 2, 3, 5}},
        // Rows enough for a band's ring of chord rows to wrap round several times.
        {{300, 5}, {9, 3}}, {{40, 9, 3}, {3, 5, 2}},
    };
    std::mt19937 rng(7);
    for (const shape_case &c : cases) {
        const int64_t n = product(c.extent), m = product(c.cells);
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<uint8_t> src(static_cast<size_t>(n)), cells(static_cast<size_t>(m));
            std::vector<uint8_t> step_mask(static_cast<size_t>(n));
            const int density = 20 + 30 * (trial % 3);
            // Density cycles through 20, 50 and 80 percent. Set pixels take a value from 1 to 255,
            // so a packing that looked only at the lowest bit would fail.
            for (auto &v : src) v = uint8_t(int(rng() % 100) < density ? 1 + rng() % 255 : 0);
            // The first four trials switch on about 90 percent of the cells, which gives long
            // chords; the last four about 40 percent, which breaks the rows into short ones and
            // can leave a small structure empty.
            for (auto &v : cells) v = uint8_t(rng() % 100 < (trial < 4 ? 90u : 40u));
            for (auto &v : step_mask) v = uint8_t(rng() % 100 < 70 ? rng() % 3 + 1 : 0);
            std::vector<int64_t> anchor;
            // The remainder keeps the anchor between 0 and e - 1 on its axis, so it lies inside
            // the structure's box, though the cell there may be off.
            for (int64_t e : c.cells) anchor.push_back(int64_t(rng() % uint64_t(e)));
            for (int variant = 0; variant < 8; ++variant) {
                // The three bits of the variant select the options: variant 5 erodes with a zero
                // border under the step mask.
                const bool erode = variant & 1, border = variant & 2, masked = variant & 4;
                bool changed = false;
                std::vector<uint8_t> *where = masked ? &step_mask : nullptr;
                const auto ours = engine_step(c, src, cells, anchor, erode, border, where, &changed);
                const auto expected = oracle_step(c, src, cells, anchor, erode, border, masked ? &step_mask : nullptr);
                // Found only for the failure message; it equals the size when nothing differs.
                size_t first = 0;
                while (first < ours.size() && ours[first] == expected[first]) ++first;
                ASSERT_EQ(ours, expected) << "first difference at " << first << ", extent[last] " << c.extent.back()
                                          << " cells[last] " << c.cells.back()
                                          << " trial " << trial << " erode " << erode << " border " << border
                                          << " masked " << masked;
                // Compares set against unset rather than bytes, because a source byte of 200 that
                // stays set has not changed. Pixels kept by the step mask never count as changes,
                // so the flag must be exact, not just cautious.
                bool differs = false;
                for (int64_t e = 0; e < n; ++e) differs |= (src[size_t(e)] != 0) != (expected[size_t(e)] != 0);
                EXPECT_EQ(changed, differs) << "the changed flag, trial " << trial;
            }
        }
    }
}

TEST(binary, packing_reads_strided_bytes_and_writes_zero_and_one) {
    // A 3 x 100 view into rows of 160 bytes: only the view's bytes are read and written.
    const std::vector<int64_t> extent = {3, 100};
    // A row of 100 pixels fills one 64-bit word and 36 bits of the second, which leaves 28 bits
    // for the fill to occupy.
    const bin::packed_shape shape = bin::shape_of(2, extent.data());
    ASSERT_EQ(shape.words, 2);
    // The 9 in back marks bytes that were never written, since unpacking writes only 0 and 1.
    std::vector<uint8_t> bytes(3 * 160), back(3 * 160, 9);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 37) % 5 == 0 ? 0 : i % 256);
    const bin::byte_view from{bytes.data(), {160, 1}}, to{back.data(), {160, 1}};
    // The second round expects the same bytes as the first although the spare bits are now set, so
    // unpacking must not let the fill reach the output.
    for (bool fill : {false, true}) {
        std::vector<bin::word> packed(size_t(shape.rows * shape.words));
        bin::pack_rows(shape, from, 0, 3, packed.data(), fill);
        for (int64_t r = 0; r < 3; ++r)
            EXPECT_EQ(packed[size_t(r * 2 + 1)] >> 36, fill ? (~bin::word(0) >> 36) : 0) << "the bits past the row";
        bin::unpack_rows(shape, packed.data(), 0, 3, to);
        // Bytes 100 to 159 of a row lie in the gap between the view's rows: byte 105 must still be
        // 9, while byte 165 belongs to the second row and must be 0 or 1.
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(back[i], i % 160 < 100 ? uint8_t(bytes[i] != 0) : 9) << "byte " << i;
    }
}

}  // namespace
