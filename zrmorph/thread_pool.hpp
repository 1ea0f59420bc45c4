// SPDX-License-Identifier: BSD-3-Clause
// The process's pool of worker threads, parked between calls, that threaded runs borrow.
#pragma once

namespace zrmorph {

// The cores this process may run on (its affinity mask), at least 1.
int usable_cores();

struct pool_worker;

// Up to `wanted` workers of the pool, idle ones taken for the life of the crew (and new ones
// started while the pool holds fewer than usable_cores() - 1); fewer, or none, when other calls
// hold the rest. Not copyable; one crew runs one job.
class crew {
public:
    explicit crew(int wanted);
    crew(const crew &) = delete;
    crew &operator=(const crew &) = delete;
    ~crew();  // gives the workers back to the pool

    int size() const { return count_; }
    // Gives back every worker past the first n.
    void shrink(int n);
    // Runs body(id) on worker id - 1 for ids 1..size() and body(0) on the caller; returns when
    // every one has returned.
    template <class F>
    void run(const F &body) {
        run_job(&call<F>, &body);
    }

private:
    template <class F>
    static void call(const void *body, int id) {
        (*static_cast<const F *>(body))(id);
    }
    void run_job(void (*fn)(const void *, int), const void *body);

    static constexpr int most = 1024;
    pool_worker *workers_[most];
    int count_ = 0;
};

}  // namespace zrmorph
