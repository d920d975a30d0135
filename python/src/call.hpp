// Runs one library call of the extension on a thread of its own, with the GIL released and the
// caller interruptible.
//
// The library's batch runs on its own pool, and a slice under way cannot be stopped; so the
// caller never runs a long call itself: the call's thread owns the job (its outputs its own
// buffers, its inputs copies or, for short slices, the caller's arrays read in place) through
// a shared pointer, and the caller waits in short slices, checking for signals between them.
// On Ctrl-C the caller sets the job's cancel flag, which the library reads before each slice,
// and raises once the call no longer reads the caller's arrays (the copy, or the short slices
// under way); the thread frees the job when the call returns.  So a KeyboardInterrupt arrives
// within a poll period and a slice, and the call's memory goes as soon as the library call
// returns.
//
// A job provides
//     volatile std::int32_t cancel;      the options' cancel flag, 0 until the caller sets it
//     std::atomic<bool> reading;         true while the call still reads the caller's arrays
//     void execute();                    the whole call: copies, the library call, the outcome
//     void beside();                     what the waiting caller may do meanwhile (the checks
//                                        of an array read in place), or nothing
// and must not touch Python objects: both run without the GIL.  The caller does not return
// (not even on Ctrl-C) while reading is true, so the arrays need only outlive the call.
#ifndef QUORVEL_PY_CALL_HPP
#define QUORVEL_PY_CALL_HPP

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel_py {

// Between two looks for a pending signal: well under the 0.1 s a Ctrl-C may take to arrive.
constexpr std::chrono::milliseconds signal_poll{10};

// Below this many multiplications a call is over in about a millisecond: it runs on the
// caller's thread, where a thread's start would cost a noticeable share and an interrupt could
// not come much sooner anyway.
constexpr double inline_work_limit = 1 << 21;

// Up to this many multiplications a slice (about 20 ms on one thread) the library reads the
// caller's generator in place where its layout allows: an interrupt then waits for the slices
// under way, while a copy, the alternative, costs nothing beside a longer slice.
constexpr double in_place_slice_work = 1 << 26;

namespace detail {
// what the caller and the call's thread share: done and error under m, signalled through cv
struct call_state {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
};
} // namespace detail

// fn(t) for t = 0..threads-1, t = 0 on the calling thread and the others on threads of their
// own; where the system refuses a thread the calling thread runs its share.  Returns when all
// are done.  For the work on a call's results after the library's batch.
template <class Fn> void on_threads(unsigned threads, Fn &&fn) {
    std::vector<std::thread> team;
    unsigned t = 1;
    try {
        for (; t < threads; ++t) team.emplace_back([&fn, t] { fn(t); });
    } catch (const std::system_error &) {
        for (; t < threads; ++t) fn(t);
    }
    fn(0u);
    for (std::thread &th : team) th.join();
}

// Runs job->execute().  Returns when it has returned; rethrows its exception; raises the pending
// Python exception (KeyboardInterrupt) if a signal handler raised one while the caller waited.
// Called with the GIL held.
template <class Job> void run_call(std::shared_ptr<Job> job, double work) {
    namespace py = pybind11;
    auto state = std::make_shared<detail::call_state>();
    const auto body = [job, state] {
        try {
            job->execute();
        } catch (...) {
            state->error = std::current_exception();
        }
        job->reading = false;
        std::lock_guard<std::mutex> lock(state->m);
        state->done = true;
        state->cv.notify_all();
    };
    bool started = false;
    if (work >= inline_work_limit) {
        try {
            std::thread(body).detach(); // the thread holds the job until the call returns
            started = true;
        } catch (const std::system_error &) {
            // the system refused a thread: the caller runs the call itself
        }
    }
    bool interrupted = false;
    {
        py::gil_scoped_release unlocked;
        if (!started) {
            body();
        } else {
            job->beside();
            std::unique_lock<std::mutex> lock(state->m);
            while (!state->cv.wait_for(lock, signal_poll, [&] { return state->done; })) {
                lock.unlock();
                {
                    py::gil_scoped_acquire locked;
                    interrupted = PyErr_CheckSignals() != 0;
                }
                if (interrupted) {
                    job->cancel = 1;
                    while (job->reading.load()) std::this_thread::yield(); // a copy or short slices
                    break;
                }
                lock.lock();
            }
        }
    }
    if (interrupted) throw py::error_already_set();
    if (state->error) std::rethrow_exception(state->error);
}

} // namespace quorvel_py

#endif
