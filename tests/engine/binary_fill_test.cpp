// SPDX-License-Identifier: BSD-3-Clause
// The engine's packed hole filling against a definition oracle (the reached background grown
// pass by pass until it stays): ranks 1 to 4, row widths about word boundaries, random structures
// and anchors, the queue taking over after any sweep, long single paths, and the edge images.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/binary/fill.hpp"

namespace {

namespace bin = zrengine::binary;

int64_t product(const std::vector<int64_t> &v) {
    int64_t n = 1;
    for (int64_t e : v) n *= e;
    return n;
}

// The definition: a background element is reached when one of the positions it reads (i + p -
// anchor for the on cells p) is outside the array or reached; the filled image is the rest.
std::vector<uint8_t> oracle_fill(const std::vector<int64_t> &extent, const std::vector<uint8_t> &image,
                                 const std::vector<int64_t> &cell_extent, const std::vector<uint8_t> &cells,
                                 const std::vector<int64_t> &anchor) {
    const size_t rank = extent.size();
    const int64_t n = product(extent), m = product(cell_extent);
    std::vector<uint8_t> reached(size_t(n), 0);
    std::vector<int64_t> i(rank), p(rank);
    // Passes in raster and anti-raster order in turn, so that a winding path costs a pass per turn.
    for (bool more = true, back = false; more; back = !back) {
        more = false;
        for (int64_t f = 0; f < n; ++f) {
            const int64_t e = back ? n - 1 - f : f;
            if (image[size_t(e)] || reached[size_t(e)]) continue;
            for (size_t k = rank, rest = size_t(e); k-- > 0;) i[k] = int64_t(rest % size_t(extent[k])), rest /= size_t(extent[k]);
            bool reach = false;
            for (int64_t c = 0; c < m && !reach; ++c) {
                if (!cells[size_t(c)]) continue;
                for (size_t k = rank, rest = size_t(c); k-- > 0;)
                    p[k] = int64_t(rest % size_t(cell_extent[k])), rest /= size_t(cell_extent[k]);
                int64_t at = 0;
                bool outside = false;
                for (size_t k = 0; k < rank; ++k) {
                    const int64_t x = i[k] + p[k] - anchor[k];
                    outside = outside || x < 0 || x >= extent[k];
                    at = at * extent[k] + x;
                }
                reach = outside || reached[size_t(at)];
            }
            if (reach) reached[size_t(e)] = 1, more = true;
        }
    }
    std::vector<uint8_t> filled(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e) filled[size_t(e)] = !reached[size_t(e)];
    return filled;
}

// The engine's filling of a C-ordered byte array, through its packed rows.
std::vector<uint8_t> engine_fill(const std::vector<int64_t> &extent, const std::vector<uint8_t> &image,
                                 const std::vector<int64_t> &cell_extent, const std::vector<uint8_t> &cells,
                                 const std::vector<int64_t> &anchor, bin::fill_counts *counts = nullptr,
                                 int64_t most_sweeps = 0) {
    const int32_t rank = int32_t(extent.size());
    const bin::packed_shape shape = bin::shape_of(rank, extent.data());
    const bin::plan_counts c = bin::count_structure(rank, cell_extent.data(), cells.data());
    std::vector<bin::structure_row> rows(size_t(std::max(1, c.rows)));
    std::vector<bin::pattern> patterns(size_t(std::max(1, c.patterns)));
    std::vector<bin::chord> chords(size_t(std::max(1, c.chords)));
    bin::step_plan plan;
    plan.rows = rows.data(), plan.patterns = patterns.data(), plan.chords = chords.data();
    bin::prepare_step(plan, shape, cell_extent.data(), cells.data(), anchor.data(), true, false);
    std::vector<uint8_t> bytes = image, out(image.size(), 7);
    bin::byte_view from{bytes.data(), {}}, to{out.data(), {}};
    for (int32_t k = rank - 1, step = 1; k >= 0; step *= int32_t(extent[size_t(k)]), --k) from.stride[k] = to.stride[k] = step;
    std::vector<bin::word> packed(size_t(shape.rows * shape.words)), work(size_t(bin::fill_work_words(plan)));
    bin::pack_rows(shape, from, 0, shape.rows, packed.data(), true);  // the bits past the row's end set: ignored
    EXPECT_TRUE(bin::fill_holes(plan, packed.data(), work.data(), nullptr, nullptr, counts, most_sweeps));
    bin::unpack_rows(shape, packed.data(), 0, shape.rows, to);
    return out;
}

std::string text(const std::vector<int64_t> &v) {
    std::string s;
    for (int64_t e : v) s += std::to_string(e) + " ";
    return s;
}

TEST(BinaryFill, RandomArraysStructuresAndAnchorsMatchTheOracle) {
    const std::vector<std::vector<int64_t>> extents = {{1},     {70},      {1, 1},    {9, 63}, {7, 64},
                                                       {6, 65}, {3, 130},  {40, 1},   {1, 129}, {4, 5, 66},
                                                       {3, 1, 9}, {2, 3, 4, 20}, {37, 200}, {12, 9, 70}};
    std::mt19937 rng(7);
    for (const auto &extent : extents)
        for (int trial = 0; trial < 12; ++trial) {
            const size_t rank = extent.size();
            std::vector<int64_t> cell_extent(rank), anchor(rank);
            for (size_t k = 0; k < rank; ++k) {
                // Mostly 3 per axis; sometimes wider along the row (chords past a word's reach too).
                cell_extent[k] = trial < 4 ? 3 : 1 + int64_t(rng() % (k + 1 == rank && trial % 3 == 0 ? 70 : 4));
                anchor[k] = int64_t(rng() % uint32_t(cell_extent[k]));
            }
            std::vector<uint8_t> cells(size_t(product(cell_extent))), image(size_t(product(extent)));
            for (uint8_t &c : cells) c = trial == 0 ? 1 : rng() % 3 != 0;
            const unsigned density = 30 + 10 * unsigned(trial % 4);
            for (uint8_t &e : image) e = rng() % 100 < density;
            const std::vector<uint8_t> expected = oracle_fill(extent, image, cell_extent, cells, anchor);
            // The sweeps' own rule, and the queue taking over after one sweep and after two.
            for (int64_t sweeps : {0, 1, 2})
                EXPECT_EQ(engine_fill(extent, image, cell_extent, cells, anchor, nullptr, sweeps), expected)
                    << "extent " << text(extent) << "cells " << text(cell_extent) << "anchor " << text(anchor)
                    << "sweeps " << sweeps;
        }
}

// A wall with a one-wide corridor from the border that winds through the whole image: runs across
// the rows joined alternately at the top and the bottom (each sweep would reach one run: the queue
// takes over), and the image's transpose (runs along the rows: one sweep reaches all). All of the
// corridor is reached, so nothing is filled.
TEST(BinaryFill, LongSinglePathsReachThroughTheQueue) {
    const int64_t h = 24, w = 401;
    std::vector<uint8_t> across(size_t(h * w), 1), along(size_t(w * h), 1);
    for (int64_t x = 1; x + 1 < w; x += 2) {
        for (int64_t y = 1; y + 1 < h; ++y) across[size_t(y * w + x)] = 0;
        if (x + 2 < w - 1) across[size_t(((x / 2) % 2 ? 1 : h - 2) * w + x + 1)] = 0;
    }
    across[1] = 0;  // the way in, on the top border
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) along[size_t(x * h + y)] = across[size_t(y * w + x)];
    const std::vector<uint8_t> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    for (const auto &[extent, image] :
         {std::pair{std::vector<int64_t>{h, w}, across}, std::pair{std::vector<int64_t>{w, h}, along}}) {
        bin::fill_counts counts;
        const std::vector<uint8_t> ours = engine_fill(extent, image, {3, 3}, cross, {1, 1}, &counts);
        EXPECT_EQ(ours, image);
        EXPECT_EQ(ours, oracle_fill(extent, image, {3, 3}, cross, {1, 1}));
        if (extent[0] == h) {
            EXPECT_GT(counts.words, 1000) << "the path is left to the queue";
        }
    }
}

