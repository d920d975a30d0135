// The process's one pool of batch workers: created as calls first need them, shared by every call.
#include "interface.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#include <pthread.h>

namespace quorvel::iface {

namespace {

// One call's share of the pool: the seats still open to workers and the workers inside.
struct pool_job {
    pool_job(batch_work *w, unsigned s) : work(w), seats(s) {}
    batch_work *work;
    unsigned seats;
    unsigned inside = 0;
    std::condition_variable left; // the last worker inside has left
};

// Workers sleep on `wake` while no job has an open seat.  The pool is never destroyed: workers
// are detached and a process that exits with them asleep leaves nothing to tear down.
struct pool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<pool_job *> jobs; // jobs with open seats, oldest first
    unsigned workers = 0, idle = 0;
    unsigned most = 0; // workers the pool grows to
    pool *older = nullptr; // in a child made by fork: the parent's pool, kept reachable

    void serve() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            ++idle;
            wake.wait(held, [this] { return !jobs.empty(); });
            --idle;
            pool_job *job = jobs.front();
            if (--job->seats == 0) jobs.pop_front();
            ++job->inside;
            held.unlock();
            job->work->run();
            held.lock();
            if (--job->inside == 0) job->left.notify_all();
        }
    }
};

// a worker's thread: the pool is its only state, so that a child made by fork, which has none of
// the parent's threads, holds nothing of theirs beyond the pool it keeps
void *serve_pool(void *p) {
    static_cast<pool *>(p)->serve();
    return nullptr;
}

std::atomic<pool *> current{nullptr};
pool *forgotten = nullptr; // the pools of the parents, latest first

// A child made by fork has none of the parent's workers: it starts a pool of its own.  The
// parent's record, whose lock another thread may have held, is left as it was, on a list that
// keeps it reachable (the child runs on one thread here).
void forget_in_child() {
    pool *p = current.load(std::memory_order_relaxed);
    if (p == nullptr) return;
    p->older = forgotten;
    forgotten = p;
    current.store(nullptr, std::memory_order_relaxed);
}

pool *the_pool() {
    pool *p = current.load(std::memory_order_acquire);
    if (p != nullptr) return p;
    static const bool registered = pthread_atfork(nullptr, nullptr, forget_in_child) == 0;
    (void)registered;
    pool *fresh = nullptr;
    try {
        fresh = new pool;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    fresh->most = processors() > 1 ? processors() - 1 : 0;
    if (current.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return p;
}

} // namespace

unsigned processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

// The job is offered to `helpers` workers (as many idle ones woken, new ones started where too
// few are idle), run on the caller's thread meanwhile, then closed to latecomers; the caller
// waits for those inside.  Waking every idle worker for a batch of few seats would have the
// rest take the lock only to find the seats gone, on processors the batch's own threads need.
void run_on_pool(batch_work &work, unsigned helpers) {
    pool *p = helpers > 0 ? the_pool() : nullptr;
    if (p == nullptr) {
        work.run();
        return;
    }
    pool_job job(&work, helpers);
    unsigned waking = 0; // idle workers to wake: one per seat, the others left asleep
    {
        std::lock_guard<std::mutex> held(p->lock);
        waking = std::min(helpers, p->idle);
        unsigned wanted = helpers - waking;
        while (wanted > 0 && p->workers < p->most) {
            pthread_t worker;
            if (pthread_create(&worker, nullptr, serve_pool, p) != 0) break;
            pthread_detach(worker);
            ++p->workers;
            --wanted;
        }
        try {
            p->jobs.push_back(&job);
        } catch (const std::bad_alloc &) {
            job.seats = 0; // offered to no one: the caller's thread alone
        }
    }
    for (unsigned k = 0; k < waking; ++k) p->wake.notify_one();
    work.run();
    std::unique_lock<std::mutex> held(p->lock);
    if (job.seats > 0) p->jobs.erase(std::find(p->jobs.begin(), p->jobs.end(), &job));
    job.left.wait(held, [&job] { return job.inside == 0; });
}

} // namespace quorvel::iface
