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
#include <thread>

namespace zrmorph {

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// One run's job: every worker of the crew given it calls fn(body, id), then counts itself out.
// Once the caller's own part returns the job is closed: a worker not woken by then (a wake-up of
// an idle core can take longer than a small image's whole run) is taken off it unstarted, one
// woken after finds it closed, and the caller waits only for those that started.
struct job {
    void (*fn)(const void *, int);
    const void *body;
    pool_worker *const *workers;  // the crew's, id - 1 for id
    int count;                    // workers in the crew
    std::mutex lock;
    std::condition_variable over;
    int outstanding = 0;  // under lock: parts given and not yet counted out
    bool closed = false;  // under lock
};

}  // namespace

struct pool_worker {
    std::mutex lock;
    std::condition_variable wake;
    job *assigned = nullptr;  // under lock: the job it is to work on
    int id = 0;               // under lock: its share's id within that job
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

void count_out(job *j) {
    // Notified before the lock is released: the caller cannot return, and end the job, before
    // this worker is done with it.
    const std::lock_guard<std::mutex> hold(j->lock);
    if (--j->outstanding == 0) j->over.notify_one();
}

// Gives part id of the job to its worker, unless the job is closed.
void give_part(job *j, int id) {
    {
        const std::lock_guard<std::mutex> hold(j->lock);
        if (j->closed) return;
        ++j->outstanding;
    }
    pool_worker *w = j->workers[id - 1];
    {
        const std::lock_guard<std::mutex> hold(w->lock);
        w->assigned = j;
        w->id = id;
    }
    w->wake.notify_one();
}

// Gives parts 2 id + 1 and 2 id + 2: n workers are woken after some log2(n) wake-ups one after
// the other rather than n, each a system call and the wake-up of an idle core.
void wake_children(job *j, int id) {
    for (int child = 2 * id + 1; child <= std::min(2 * id + 2, j->count); ++child) give_part(j, child);
}

void work(pool_worker *w) {
    for (;;) {
        job *j;
        int id;
        {
            std::unique_lock<std::mutex> hold(w->lock);
            w->wake.wait(hold, [w] { return w->assigned != nullptr; });
            j = w->assigned;
            id = w->id;
            w->assigned = nullptr;
        }
        bool open;
        {
            const std::lock_guard<std::mutex> hold(j->lock);
            open = !j->closed;
        }
        if (open) {
            wake_children(j, id);
            j->fn(j->body, id);
        }
        count_out(j);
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

void *worker_main(void *w) {
    work(static_cast<pool_worker *>(w));
    return nullptr;
}

pool_worker *start_worker() {
    auto *w = new (std::nothrow) pool_worker;
    if (!w) return nullptr;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker_main, w) != 0) {
        delete w;
        return nullptr;
    }
    pthread_detach(thread);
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
    j.outstanding = 1;  // the caller's own, counted out below
    wake_children(&j, 0);
    fn(body, 0);
    {
        const std::lock_guard<std::mutex> hold(j.lock);
        j.closed = true;
    }
    for (int i = 0; i < count_; ++i) {
        pool_worker *w = workers_[i];
        bool unstarted;
        {
            const std::lock_guard<std::mutex> hold(w->lock);
            unstarted = w->assigned == &j;
            if (unstarted) w->assigned = nullptr;
        }
        if (unstarted) count_out(&j);
    }
    std::unique_lock<std::mutex> hold(j.lock);
    if (--j.outstanding == 0) return;
    j.over.wait(hold, [&j] { return j.outstanding == 0; });
}

}  // namespace zrmorph
