// SPDX-License-Identifier: BSD-3-Clause
// Sixteen threads calling all eight entry points at once, on shared and on private inputs: every
// result must equal the one a serial run produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entry_points.hpp"
#include "oracle.hpp"
#include "test_data.hpp"

namespace {

using zrtest::operation;

constexpr int thread_count = 16;
constexpr int rounds = 20;

struct shape {
    int width, height, mask_w, mask_h;
    double density;
};

// Engine paths differ by mask (runs, separable, line, empty) and by image width (strips), so the cases
// cover each of them.
const shape shapes[] = {
    {1, 1, 3, 3, 1.0}, {37, 23, 3, 3, 1.0},  {130, 40, 5, 1, 1.0},  {1, 50, 1, 7, 1.0}, {64, 1, 4, 4, 0.6},
    {45, 33, 9, 9, 0.3}, {90, 17, 2, 2, 1.0}, {29, 31, 15, 3, 1.0}, {20, 20, 6, 5, 0.0}, {300, 9, 31, 2, 0.8},
};

// One call with its inputs and the bytes that a serial run wrote.
struct job {
    std::string name;
    std::function<void(void *dst)> call;
    size_t dst_bytes;
    std::vector<unsigned char> serial_result;
};

// The inputs of one call, kept alive as long as the jobs that read them.
struct inputs {
    std::vector<std::shared_ptr<void>> keep;
};

template <class T>
void add_jobs(std::vector<job> &jobs, inputs &store, zrtest::random_engine &rng) {
    for (const operation op : zrtest::both_operations) {
        for (const shape &s : shapes) {
            auto src = std::make_shared<std::vector<T>>(
                zrtest::random_image<T>(rng, size_t(s.width) * s.height, zrtest::hardening_mix()));
            auto mask = std::make_shared<std::vector<uint8_t>>(zrtest::random_mask(rng, s.mask_w, s.mask_h, s.density));
            auto image_size = std::make_shared<std::vector<double>>(std::vector<double>{double(s.width), double(s.height)});
            auto mask_size = std::make_shared<std::vector<double>>(std::vector<double>{double(s.mask_w), double(s.mask_h)});
            store.keep.insert(store.keep.end(), {src, mask, image_size, mask_size});
            const zrtest::morph_fn<T> entry = zrtest::entry_point<T>(op);
            job j;
            j.name = zrtest::entry_point_name<T>(op) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                     " mask " + std::to_string(s.mask_w) + "x" + std::to_string(s.mask_h);
            j.dst_bytes = src->size() * sizeof(T);
            j.call = [=](void *dst) {
                entry(src->data(), image_size->data(), mask->data(), mask_size->data(), static_cast<T *>(dst));
            };
            jobs.push_back(std::move(j));
        }
    }
}

std::vector<job> make_jobs(inputs &store, unsigned seed) {
    zrtest::random_engine rng(seed);
    std::vector<job> jobs;
    zrtest::for_each_element_type([&](auto element) { add_jobs<decltype(element)>(jobs, store, rng); });
    return jobs;
}

void record_serial_results(std::vector<job> &jobs) {
    for (job &j : jobs) {
        j.serial_result.assign(j.dst_bytes, 0);
        j.call(j.serial_result.data());
    }
}

// Runs every thread's job list `rounds` times, all threads released at once, each thread visiting
// its jobs in its own order; returns the descriptions of the calls whose bytes differed.
std::vector<std::string> run_concurrently(std::vector<std::vector<job>> &per_thread) {
    std::atomic<int> waiting{thread_count};
    std::mutex failures_lock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::vector<job> &jobs = per_thread[t];
            std::vector<size_t> order(jobs.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::mt19937 rng(1000 + t);
            std::vector<unsigned char> dst;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < rounds; ++round) {
                std::shuffle(order.begin(), order.end(), rng);
                for (const size_t i : order) {
                    const job &j = jobs[i];
                    dst.assign(j.dst_bytes, 0xa5);
                    j.call(dst.data());
                    if (dst != j.serial_result) {
                        std::lock_guard<std::mutex> hold(failures_lock);
                        failures.push_back("thread " + std::to_string(t) + ": " + j.name);
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    return failures;
}

// The serial run itself must be right, or agreeing with it proves little.
template <class T>
void check_against_reference(operation op, const shape &s, unsigned seed) {
    zrtest::random_engine rng(seed);
    const std::vector<T> src = zrtest::random_image<T>(rng, size_t(s.width) * s.height, zrtest::hardening_mix());
    const std::vector<uint8_t> mask = zrtest::random_mask(rng, s.mask_w, s.mask_h, s.density);
    std::vector<T> dst(src.size());
    zrtest::run_entry_point(op, src.data(), s.width, s.height, mask.data(), s.mask_w, s.mask_h, dst.data());
    const std::vector<T> expected =
        zrtest::entry_point_reference(op, src.data(), s.width, s.height, mask.data(), s.mask_w, s.mask_h);
    for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_TRUE(zrtest::same_value(dst[i], expected[i])) << zrtest::entry_point_name<T>(op) << " element " << i;
}

TEST(Concurrency, SerialRunMatchesReference) {
    unsigned seed = 7;
    for (const shape &s : shapes)
        for (const operation op : zrtest::both_operations)
            zrtest::for_each_element_type(
                [&](auto element) { check_against_reference<decltype(element)>(op, s, seed++); });
}

TEST(Concurrency, SharedInputsGiveSerialResults) {
    inputs store;
    std::vector<job> jobs = make_jobs(store, 1);
    record_serial_results(jobs);
    std::vector<std::vector<job>> per_thread(thread_count, jobs);
    const std::vector<std::string> failures = run_concurrently(per_thread);
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls differed, first: " << failures[0];
}

TEST(Concurrency, SeparateInputsGiveSerialResults) {
    std::vector<inputs> stores(thread_count);
    std::vector<std::vector<job>> per_thread;
    for (int t = 0; t < thread_count; ++t) {
        per_thread.push_back(make_jobs(stores[t], 100 + t));
        record_serial_results(per_thread.back());
    }
    const std::vector<std::string> failures = run_concurrently(per_thread);
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls differed, first: " << failures[0];
}

}  // namespace
