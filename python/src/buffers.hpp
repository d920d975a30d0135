// Heap buffers of the extension's jobs, with allocation failures that say what and how much.
#ifndef QUORVEL_PY_BUFFERS_HPP
#define QUORVEL_PY_BUFFERS_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "spare_buffers.hpp"

namespace quorvel_py {

// An allocation that failed, with the message the caller turns into a MemoryError.
struct out_of_memory : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string byte_size(double bytes) {
    const char *unit[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 5) bytes /= 1024.0, ++u;
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, unit[u]);
    return text;
}

// How a buffer goes: a large one (spare_bytes > 0) to the pool of spares, any other to free().
struct release {
    std::size_t spare_bytes = 0;
    bool reused = false; // a large buffer from the pool: its pages are resident
    void operator()(void *p) const {
        if (spare_bytes > 0) spares().keep(p, spare_bytes);
        else std::free(p);
    }
};
template <typename T> using buffer = std::unique_ptr<T[], release>;

// A batch's results are written once, slice after slice, into fresh memory, and on a virtual
// machine each 4 KiB page's first touch can cost microseconds: large buffers go on 2 MiB pages.
// Measured for 2000 factors of 256 x 256 (1 GiB): 200-290 ms on one thread with 2 MiB pages
// against 640-1040 ms with 4 KiB ones, 60-96 ms against 320-400 ms on 8 threads.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_page_from = 4 * huge_page;

// `bytes` on a 2 MiB boundary, with the hint for huge pages; null when refused
inline void *huge_aligned(std::size_t bytes) {
    void *p = nullptr;
    if (posix_memalign(&p, huge_page, bytes) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE); // a hint: without it the pages are merely small
#endif
    return p;
}

// count elements of T, uninitialised; `what` names the array in the message if it fails
template <typename T> buffer<T> allocate(std::size_t count, const std::string &what) {
    static_assert(std::is_trivially_default_constructible<T>::value, "plain numbers only");
    const double bytes = static_cast<double>(count) * sizeof(T);
    if (count > (SIZE_MAX - huge_page) / sizeof(T))
        throw out_of_memory("could not allocate " + what + " (" + byte_size(bytes) + ")");
    const std::size_t size = count * sizeof(T);
    void *p = nullptr;
    release how;
    if (size >= huge_page_from) {
        how.spare_bytes = (size + huge_page - 1) / huge_page * huge_page;
        p = spares().take(how.spare_bytes); // resident pages of a result freed of late
        how.reused = p != nullptr;
        if (p == nullptr) p = huge_aligned(how.spare_bytes);
        if (p == nullptr && spares().bytes_held() > 0) { // refused: the spares go back, then again
            spares().empty();
            p = huge_aligned(how.spare_bytes);
        }
    } else {
        p = std::malloc(size == 0 ? 1 : size);
    }
    if (p == nullptr)
        throw out_of_memory("could not allocate " + what + " (" + byte_size(bytes) + ")");
    return buffer<T>(static_cast<T *>(p), how);
}

// fn(t) for t = 0..threads-1, t = 0 on the caller's thread and the others on threads of their
// own; where the system refuses a thread the caller runs its share.  Returns when all are done.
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

// The kernel provides (and zeroes) each page of fresh memory at its first write; the engine's
// threads write L in an order whose first touches fall mostly on the head of its recursion, on
// the call's critical path.  One write to every page beforehand, shared among the call's
// threads, moves the faults off it.
constexpr std::size_t touch_stride = 4096;         // a write per small page: every page
constexpr std::size_t touch_share = 4 * huge_page; // below this per thread, fewer threads

// one write (of zero) to every page of the `bytes` at p, on up to `threads` threads
inline void first_touch(void *p, std::size_t bytes, unsigned threads) {
    const std::size_t pages = bytes / touch_stride;
    const unsigned team = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads, bytes / touch_share)));
    char *const base = static_cast<char *>(p);
    on_threads(team, [&](unsigned t) {
        for (std::size_t k = pages * t / team; k < pages * (t + 1) / team; ++k) base[k * touch_stride] = 0;
    });
}

} // namespace quorvel_py

#endif