TEST(BinaryFill, EdgeImages) {
    const std::vector<uint8_t> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0}, none(9, 0);
    struct edge_case {
        std::vector<int64_t> extent;
        uint8_t value;
    };
    for (const edge_case &e : {edge_case{{1, 1}, 0}, edge_case{{1, 1}, 1}, edge_case{{1, 200}, 0},
                               edge_case{{200, 1}, 0}, edge_case{{33, 77}, 0}, edge_case{{33, 77}, 1}}) {
        const std::vector<uint8_t> image(size_t(product(e.extent)), e.value);
        // A background all reaches the border; foreground is kept; no cell on reaches nothing.
        EXPECT_EQ(engine_fill(e.extent, image, {3, 3}, cross, {1, 1}), image);
        EXPECT_EQ(engine_fill(e.extent, image, {3, 3}, none, {1, 1}), std::vector<uint8_t>(image.size(), 1));
    }
    // A ring in a 1-row image has no inside across rows: a lone background element between two
    // foreground ones still reads the rows outside, so nothing fills; in a 3-row image it fills.
    const std::vector<uint8_t> row = {0, 1, 0, 1, 0};
    EXPECT_EQ(engine_fill({1, 5}, row, {3, 3}, cross, {1, 1}), row);
    const std::vector<uint8_t> ring = {1, 1, 1, 1, 0, 1, 1, 1, 1}, full(9, 1);
    EXPECT_EQ(engine_fill({3, 3}, ring, {3, 3}, cross, {1, 1}), full);
    // A corridor along the middle row open only at its right end: reached leftward across words.
    std::vector<uint8_t> corridor(3 * 200, 1);
    for (size_t x = 1; x < 200; ++x) corridor[200 + x] = 0;
    for (int64_t sweeps : {0, 1}) EXPECT_EQ(engine_fill({3, 200}, corridor, {3, 3}, cross, {1, 1}, nullptr, sweeps), corridor);
}

}  // namespace
