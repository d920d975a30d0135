// The progress line: a thread that redraws it while the work runs.
#include "progress.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace ldlgs {

// Draws the elapsed time, with a percentage once a total is set, from a background thread started
// only when standard error is a terminal. The counts cross over in atomics, while the stop flag is
// guarded by the mutex, so that destruction can wake the thread, let it clear its line and join
// it.
Progress::Progress(std::string what) : what_(std::move(what)) {
    if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the lock keeps the wake-up from falling between run's check and
        // its sleep.
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Progress::set(std::uint64_t done, std::uint64_t total) {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
}

void Progress::run() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    std::unique_lock<std::mutex> lock(m_);
    // Work that ends this early has drawn nothing, so there is no line to clear.
    if (cv_.wait_for(lock, std::chrono::duration<double>(quiet_seconds), [this] { return stop_; })) return;
    do {
        const double s = std::chrono::duration<double>(clock::now() - start).count();
        const std::uint64_t done = done_.load(std::memory_order_relaxed),
                            total = total_.load(std::memory_order_relaxed);
        if (total > 0)
            std::fprintf(stderr, "\rldlgs: %s  %3.0f %%  %.0f s\033[K", what_.c_str(),
                         100.0 * static_cast<double>(done) / static_cast<double>(total), s);
        else
            std::fprintf(stderr, "\rldlgs: %s  %.0f s\033[K", what_.c_str(), s);
        std::fflush(stderr);
        shown_ = true;
    } while (!cv_.wait_for(lock, std::chrono::duration<double>(redraw_seconds), [this] { return stop_; }));
    if (shown_) std::fputs("\r\033[K", stderr);
}

} // namespace ldlgs
