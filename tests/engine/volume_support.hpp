// SPDX-License-Identifier: BSD-3-Clause
// Support for the N-D engine tests: problems built from extents and masks (random, balls, boxes),
// plans prepared through the engine's interface, runs on dense arrays, and the check against the
// N-D oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/volume.hpp"
#include "engine_support.hpp"
#include "tests/support/volume_oracle.hpp"

namespace volume_test {

using zrengine::border_mode;
using zrengine::operation;

// A problem and the cells its mask points to.
struct problem_case {
    std::string name;
    zrengine::volume_problem problem{};
    std::vector<uint8_t> cells;

    problem_case(std::string label, zrengine::element_type element, std::vector<int32_t> extent,
                 std::vector<int32_t> mask_extent, std::vector<uint8_t> mask_cells, std::vector<border_mode> border = {})
        : name(std::move(label)), cells(std::move(mask_cells)) {
        const int32_t rank = int32_t(extent.size());
        problem.element = element;
        problem.array.rank = problem.mask.size.rank = rank;
        for (int32_t a = 0; a < rank; ++a) {
            problem.array.extent[a] = extent[size_t(a)];
            problem.mask.size.extent[a] = mask_extent[size_t(a)];
            problem.border[a] = border.empty() ? border_mode::constant : border[size_t(a)];
        }
        problem.mask.kind = cells.empty() ? zrengine::mask_kind::box : zrengine::mask_kind::cells;
        problem.at = zrengine::default_volume_anchors(problem.mask.size);
    }
    problem_case(const problem_case &other) : name(other.name), problem(other.problem), cells(other.cells) {}
    const zrengine::volume_problem &ready() {
        problem.mask.cells = cells.empty() ? nullptr : cells.data();
        return problem;
    }
    int32_t rank() const { return problem.array.rank; }
    int64_t elements() const {
        int64_t n = 1;
        for (int32_t a = 0; a < rank(); ++a) n *= problem.array.extent[a];
        return n;
    }
};

inline int64_t cell_count(const std::vector<int32_t> &extent) {
    int64_t n = 1;
    for (int32_t e : extent) n *= e;
    return n;
}

// Each cell on with probability percent / 100.
inline std::vector<uint8_t> random_cells(const std::vector<int32_t> &extent, int percent, std::mt19937 &rng) {
    std::vector<uint8_t> cells(size_t(cell_count(extent)));
    for (uint8_t &c : cells) c = uint8_t(int(rng() % 100) < percent);
    return cells;
}

// x0^2 + x1^2 + ... <= r^2 on a cube of 2r + 1 per axis.
inline std::vector<uint8_t> ball_cells(int32_t rank, int32_t r) {
    std::vector<int32_t> extent(size_t(rank), 2 * r + 1);
    std::vector<uint8_t> cells(size_t(cell_count(extent)));
    std::vector<int32_t> p(size_t(rank), 0);
    for (uint8_t &c : cells) {
        int64_t d = 0;
        for (int32_t v : p) d += int64_t(v - r) * (v - r);
        c = uint8_t(d <= int64_t(r) * r);
        for (int32_t a = rank - 1; a >= 0 && ++p[size_t(a)] == 2 * r + 1; --a) p[size_t(a)] = 0;
    }
    return cells;
}

struct prepared_volume {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::volume_split split{};
};

inline prepared_volume prepare_volume(problem_case &c) {
    prepared_volume out;
    int64_t spec_bytes = 0, work_bytes = 0;
    EXPECT_TRUE(zrengine::volume_buffer_sizes(c.ready(), &spec_bytes, &work_bytes)) << c.name;
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zrengine::prepare_volume_plan(c.ready(), out.spec.data(), out.work.data());
    EXPECT_TRUE(zrengine::read_volume_plan(out.spec.data(), c.problem.element, &out.split)) << c.name;
    return out;
}

// Byte steps of a dense array of the case's extents.
inline zrengine::volume_view dense_view(const problem_case &c, const void *data, int32_t element_bytes) {
    zrengine::volume_view v{data, {}};
    int64_t step = element_bytes;
    for (int32_t a = c.rank() - 1; a >= 0; --a) {
        v.step[a] = step;
        step *= c.problem.array.extent[a];
    }
    return v;
}

// The whole result on dense arrays, in parts [cuts[k], cuts[k + 1]) of the plan's split (no cuts:
// one part of all units).
template <class E>
std::vector<E> run_dense(const problem_case &c, prepared_volume &plan, operation op, const std::vector<E> &src, E border,
                         std::vector<int32_t> cuts = {}) {
    if (cuts.empty()) cuts = {0, plan.split.units};
    std::vector<E> dst(src.size());
    const zrengine::volume_view s = dense_view(c, src.data(), int32_t(sizeof(E)));
    const zrengine::volume_view d = dense_view(c, dst.data(), int32_t(sizeof(E)));
    zrengine::volume_target target{dst.data(), {}};
    std::memcpy(target.step, d.step, sizeof target.step);
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        EXPECT_TRUE(zrengine::run_volume_plan(op, c.problem.element, plan.spec.data(), s, target, cuts[k], cuts[k + 1],
                                              &border, plan.work.data()))
            << c.name;
    return dst;
}

// The oracle's view of a case, for the operation's anchors.
inline zrtest::volume_reference_case reference_of(const problem_case &c, operation op) {
    zrtest::volume_reference_case r{c.rank(), {}, {}, c.cells, {}, {}};
    for (int32_t a = 0; a < c.rank(); ++a) {
        r.extent.push_back(c.problem.array.extent[a]);
        r.mask_extent.push_back(c.problem.mask.size.extent[a]);
        r.anchor.push_back(op == operation::dilate ? c.problem.at.dilate[a] : c.problem.at.erode[a]);
        r.border.push_back(c.problem.border[a]);
    }
    return r;
}

// Both operations on random data against the oracle, in one part; the first element that differs
// is reported.
template <class E>
void expect_matches_oracle(problem_case c, std::mt19937 &rng, const std::string &context = "") {
    prepared_volume plan = prepare_volume(c);
    const std::vector<E> src = engine_test::random_image<E>(size_t(c.elements()), rng);
    const E border = engine_test::random_image<E>(1, rng)[0];
    for (const operation op : {operation::erode, operation::dilate}) {
        const std::vector<E> got = run_dense(c, plan, op, src, border);
        const std::vector<E> want = zrtest::volume_reference(op, reference_of(c, op), src, border);
        for (size_t i = 0; i < want.size(); ++i)
            if (!zrtest::same_bits_or_both_nan(got[i], want[i])) {
                ADD_FAILURE() << c.name << context << ", " << (op == operation::dilate ? "dilate" : "erode") << ", element "
                              << i << " of " << want.size() << ", target " << zrengine::active_target();
                return;
            }
    }
}

}  // namespace volume_test
