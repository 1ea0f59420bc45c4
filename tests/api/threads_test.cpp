// SPDX-License-Identifier: BSD-3-Clause
// Threads: every thread count gives the one-thread result bit for bit (images and arrays), one
// plan runs on many threads at once, concurrent callers share the pool and the kept work buffers,
// and a child forked after threaded calls runs threaded calls of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "array_support.hpp"

using namespace apitest;

#if defined(__SANITIZE_THREAD__)
#define ZRM_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZRM_TEST_TSAN 1
#endif
#endif

namespace {

// Expects every thread count from ZRM_THREADS_AUTO to 16 to give one thread's bytes, where
// run(threads) gives the destination's store after a call with that count.
template <class Run>
void expect_every_count_equals_one(Run run, const std::string &what) {
    const auto one = run(1);
    for (int threads = ZRM_THREADS_AUTO; threads <= 16; ++threads)
        EXPECT_TRUE(run(threads) == one) << what << ", threads " << threads;
}

template <class E>
void check_thread_counts(uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint8_t> mask = random_mask(7, 9, rng, 70);
    const zrm_mask m{mask.data(), 7, 9};
    image<E> src(61, 333);
    fill_random(src, rng);
    for (zrm_border border : {ZRM_BORDER_IGNORE, ZRM_BORDER_NEAREST, ZRM_BORDER_WRAP})
        for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE, ZRM_CLOSE, ZRM_TOPHAT}) {
            expect_every_count_equals_one(
                [&](int threads) {
                    const zrm_options o = options(border, threads);
                    image<E> many(61, 333);
                    EXPECT_EQ(zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)many.view(), &m, &o),
                              ZRM_OK);
                    return many.store;
                },
                "op " + std::to_string(op));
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

// One plan run by 16 threads at once, each on its own images: with 2 threads each, and with every
// core each (the callers then share the pool's workers, most of them running on their own thread).
TEST(ApiThreads, PlanSharedBySixteenThreads) {
    std::mt19937 rng(61);
    const std::vector<uint8_t> mask = random_mask(5, 5, rng, 60);
    const zrm_mask m{mask.data(), 5, 5};
    for (int count : {2, 0}) {
        zrm_options o = options(ZRM_BORDER_MIRROR, count);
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
            EXPECT_TRUE(same_bits(results[size_t(i)].store, expected[size_t(i)].store)) << count << " " << i;
        }
        zrm_plan_destroy(plan);
    }
}

namespace {

int stop_at_once(int64_t, int64_t, void *) { return 1; }

// A caller's rounds of one-shot calls on every core, each on images made for the round and freed
// after it (a worker still writing after a call returned shows under AddressSanitizer), some
// cancelled after the caller's first band.
void caller_rounds(uint32_t seed, const zrm_mask &m, int rounds, bool &ok) {
    std::mt19937 rng(seed);
    ok = true;
    for (int r = 0; r < rounds; ++r) {
        const int64_t w = 40 + rng() % 40, h = 200 + rng() % 200;
        image<uint8_t> src(w, h), one(w, h), many(w, h);
        fill_random(src, rng);
        const zrm_operation op = r % 3 == 0 ? ZRM_DILATE : r % 3 == 1 ? ZRM_OPEN : ZRM_BLACKHAT;
        zrm_options o = options(ZRM_BORDER_REFLECT, 1);
        ok &= zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)one.view(), &m, &o) == ZRM_OK;
        o.threads = 0;
        if (r % 4 == 3) {
            o.progress = stop_at_once;
            const zrm_status s = zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)many.view(), &m, &o);
            ok &= s == ZRM_CANCELLED || s == ZRM_OK;
            continue;
        }
        ok &= zrm_morph(op, &(const zrm_image &)src.view(), &(const zrm_image &)many.view(), &m, &o) == ZRM_OK;
        ok &= many.store == one.store;
    }
}

}  // namespace

