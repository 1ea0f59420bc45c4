// SPDX-License-Identifier: BSD-3-Clause
// Bands of output rows, each computed by the engine on the image with the plan's border, by the
// caller and the pool's workers taking bands in turn.
#include "bands.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "checks.hpp"
#include "thread_pool.hpp"

namespace zrmorph {

namespace {

// ZRM_THREADS_AUTO: images of fewer pixels than twice this run on the caller in one band; larger
// ones may use a thread per this many pixels, and wake one of the pool's workers for each share
// of this much work (estimated from a band the caller times) - the wake-up of a parked worker and
// of its idle core costs the call some 10 to 15 us here, and the worker its cold caches
// (bench/measurements.md, "Threads", "ZRM_THREADS_AUTO", "A pool of parked workers").
constexpr int64_t auto_pixels_per_thread = int64_t(1) << 16;
constexpr double auto_work_per_thread_us = 100;

struct worker_buffers {
    work_buffer work;  // the engine's work buffer
};


// A composite's last pass: the band's rows combined with the other image's, integers saturating
// unless the options say wrap.
void combine_rows(const zrm_plan &p, const pass &ps, int32_t r0, int32_t r1) {
    if (ps.other == nullptr) return;
    zrengine::combine_rows(p.element, ps.order, p.options.arithmetic != ZRM_WRAP, ps.dst + r0 * ps.dst_step, ps.dst_step,
                           ps.other + r0 * ps.other_step, ps.other_step, p.width, r1 - r0);
}

void run_band(const zrm_plan &p, const pass &ps, int32_t r0, int32_t r1, worker_buffers &b) {
    const engine_plan &ep = p.engines[int(ps.op)];
    zrengine::run_plan(ps.op, ep.record, ep.spec.get(), ps.src, ps.src_step, ps.dst, ps.dst_step, p.engine_roi, r0, r1,
                       p.border_value[int(ps.op)], b.work.get());
    combine_rows(p, ps, r0, r1);
}

}  // namespace


int resolve_threads(const zrm_options &o, int64_t width, int64_t height) {
    const int t = o.threads;
    int64_t n;
    if (t == 1) n = 1;
    else if (t == ZRM_THREADS_AUTO) n = std::min<int64_t>(usable_cores(), std::max<int64_t>(1, width * height / auto_pixels_per_thread));
    else if (t == 0) n = usable_cores();
    else n = t;
    return int(std::max<int64_t>(1, std::min<int64_t>(n, std::max<int64_t>(1, height))));
}

zrm_status run_passes(const zrm_plan &p, const pass *passes, int count) {
    const int64_t bands = (p.height + p.band_rows - 1) / p.band_rows;
    const int threads = int(std::min<int64_t>(p.threads, bands));
    std::vector<worker_buffers> buffers;
    try {
        buffers.resize(size_t(threads));
    } catch (const std::bad_alloc &) {
        return fail(ZRM_OUT_OF_MEMORY, "the list of %d threads' buffers", threads);
    }
    // Kept work buffers first; every one is given back after the run. The caller's is taken
    // before anything is written; a worker whose buffer cannot be had is given back unused.
    struct give_back {
        const zrm_plan &p;
        std::vector<worker_buffers> &buffers;
        ~give_back() {
            for (worker_buffers &b : buffers) p.work.give(std::move(b.work));
        }
    };
    const give_back returned{p, buffers};
    const int64_t work_bytes = std::max(p.engines[0].work_bytes, p.engines[1].work_bytes);
    buffers[0].work = p.work.take(work_bytes);
    if (!buffers[0].work) return fail(ZRM_OUT_OF_MEMORY, "%lld bytes for a work buffer", (long long)work_bytes);

    // The threads stay for every pass: a pass starts once every band of the one before it is
    // written (it reads that pass's rows across band edges).
    const int64_t total = p.height * count;
    std::atomic<int64_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> next[2] = {{0}, {0}}, finished[2] = {{0}, {0}};
    std::mutex lock;
    std::condition_variable pass_over;
    int64_t reported = 0;  // the rows last reported; the calling thread's alone
    bool alone = false;    // the caller runs without threads: the rest of a pass is one band
    auto wake_all = [&] {
        const std::lock_guard<std::mutex> hold(lock);
        pass_over.notify_all();
    };
    // Computes the next band of pass k, if any is left; false when none is.
    auto step = [&](int id, int k) {
        const int64_t band = next[k].fetch_add(1);
        if (band >= bands) return false;
        int64_t end = band + 1;
        if (alone) next[k].store(end = bands);
        const int32_t r0 = int32_t(band * p.band_rows);
        const int32_t r1 = int32_t(std::min<int64_t>(p.height, end * p.band_rows));
        run_band(p, passes[k], r0, r1, buffers[size_t(id)]);
        const int64_t rows = done.fetch_add(r1 - r0) + (r1 - r0);
        const bool last = finished[k].fetch_add(end - band) + (end - band) == bands;
        if (id == 0 && p.options.progress) {
            reported = rows;
            if (p.options.progress(rows, total, p.options.progress_user)) {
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
                pass_over.wait(hold, [&] { return stop.load() || finished[k - 1].load() == bands; });
            }
            while (!stop.load(std::memory_order_relaxed) && step(id, k)) {
            }
        }
    };
    int running = threads;
    if (p.options.threads == ZRM_THREADS_AUTO && threads > 1) {
        // The caller times a band alone and wakes a worker for each share of the estimated rest
        // that pays for its wake-up. The first band runs on cold caches and overestimates: when
        // it would not call for every thread, a second band is timed instead.
        const auto timed_band = [&] {
            const auto began = std::chrono::steady_clock::now();
            step(0, 0);
            return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
        };
        int64_t timed = 1;
        double band_us = timed_band();
        if (band_us * double(bands * count - 1) < auto_work_per_thread_us * threads && bands > 2 && !stop.load()) {
            band_us = timed_band();
            timed = 2;
        }
        const double rest_us = band_us * double(bands * count - timed);
        running = int(std::clamp(rest_us / auto_work_per_thread_us, 1.0, double(threads)));
    }
    // Idle workers of the pool, as many as there are up to the count (none when other calls hold
    // them all: the caller then takes every band).
    crew workers(running - 1);
    running = 1 + workers.size();
    for (int id = 1; id < running; ++id) {
        buffers[size_t(id)].work = p.work.take(work_bytes);
        if (!buffers[size_t(id)].work) running = id;  // fewer threads: the others take every band
    }
    workers.shrink(running - 1);
    alone = running == 1 && !p.options.progress;
    if (!stop.load()) workers.run(work);
    if (stop.load())
        return fail(ZRM_CANCELLED, "the progress callback stopped the call after %lld of %lld rows",
                    (long long)done.load(), (long long)total);
    // The caller hears of the bands other threads wrote last (or of all of them, when they took
    // every band before it took one); there is nothing left to stop.
    if (p.options.progress && reported < total) p.options.progress(total, total, p.options.progress_user);
    return ZRM_OK;
}

}  // namespace zrmorph
