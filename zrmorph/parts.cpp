// SPDX-License-Identifier: BSD-3-Clause
// Parts of an axis, each computed by a pass's function, by the caller and the pool's workers taking
// parts in turn; the automatic thread count from a timed first part.
#include "parts.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "checks.hpp"
#include "thread_pool.hpp"

namespace zrmorph {

namespace {

// ZRM_THREADS_AUTO: runs of fewer elements than twice this run on the caller in one part; larger
// ones may use a thread per this many elements, and wake one of the pool's workers for each share
// of this much work (estimated from a part the caller times) - the wake-up of a parked worker and
// of its idle core costs the call some 10 to 15 us here, and the worker its cold caches
// (bench/measurements.md, "Threads", "ZRM_THREADS_AUTO", "A pool of parked workers").
constexpr int64_t auto_elements_per_thread = int64_t(1) << 16;
constexpr double auto_work_per_thread_us = 100;

// Parts per thread of a threaded run (bench/measurements.md, "Threads"): enough that threads
// running at unequal speeds end together, few enough that a part's fixed costs stay small.
constexpr int64_t parts_per_thread = 8;

}  // namespace

int resolve_threads(int threads, int64_t elements, int64_t units) {
    int64_t n;
    if (threads == 1) n = 1;
    else if (threads == ZRM_THREADS_AUTO)
        n = std::min<int64_t>(usable_cores(), std::max<int64_t>(1, elements / auto_elements_per_thread));
    else if (threads == 0) n = usable_cores();
    else n = threads;
    return int(std::max<int64_t>(1, std::min<int64_t>(n, std::max<int64_t>(1, units))));
}

int32_t part_length(int threads, int64_t units, int64_t least, bool progress, int64_t most) {
    // Threads take parts in turn, several each, so that a thread slowed by a busy core or by its
    // late start takes fewer and all end together. The parts are as many for every thread (up to
    // parts_per_thread each, fewer where parts of `least` would not fit), never a few left over
    // for some threads to take while the others wait: 10 parts on 8 threads take twice a part's
    // time, 8 parts of 1.25 times the length take 1.25.
    int64_t length = std::max<int64_t>(1, units);
    if (threads > 1) {
        const int64_t each = std::clamp<int64_t>(units / (int64_t(threads) * std::max<int64_t>(1, least)), 1, parts_per_thread);
        length = (units + threads * each - 1) / (threads * each);
    }
    if (progress) length = std::min(length, std::max<int64_t>(1, most));
    return int32_t(std::max<int64_t>(1, length));
}

zrm_status run_parts(const schedule &s, int count, part_fn fn, const void *context) {
    int64_t parts[2] = {0, 0}, total = 0, all_parts = 0;
    for (int k = 0; k < count; ++k) {
        parts[k] = (s.pass[k].units + s.pass[k].part_units - 1) / s.pass[k].part_units;
        total += s.pass[k].units * s.pass[k].unit_elements;
        all_parts += parts[k];
    }
    const int threads = int(std::min<int64_t>(s.threads, std::max(parts[0], parts[1])));
    std::vector<work_buffer> buffers;
    try {
        buffers.resize(size_t(threads));
    } catch (const std::bad_alloc &) {
        return fail(ZRM_OUT_OF_MEMORY, "the list of %d threads' buffers", threads);
    }
    // Kept work buffers first; every one is given back after the run. The caller's is taken
    // before anything is written; a worker whose buffer cannot be had is given back unused.
    struct give_back {
        work_pool &pool;
        std::vector<work_buffer> &buffers;
        ~give_back() {
            for (work_buffer &b : buffers) pool.give(std::move(b));
        }
    };
    const give_back returned{*s.work, buffers};
    buffers[0] = s.work->take(s.work_bytes);
    if (!buffers[0]) return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for a work buffer", (long long)s.work_bytes);

    // The threads stay for every pass: a pass starts once every part of the one before it is
    // written (it reads that pass's results across part edges).
    std::atomic<int64_t> done{0};  // elements
    std::atomic<bool> stop{false};
    std::atomic<int64_t> next[2] = {{0}, {0}}, finished[2] = {{0}, {0}};
    std::mutex lock;
    std::condition_variable pass_over;
    int64_t reported = 0;  // the elements last reported; the calling thread's alone
    bool alone = false;    // the caller runs without threads: the rest of a pass is one part
    auto wake_all = [&] {
        const std::lock_guard<std::mutex> hold(lock);
        pass_over.notify_all();
    };
    // Computes the next part of pass k, if any is left; false when none is.
    auto step = [&](int id, int k) {
        const axis_parts &a = s.pass[k];
        const int64_t part = next[k].fetch_add(1);
        if (part >= parts[k]) return false;
        int64_t end = part + 1;
        if (alone) next[k].store(end = parts[k]);
        const int32_t u0 = int32_t(part * a.part_units);
        const int32_t u1 = int32_t(std::min<int64_t>(a.units, end * a.part_units));
        fn(context, k, u0, u1, buffers[size_t(id)].get());
        const int64_t elements = (u1 - u0) * a.unit_elements;
        const int64_t sum = done.fetch_add(elements) + elements;
        const bool last = finished[k].fetch_add(end - part) + (end - part) == parts[k];
        if (id == 0 && s.progress) {
            reported = sum;
            if (s.progress(sum, total, s.progress_user)) {
                stop.store(true);
                wake_all();
            }
        }
        if (last && k + 1 < count) wake_all();
        return true;
    };
    auto work = [&](int id) {
        for (int k = 0; k < count; ++k) {
            if (k > 0) {
                std::unique_lock<std::mutex> hold(lock);
                pass_over.wait(hold, [&] { return stop.load() || finished[k - 1].load() == parts[k - 1]; });
            }
            while (!stop.load(std::memory_order_relaxed) && step(id, k)) {
            }
        }
    };
    int running = threads;
    if (s.automatic && threads > 1) {
        // The caller times a part alone and wakes a worker for each share of the estimated rest
        // that pays for its wake-up. The first part runs on cold caches and overestimates: when
        // it would not call for every thread, a second part is timed instead.
        const auto timed_part = [&] {
            const auto began = std::chrono::steady_clock::now();
            step(0, 0);
            return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
        };
        int64_t timed = 1;
        double part_us = timed_part();
        if (part_us * double(all_parts - 1) < auto_work_per_thread_us * threads && parts[0] > 2 && !stop.load()) {
            part_us = timed_part();
            timed = 2;
        }
        const double rest_us = part_us * double(all_parts - timed);
        running = int(std::clamp(rest_us / auto_work_per_thread_us, 1.0, double(threads)));
    }
    // Idle workers of the pool, as many as there are up to the count (none when other calls hold
    // them all: the caller then takes every part).
    crew workers(running - 1);
    running = 1 + workers.size();
    for (int id = 1; id < running; ++id) {
        buffers[size_t(id)] = s.work->take(s.work_bytes);
        if (!buffers[size_t(id)]) running = id;  // fewer threads: the others take every part
    }
    workers.shrink(running - 1);
    alone = running == 1 && !s.progress;
    if (!stop.load()) workers.run(work);
    if (stop.load())
        return fail(ZRM_CANCELLED, "the progress callback stopped the call after %lld of %lld %s",
                    (long long)done.load(), (long long)total, s.noun);
    // The caller hears of the parts other threads wrote last (or of all of them, when they took
    // every part before it took one); there is nothing left to stop.
    if (s.progress && reported < total) s.progress(total, total, s.progress_user);
    return ZRM_OK;
}

}  // namespace zrmorph