// Callers on 8 threads at once, each with threads = 0: they share the pool's workers, and each
// result is the one-thread result.
TEST(ApiThreads, ConcurrentCallersWithEveryCore) {
    const uint8_t cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const zrm_mask m{cross, 3, 3};
    bool ok[8];
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&, i] { caller_rounds(uint32_t(90 + i), m, 12, ok[i]); });
    for (std::thread &t : callers) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << "caller " << i;
}

// Callers on 8 threads at once with masks of two sizes, whose work buffers differ in size: the
// buffers they free take each other's places among the process's kept ones while other callers
// take them (a buffer freed twice or used after it was freed shows under the sanitizers).
TEST(ApiThreads, ConcurrentCallersWithMasksOfTwoSizes) {
    std::mt19937 rng(95);
    image<uint8_t> src(1500, 96);
    fill_random(src, rng);
    const std::vector<uint8_t> small_cells(9, 1), large_cells = random_mask(31, 31, rng, 80);
    const zrm_mask masks[2] = {{small_cells.data(), 3, 3}, {large_cells.data(), 31, 31}};
    image<uint8_t> expected[2] = {image<uint8_t>(1500, 96), image<uint8_t>(1500, 96)};
    const zrm_options one = options(ZRM_BORDER_NEAREST, 1), every = options(ZRM_BORDER_NEAREST, 0);
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(zrm_morph(ZRM_CLOSE, &(const zrm_image &)src.view(), &(const zrm_image &)expected[k].view(),
                            &masks[k], &one),
                  ZRM_OK);
    bool ok[8];
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            ok[i] = true;
            for (int r = 0; r < 24; ++r) {
                const int k = (i + r) % 2;
                image<uint8_t> got(1500, 96);
                ok[i] &= zrm_morph(ZRM_CLOSE, &(const zrm_image &)src.view(), &(const zrm_image &)got.view(), &masks[k],
                                   &every) == ZRM_OK;
                ok[i] &= got.store == expected[k].store;
            }
        });
    for (std::thread &t : callers) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << "caller " << i;
}

namespace {

// In a child after fork: threaded calls with every core and with 8 threads give the parent's
// result, also from two threads at once. Returns the exit status.
int child_calls(image<uint8_t> &src, const image<uint8_t> &expected, const zrm_mask &m) {
    bool ok = true;
    for (int threads : {0, 8, 0}) {
        image<uint8_t> after(src.w, src.h);
        const zrm_options o = options(ZRM_BORDER_IGNORE, threads);
        ok &= zrm_morph(ZRM_GRADIENT, &(const zrm_image &)src.view(), &(const zrm_image &)after.view(), &m, &o) == ZRM_OK;
        ok &= after.store == expected.store;
    }
    bool other = false;
    std::thread t([&] { caller_rounds(7, m, 4, other); });
    bool own = false;
    caller_rounds(8, m, 4, own);
    t.join();
    return ok && own && other ? 0 : 1;
}

}  // namespace

// The pool's workers exist in the parent only: a child forked after threaded calls starts a pool
// of its own on its first threaded call, and the parent's pool keeps working. Forks are made while
// another thread of the parent is in threaded calls too.
TEST(ApiThreads, ForkAfterThreadedCalls) {
#ifdef ZRM_TEST_TSAN
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process with threads "
                    "(it keeps the parent's thread records: 'dup thread with used id')";
#endif
    std::mt19937 rng(81);
    image<uint8_t> src(64, 300), before(64, 300);
    fill_random(src, rng);
    const uint8_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const zrm_mask m{box, 3, 3};
    const zrm_options o = options(ZRM_BORDER_IGNORE, 0);
    ASSERT_EQ(zrm_morph(ZRM_GRADIENT, &(const zrm_image &)src.view(), &(const zrm_image &)before.view(), &m, &o), ZRM_OK);
    bool busy_ok = false;
    std::thread busy([&] { caller_rounds(5, m, 40, busy_ok); });
    for (int k = 0; k < 4; ++k) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(child_calls(src, before, m));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << k;
        image<uint8_t> after(64, 300);
        ASSERT_EQ(zrm_morph(ZRM_GRADIENT, &(const zrm_image &)src.view(), &(const zrm_image &)after.view(), &m, &o), ZRM_OK);
        EXPECT_EQ(after.store, before.store);
    }
    busy.join();
    EXPECT_TRUE(busy_ok);
}

