// Runs a per-slice function over the slices of a batch on worker threads, with the GIL released
// and the caller interruptible.
//
// The engine's calls cannot be cancelled, so the caller never runs one itself when the work is
// long: workers own the job (its inputs are copies, its outputs its own buffers) through a shared
// pointer, and the caller waits in short slices, checking for signals between them.  On Ctrl-C
// the caller raises at once; no further slice starts, the slices under way finish on their own
// and the last worker to leave frees the job.  So a KeyboardInterrupt arrives within one poll
// period, and the call's memory is released as soon as the engine calls in flight return.
//
// A job type provides
//     struct scratch;                             per-worker storage, default-constructible
//     bool load(std::size_t slice, scratch &);    copies the slice's inputs from the caller's
//                                                 arrays; false when they are unfit (a failure)
//     bool run(std::size_t slice, scratch &);     true when the slice failed
//     std::size_t result_bytes() const;           bytes of results one slice writes
// and must not touch Python objects: both are called without the GIL.  The caller's arrays are
// read only inside load(), and run_slices does not return (not even on Ctrl-C) while a load is
// under way, so they need to live only as long as the call.
#ifndef QUORVEL_PY_SLICES_HPP
#define QUORVEL_PY_SLICES_HPP

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "buffers.hpp"

namespace quorvel_py {

// What a failing slice does to the rest of the batch (the errors= keyword).
enum class on_failure {
    raise, // the slices after the first failing one need not run: the call will raise
    nan,   // every slice runs; the failing ones are marked and the call returns
};

struct batch_plan {
    std::size_t slices;
    unsigned threads;     // workers at most (>= 1)
    on_failure policy;
    bool run_inline;      // short work: run on the caller's thread, without a worker
};

// Below this many multiplications a whole batch is over in about a millisecond: it runs on the
// caller's thread, where a worker's start would cost a noticeable share and an interrupt could
// not come much sooner anyway.
constexpr double inline_work_limit = 1 << 21;

// short work runs inline, unless a batch is to be shared among threads
inline batch_plan plan_batch(std::size_t slices, unsigned threads, on_failure policy, double work) {
    return batch_plan{slices, threads, policy,
                      work < inline_work_limit && (threads == 1 || slices == 1)};
}

// Between two looks for a pending signal: well under the 0.1 s a Ctrl-C may take to arrive.
constexpr std::chrono::milliseconds signal_poll{10};

// A batch's results are fresh memory, and the kernel zeroes each 2 MiB page on its first write,
// in the thread that writes it.  When neighbouring slices of one page go to different workers,
// they fault it at the same time and all but one wait for its zeroing.  So a worker claims
// consecutive slices whose results fill whole pages.  Measured for 2000 factors of
// 256 x 256 (four to a page) on 8 threads: the batch 36-39 ms in claims of 4 against 43-46 ms one
// slice at a time (the engine calls alone 30 ms against 40 ms), and the same 1 GiB merely written
// 20 ms in claims of a page against 34 ms in claims of 512 KiB.  Two pages to a claim came out
// a little ahead of one and of four in four rounds taking turns (best of 8 calls: 31.5-33.7 ms
// against 32.7-34.5 and 31.7-34.1).
constexpr std::size_t claim_bytes = 2 * huge_page;
// ...but every worker gets at least this many claims, so that the last ones still even out the
// workers' finishing times (a claim of a 2000-slice batch on 8 threads is then at most 31 slices)
constexpr std::size_t claims_per_worker = 8;

// slices a worker takes at once: enough for claim_bytes of results, within the load balance
inline std::size_t slices_per_claim(std::size_t slices, unsigned workers,
                                    std::size_t bytes_per_slice) {
    const std::size_t each = bytes_per_slice == 0 ? 1 : bytes_per_slice;
    const std::size_t filling = (claim_bytes + each - 1) / each;
    const std::size_t balanced = slices / (std::size_t{workers} * claims_per_worker);
    return std::max<std::size_t>(1, std::min(filling, balanced));
}

namespace detail {

template <class Job> struct team {
    team(std::shared_ptr<Job> j, batch_plan p, std::size_t c)
        : job(std::move(j)), plan(p), claim(c) {}
    std::shared_ptr<Job> job;
    const batch_plan plan;
    const std::size_t claim; // slices a worker takes at once (>= 1)

    // shared state of the workers and the caller:
    //   next        taken by workers (fetch_add of claim), the first slice of the next claim
    //   stop_after  lowered by a worker whose slice failed under on_failure::raise: no slice
    //               above it starts; the slices below it were all taken earlier and do run
    //   cancelled   set by the caller on a signal, or by a worker on an exception: nothing starts
    //   loading     workers inside job->load(), reading the caller's arrays; a worker counts
    //               itself in before it looks at cancelled, the caller sets cancelled before it
    //               waits for zero (both sequentially consistent: one of them sees the other)
    //   error       the first exception a worker met, under m; read by the caller after all left
    //   left        workers that have finished, under m, signalled through cv
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> stop_after{SIZE_MAX};
    std::atomic<bool> cancelled{false};
    std::atomic<unsigned> loading{0};
    std::exception_ptr error;
    unsigned left = 0;
    std::mutex m;
    std::condition_variable cv;

    void lower_stop(std::size_t k) {
        std::size_t cur = stop_after.load();
        while (k < cur && !stop_after.compare_exchange_weak(cur, k)) {
        }
    }

    // one worker: takes claims of consecutive slices in increasing order until none is left or
    // the batch stops.  Claims are taken in order and a claim's slices run in order, so every
    // slice below a failing one has been taken before it, and runs.
    void work() {
        typename Job::scratch scratch;
        for (;;) {
            const std::size_t first = next.fetch_add(claim);
            if (first >= plan.slices) return;
            const std::size_t end = std::min(plan.slices, first + claim);
            for (std::size_t k = first; k < end; ++k)
                if (!run_one(k, scratch)) return;
        }
    }

  private:
    // slice k, unless the batch has stopped before it; false when this worker is to stop
    bool run_one(std::size_t k, typename Job::scratch &scratch) {
        if (k > stop_after.load()) return false;
        try {
            ++loading;
            if (cancelled.load()) {
                --loading;
                return false;
            }
            bool fit;
            try {
                fit = job->load(k, scratch);
            } catch (...) {
                --loading;
                throw;
            }
            --loading;
            // unfit inputs are an argument error: the call raises, whatever the policy
            if (!fit) lower_stop(k);
            else if (job->run(k, scratch) && plan.policy == on_failure::raise) lower_stop(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!error) error = std::current_exception();
            cancelled = true;
        }
        return true;
    }
};

} // namespace detail

// Runs the job over plan.slices slices.  Returns normally when every slice that had to run has
// run; rethrows a worker's exception; raises the pending Python exception (KeyboardInterrupt) if
// a signal handler raised one while it waited.  Called with the GIL held.
template <class Job> void run_slices(std::shared_ptr<Job> job, batch_plan plan) {
    namespace py = pybind11;
    const unsigned wanted = plan.threads < plan.slices ? plan.threads : static_cast<unsigned>(plan.slices);
    const std::size_t claim = plan.run_inline || wanted == 0
                                  ? std::max<std::size_t>(plan.slices, 1)
                                  : slices_per_claim(plan.slices, wanted, job->result_bytes());
    auto t = std::make_shared<detail::team<Job>>(std::move(job), plan, claim);
    if (plan.run_inline || plan.slices == 0) {
        py::gil_scoped_release unlocked;
        t->work();
        if (t->error) std::rethrow_exception(t->error);
        return;
    }
    unsigned started = 0;
    for (; started < wanted; ++started) {
        try {
            // each worker holds the team, and through it the job, until it leaves
            std::thread([t] {
                t->work();
                std::lock_guard<std::mutex> lock(t->m);
                ++t->left;
                t->cv.notify_all();
            }).detach();
        } catch (const std::system_error &) {
            break; // the system refused another thread: the ones started take all slices
        }
    }
    bool interrupted = false;
    {
        py::gil_scoped_release unlocked;
        if (started == 0) {
            t->work(); // not even one worker: the caller runs the batch itself
        } else {
            std::unique_lock<std::mutex> lock(t->m);
            while (!t->cv.wait_for(lock, signal_poll, [&] { return t->left == started; })) {
                lock.unlock();
                {
                    py::gil_scoped_acquire locked;
                    interrupted = PyErr_CheckSignals() != 0;
                }
                if (interrupted) {
                    t->cancelled = true;
                    while (t->loading.load() != 0) std::this_thread::yield(); // a copy: microseconds
                    break;
                }
                lock.lock();
            }
        }
    }
    if (interrupted) throw py::error_already_set();
    if (t->error) std::rethrow_exception(t->error);
}

} // namespace quorvel_py

#endif
