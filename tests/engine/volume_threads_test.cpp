// SPDX-License-Identifier: BSD-3-Clause
// Parts of one N-D call computed at once on threads, each with its own work buffer, over one spec,
// source and result: the bytes of one part. Also run under ThreadSanitizer (label concurrency).
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "volume_support.hpp"

namespace {

using namespace volume_test;

// Computes one dilation twice, for a u8 case and an f32 case, and compares the two results.
// run_dense gives the reference; then four threads split the units of plan.split among them and
// write into one dst through run_volume_plan. The plan's spec, the source view, the target view
// and the border are shared, while each thread has its own copy of the work buffer. dst is
// compared only after every thread has joined.
TEST(VolumeThreads, PartsAtOnceGiveTheBytesOfOnePart) {
    std::mt19937 rng(31);
    for (problem_case c : {problem_case("ball 2", zrengine::element_type::u8, {16, 9, 21}, {5, 5, 5}, ball_cells(3, 2)),
                           problem_case("box 5 in rows", zrengine::element_type::f32, {6, 24, 13}, {5, 3, 3}, {},
                                        {border_mode::reflect, border_mode::nearest, border_mode::wrap})}) {
        prepared_volume plan = prepare_volume(c);
        const std::vector<float> src = engine_test::random_image<float>(size_t(c.elements()), rng);
        const std::vector<uint8_t> bytes = engine_test::random_image<uint8_t>(size_t(c.elements()), rng);
        zrengine::visit_element(c.problem.element, [&](auto e) {
            using E = decltype(e);
            std::vector<E> values(src.size());
            for (size_t i = 0; i < values.size(); ++i) values[i] = sizeof(E) == 1 ? E(bytes[i]) : E(src[i]);
            const E border = E(3);
            const std::vector<E> whole = run_dense(c, plan, operation::dilate, values, border);
            std::vector<E> dst(values.size());
            const zrengine::volume_view s = dense_view(c, values.data(), int32_t(sizeof(E)));
            zrengine::volume_target d{dst.data(), {}};
            // The target starts with zeroed steps; dst has the shape and element size of values,
            // so dense_view yields the steps it needs.
            std::memcpy(d.step, dense_view(c, dst.data(), int32_t(sizeof(E))).step, sizeof d.step);
            constexpr int threads = 4;
            std::vector<std::vector<uint8_t>> work(threads, plan.work);
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&, t] {
                    // Thread t takes units t, t + 4, t + 8 and so on, so each unit runs exactly
                    // once: of 10 units, thread 1 runs 1, 5 and 9.
                    for (int32_t unit = t; unit < plan.split.units; unit += threads)
                        zrengine::run_volume_plan(operation::dilate, c.problem.element, plan.spec.data(), s, d, unit, unit + 1,
                                                  &border, work[size_t(t)].data());
                });
            for (std::thread &t : pool) t.join();
            EXPECT_EQ(dst, whole) << c.name;
        });
    }
}

}  // namespace