namespace {

template <class E>
void check_array_thread_counts(uint32_t seed) {
    std::mt19937 rng(seed);
    nd_array<E> src({37, 9, 21});
    src.fill(rng);
    const nd_mask cells = random_nd_mask({3, 4, 5}, rng, 70), box{{5, 3, 2}, {}};
    for (const nd_mask *m : {&cells, &box})
        for (zrm_operation op : {ZRM_DILATE, ZRM_ERODE, ZRM_CLOSE, ZRM_TOPHAT}) {
            const zrm_array_mask cm = m->c();
            const zrm_array s = src.view();
            expect_every_count_equals_one(
                [&](int threads) {
                    zrm_array_options o = array_options(ZRM_BORDER_WRAP, threads);
                    o.border[1] = ZRM_BORDER_NEAREST;
                    nd_array<E> many({37, 9, 21});
                    const zrm_array d = many.view();
                    EXPECT_EQ(zrm_morph_array(op, &s, &d, &cm, &o), ZRM_OK) << zrm_error_detail();
                    return many.store;
                },
                std::string(m == &box ? "box" : "cells") + ", op " + std::to_string(op));
        }
}

}  // namespace

TEST(ArrayThreads, EveryCountEqualsOne) {
    check_array_thread_counts<uint8_t>(151);
    check_array_thread_counts<float>(154);
    check_array_thread_counts<int64_t>(156);
}

// One array plan run by 8 threads at once, each on its own arrays with 2 threads of its own, some
// runs cancelled after their first part.
TEST(ArrayThreads, PlanSharedByEightThreads) {
    std::mt19937 rng(161);
    const nd_mask m = random_nd_mask({3, 3, 3}, rng, 60);
    const zrm_array_mask cm = m.c();
    zrm_array_options o = array_options(ZRM_BORDER_MIRROR, 2);
    const int64_t extent[3] = {30, 12, 17};
    zrm_array_plan *plan = nullptr;
    ASSERT_EQ(zrm_array_plan_create(&plan, ZRM_INT16, 3, extent, &cm, &o), ZRM_OK) << zrm_error_detail();
    std::vector<nd_array<int16_t>> sources, results, expected;
    for (int i = 0; i < 8; ++i) {
        sources.emplace_back(std::vector<int64_t>{30, 12, 17});
        sources.back().fill(rng);
        results.emplace_back(std::vector<int64_t>{30, 12, 17});
        expected.emplace_back(std::vector<int64_t>{30, 12, 17});
        const zrm_array s = sources.back().view(), d = expected.back().view();
        ASSERT_EQ(zrm_array_plan_run(plan, i % 2 ? ZRM_GRADIENT : ZRM_ERODE, &s, &d), ZRM_OK);
    }
    std::vector<std::thread> threads;
    std::vector<zrm_status> statuses(8, ZRM_INVALID_ARGUMENT);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const zrm_array s = sources[size_t(i)].view(), d = results[size_t(i)].view();
            for (int round = 0; round < 3; ++round)
                statuses[size_t(i)] = zrm_array_plan_run(plan, i % 2 ? ZRM_GRADIENT : ZRM_ERODE, &s, &d);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(statuses[size_t(i)], ZRM_OK);
        EXPECT_TRUE(same_bits(results[size_t(i)].store, expected[size_t(i)].store)) << i;
    }
    zrm_array_plan_destroy(plan);
    // Cancelled composites on 4 threads: the threads waiting for the first pass end too.
    o.threads = 4;
    o.progress = stop_at_once;
    nd_array<int16_t> partial({30, 12, 17});
    const zrm_array s = sources[0].view(), d = partial.view();
    for (int round = 0; round < 4; ++round) {
        const zrm_status st = zrm_morph_array(ZRM_BLACKHAT, &s, &d, &cm, &o);
        EXPECT_TRUE(st == ZRM_CANCELLED || st == ZRM_OK) << st;
    }
}
