// SPDX-License-Identifier: BSD-3-Clause
// Threads: every thread count gives the one-thread result bit for bit, and one plan runs on 16
// threads at once, each on its own images.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "api_support.hpp"

using namespace apitest;

namespace {

template <class E>
void check_thread_counts(uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint8_t> mask = random_mask(7, 9, rng, 70);
    const zrm_mask m{mask.data(), 7, 9};
    image<E> src(61, 333);
    fill_random(src, rng);
    for (zrm_border border : {ZRM_BORDER_IGNORE, ZRM_BORDER_NEAREST, ZRM_BORDER_WRAP})
        for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE, ZRM_CLOSE, ZRM_TOPHAT}) {
            zrm_options o = options(border, 1);
            image<E> one(61, 333);
            ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)one.view(), &m, &o), ZRM_OK);
            for (int threads = ZRM_THREADS_AUTO; threads <= 16; ++threads) {
                o.threads = threads;
                image<E> many(61, 333);
                ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)many.view(), &m, &o),
                          ZRM_OK);
                EXPECT_TRUE(same_bits(many.store, one.store)) << "threads " << threads << " op " << op;
            }
        }
}

}  // namespace

TEST(ApiThreads, EveryCountEqualsOne) {
    check_thread_counts<uint8_t>(51);
    check_thread_counts<int16_t>(52);
    check_thread_counts<uint16_t>(53);
    check_thread_counts<float>(54);
}

// ZRM_THREADS_AUTO on an image large enough for it to start threads after timing the first band:
// the same bits as one thread, for a single operation and a composite.
TEST(ApiThreads, AutomaticCountEqualsOne) {
    std::mt19937 rng(71);
    const std::vector<uint8_t> mask = random_mask(15, 15, rng, 60);
    const zrm_mask m{mask.data(), 15, 15};
    image<uint16_t> src(700, 900);
    fill_random(src, rng);
    for (zrm_operation op : {ZRM_DILATE, ZRM_GRADIENT}) {
        zrm_options o = options(ZRM_BORDER_REFLECT, 1);
        image<uint16_t> one(700, 900), automatic(700, 900);
        ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)one.view(), &m, &o), ZRM_OK);
        o.threads = ZRM_THREADS_AUTO;
        ASSERT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)automatic.view(), &m, &o), ZRM_OK);
        EXPECT_TRUE(same_bits(automatic.store, one.store)) << "op " << op;
    }
}

TEST(ApiThreads, PlanSharedBySixteenThreads) {
    std::mt19937 rng(61);
    const std::vector<uint8_t> mask = random_mask(5, 5, rng, 60);
    const zrm_mask m{mask.data(), 5, 5};
    zrm_options o = options(ZRM_BORDER_MIRROR, 2);
    zrm_plan *plan = nullptr;
    ASSERT_EQ(zrm_plan_create(&plan, ZRM_FLOAT32, 45, 300, &m, &o), ZRM_OK);
    std::vector<image<float>> sources, results, expected;
    for (int i = 0; i < 16; ++i) {
        sources.emplace_back(45, 300);
        fill_random(sources.back(), rng);
        results.emplace_back(45, 300);
        expected.emplace_back(45, 300);
        const zrm_operation op = i % 2 ? ZRM_GRADIENT : ZRM_ERODE;
        ASSERT_EQ(zrm_plan_run(plan, op, &(const zrm_image &)sources[i].view(), &(const zrm_image &)expected[i].view()),
                  ZRM_OK);
    }
    std::vector<std::thread> threads;
    std::vector<zrm_status> statuses(16, ZRM_INVALID_ARGUMENT);
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            const zrm_image s = sources[size_t(i)].view(), d = results[size_t(i)].view();
            statuses[size_t(i)] = zrm_plan_run(plan, i % 2 ? ZRM_GRADIENT : ZRM_ERODE, &s, &d);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(statuses[size_t(i)], ZRM_OK);
        EXPECT_TRUE(same_bits(results[size_t(i)].store, expected[size_t(i)].store)) << i;
    }
    zrm_plan_destroy(plan);
}

// No thread outlives a call: a child forked after a threaded call runs threaded calls itself.
TEST(ApiThreads, ForkAfterAThreadedCall) {
    std::mt19937 rng(81);
    image<uint8_t> src(64, 300), before(64, 300);
    fill_random(src, rng);
    const uint8_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const zrm_mask m{box, 3, 3};
    const zrm_options o = options(ZRM_BORDER_IGNORE, 8);
    ASSERT_EQ(zrm_morph(ZRM_GRADIENT, &(const zrm_image &)src.view(), &(const zrm_image &)before.view(), &m, &o), ZRM_OK);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        image<uint8_t> after(64, 300);
        const zrm_status s = zrm_morph(ZRM_GRADIENT, &(const zrm_image &)src.view(), &(const zrm_image &)after.view(), &m, &o);
        _exit(s == ZRM_OK && after.store == before.store ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
