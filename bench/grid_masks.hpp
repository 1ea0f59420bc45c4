// SPDX-License-Identifier: BSD-3-Clause
// The masks of the standard grid, shared by the benchmark programs: squares, disks, lines, a
// checkerboard and random masks, each named as the tables in bench/results.md name it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zrmorph_bench {

struct bench_mask {
    std::string name;
    int width, height;
    std::vector<uint8_t> cells;  // cell (p, q) at p + q * width
};

inline bench_mask square(int side) {
    return {"square" + std::to_string(side), side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 1)};
}

// x^2 + y^2 <= r^2 on the (2r + 1)^2 grid.
inline bench_mask disk(int radius) {
    const int side = 2 * radius + 1;
    bench_mask m{"disk" + std::to_string(radius), side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 0)};
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            m.cells[size_t(x + radius) + size_t(y + radius) * size_t(side)] = x * x + y * y <= radius * radius;
    return m;
}

inline bench_mask diagonal_line(int length) {
    bench_mask m{"dline" + std::to_string(length), length, length, std::vector<uint8_t>(size_t(length) * size_t(length), 0)};
    for (int k = 0; k < length; ++k) m.cells[size_t(k) + size_t(k) * size_t(length)] = 1;
    return m;
}

inline bench_mask random_mask(std::string name, int side, double density, uint32_t seed) {
    bench_mask m{std::move(name), side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 0)};
    std::mt19937 rng(seed);
    std::bernoulli_distribution on(density);
    for (auto &cell : m.cells) cell = on(rng) ? 1 : 0;
    return m;
}

// Cells (p, q) with p + q even.
inline bench_mask checker(int side) {
    bench_mask m{"checker" + std::to_string(side), side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 0)};
    for (int q = 0; q < side; ++q)
        for (int p = 0; p < side; ++p) m.cells[size_t(p) + size_t(q) * size_t(side)] = (p + q) % 2 == 0;
    return m;
}

// The standard grid: squares 2 to 63, disks 1 to 31, the three lines of 31, and the small masks
// that run at the speed of memory (square 5, disk 2), a checkerboard and sparse and dense large
// random masks, where the planner's choice matters most.
inline std::vector<bench_mask> standard_grid() {
    std::vector<bench_mask> masks;
    for (int side : {2, 3, 5, 7, 15, 31, 63}) masks.push_back(square(side));
    for (int radius : {1, 2, 3, 7, 15, 31}) masks.push_back(disk(radius));
    masks.push_back({"hline31", 31, 1, std::vector<uint8_t>(31, 1)});
    masks.push_back({"vline31", 1, 31, std::vector<uint8_t>(31, 1)});
    masks.push_back(diagonal_line(31));
    masks.push_back(checker(15));
    masks.push_back(random_mask("random15", 15, 0.5, 15));
    masks.push_back(random_mask("random63_5", 63, 0.05, 63));
    masks.push_back(random_mask("random63_50", 63, 0.5, 64));
    return masks;
}

}  // namespace zrmorph_bench
