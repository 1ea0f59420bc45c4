// SPDX-License-Identifier: BSD-3-Clause
// The process's pool of worker threads: started on demand by threaded runs, parked on a condition
// variable between them, never ended (a parked worker costs no CPU, and the process's end takes
// it); after fork the child starts with an empty pool of its own.
#include "thread_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <exception>
#include <thread>

namespace zrmorph {

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// One run's job: every worker of the crew calls fn(body, id), then counts itself out.
struct job {
    void (*fn)(const void *, int);
    const void *body;
    pool_worker *const *workers;  // the crew's, id - 1 for id
    int count;                    // workers in the crew
    int remaining;                // workers still running; under lock
    std::mutex lock;
    std::condition_variable over;
};

}  // namespace

struct pool_worker {
    std::mutex lock;
    std::condition_variable wake;
    job *task = nullptr;  // under lock
    int id = 0;           // under lock: the id of its part of the task
    pool_worker *older = nullptr;  // every worker ever started, so that none is lost after fork
};

namespace {

// The pool. pool_lock guards the rest and is never held while waiting on a worker or a run, so
// that fork (whose prepare handler takes it) waits only for a few instructions.
std::mutex pool_lock;
constexpr int most = 1024;
pool_worker *idle[most];
int idle_count = 0;
int started = 0;                   // workers of this process, idle or in a crew
pool_worker *newest = nullptr;     // the list of every worker started (kept reachable)

void give_part(pool_worker *w, job *j, int id) {
    {
        const std::lock_guard<std::mutex> hold(w->lock);
        w->task = j;
        w->id = id;
    }
    w->wake.notify_one();
}

// Wakes ids 2 id + 1 and 2 id + 2 of the crew: n workers are woken after some log2(n) wake-ups
// one after the other rather than n, each a system call and the wake-up of an idle core.
void wake_children(job *j, int id) {
    for (int child = 2 * id + 1; child <= std::min(2 * id + 2, j->count); ++child)
        give_part(j->workers[child - 1], j, child);
}

void work(pool_worker *w) {
    for (;;) {
        job *j;
        int id;
        {
            std::unique_lock<std::mutex> hold(w->lock);
            w->wake.wait(hold, [w] { return w->task != nullptr; });
            j = w->task;
            id = w->id;
            w->task = nullptr;
        }
        wake_children(j, id);
        j->fn(j->body, id);
        // Counted out under the job's lock, notified before it is released: the caller cannot
        // return, and end the job, before this worker is done with it.
        const std::lock_guard<std::mutex> hold(j->lock);
        if (--j->remaining == 0) j->over.notify_one();
    }
}

// A child after fork has only the thread that forked: the workers it inherited do not run there.
// They stay listed (their memory reachable) but are never used again.
void before_fork() { pool_lock.lock(); }
void after_fork_parent() { pool_lock.unlock(); }
void after_fork_child() {
    idle_count = 0;
    started = 0;
    pool_lock.unlock();
}

void register_fork_handlers() {
    static const bool registered = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
    (void)registered;
}

pool_worker *start_worker() {
    auto *w = new (std::nothrow) pool_worker;
    if (!w) return nullptr;
    try {
        std::thread(work, w).detach();
    } catch (const std::exception &) {
        delete w;
        return nullptr;
    }
    return w;
}

}  // namespace

crew::crew(int wanted) {
    wanted = std::clamp(wanted, 0, most);
    if (wanted == 0) return;
    register_fork_handlers();
    const int cap = std::min(most, usable_cores() - 1);
    int fresh;
    {
        const std::lock_guard<std::mutex> hold(pool_lock);
        while (count_ < wanted && idle_count > 0) workers_[count_++] = idle[--idle_count];
        fresh = std::clamp(std::min(wanted - count_, cap - started), 0, most);
        started += fresh;
    }
    // New workers start outside the lock (a start takes tens of microseconds); they join the
    // pool when this crew gives them back.
    int made = 0;
    for (; made < fresh; ++made) {
        pool_worker *w = start_worker();
        if (!w) break;
        workers_[count_++] = w;
    }
    const std::lock_guard<std::mutex> hold(pool_lock);
    started -= fresh - made;
    for (int i = count_ - made; i < count_; ++i) {
        workers_[i]->older = newest;
        newest = workers_[i];
    }
}

void crew::shrink(int n) {
    n = std::clamp(n, 0, count_);
    const std::lock_guard<std::mutex> hold(pool_lock);
    for (; count_ > n; --count_) idle[idle_count++] = workers_[count_ - 1];
}

crew::~crew() { shrink(0); }

void crew::run_job(void (*fn)(const void *, int), const void *body) {
    job j;
    j.fn = fn;
    j.body = body;
    j.workers = workers_;
    j.count = count_;
    j.remaining = count_;
    wake_children(&j, 0);
    fn(body, 0);
    std::unique_lock<std::mutex> hold(j.lock);
    j.over.wait(hold, [&j] { return j.remaining == 0; });
}

}  // namespace zrmorph
