// SPDX-License-Identifier: BSD-3-Clause
// Support for the engine tests: plans prepared through the engine's interface, random images
// of any element type, the border modes' index maps, and a table of masks of every path's shape.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/engine.hpp"
#include "engine/targets/targets.hpp"
#include "engine/test_switches.hpp"
#include "tests/support/volume_oracle.hpp"

namespace engine_test {

using zrengine::extents;
using zrengine::operation;
using zrengine::path;

struct prepared {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::plan p;
};

// A plan with the platform functions' anchors, the border mode and the NaN policy.
template <class E>
prepared prepare(extents roi, const std::vector<uint8_t> &mask, extents mask_size,
                 zrengine::border_mode mode = zrengine::border_mode::constant,
                 zrengine::nan_policy nan = zrengine::nan_policy::propagate) {
    prepared out;
    int64_t spec_bytes = 0, work_bytes = 0;
    const zrengine::anchors at = zrengine::default_anchors(mask_size);
    const zrengine::border_modes modes{mode, mode};
    EXPECT_TRUE(zrengine::plan_buffer_sizes(zrengine::element_traits<E>::id, roi, zrengine::mask_kind::cells, mask_size, at,
                                            modes, nan, &spec_bytes, &work_bytes));
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_plan(zrengine::element_traits<E>::id, roi, zrengine::mask_kind::cells, mask.data(), mask_size, at,
                           modes, nan, out.spec.data(), out.work.data());
    EXPECT_TRUE(zrengine::read_plan(out.spec.data(), zrengine::element_traits<E>::id, &out.p));
    return out;
}

template <class E>
std::vector<E> random_image(size_t count, std::mt19937 &rng) {
    std::vector<E> image(count);
    for (E &v : image) {
        const uint64_t bits = uint64_t(rng()) << 32 | rng();
        std::memcpy(&v, &bits, sizeof v);
        if constexpr (std::is_floating_point_v<E>)
            if (v != v) v = E(bits % 1000);  // NaN payloads are the engine's to choose
    }
    return image;
}

struct mask_case {
    const char *name;
    extents size;
    std::vector<uint8_t> cells;
};

inline std::vector<mask_case> masks() {
    std::vector<mask_case> all = {
        {"square 3", {3, 3}, std::vector<uint8_t>(9, 1)},
        {"square 9", {9, 9}, std::vector<uint8_t>(81, 1)},
        {"stack 6 x 20", {6, 20}, std::vector<uint8_t>(120, 1)},
        // Stacks of more than 8 rows whose row is one cell, and three single cells.
        {"column 12", {1, 12}, std::vector<uint8_t>(12, 1)},
        {"comb stack 5 x 10", {5, 10}, std::vector<uint8_t>(50, 0)},
        {"cross", {3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}},
        {"even 4 x 2", {4, 2}, {1, 1, 0, 1, 1, 0, 1, 1}},
        {"diagonal 7", {7, 7}, std::vector<uint8_t>(49, 0)},
    };
    for (int q = 0; q < 10; ++q)
        for (int p : {0, 2, 4}) all[4].cells[size_t(q) * 5 + p] = 1;
    for (int k = 0; k < 7; ++k) all[7].cells[size_t(k) * 7 + k] = 1;
    // Columns of 6, 2 and 8 rows: real elements convert each source row once on the columns path.
    mask_case tall{"tall columns 3 x 8", {3, 8}, std::vector<uint8_t>(24, 0)};
    for (int q = 0; q < 8; ++q) tall.cells[size_t(q) * 3 + 2] = 1;
    for (int q = 1; q <= 6; ++q) tall.cells[size_t(q) * 3] = 1;
    for (int q = 2; q <= 3; ++q) tall.cells[size_t(q) * 3 + 1] = 1;
    all.push_back(tall);
    mask_case disk{"disk 7", {15, 15}, std::vector<uint8_t>(225, 0)};
    for (int y = -7; y <= 7; ++y)
        for (int x = -7; x <= 7; ++x) disk.cells[size_t(y + 7) * 15 + x + 7] = x * x + y * y <= 49;
    all.push_back(disk);
    return all;
}

}  // namespace engine_test
