// A progress line on standard error for work that takes more than a second, shown only when
// standard error is a terminal, and cleared when the work ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ldlgs {

class Progress {
public:
    // Starts timing `what` ("ldl_gs", "writing L.mtx"); nothing shows before `quiet_seconds`.
    explicit Progress(std::string what);
    ~Progress(); // ends the line
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The part done, for a percentage beside the time (optional).
    void set(std::uint64_t done, std::uint64_t total);

    static constexpr double quiet_seconds = 1.0;
    static constexpr double redraw_seconds = 0.25;

private:
    void run();

    std::string what_;
    std::atomic<std::uint64_t> done_{0}, total_{0};
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false, shown_ = false;
    std::thread thread_;
};

} // namespace ldlgs
