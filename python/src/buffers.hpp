// Heap buffers of the extension's calls, with allocation failures that say what and how much.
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
#include <type_traits>

#include "quorvel.h"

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

// How a buffer goes: a factor's room back to the library, any other to free().
struct release {
    std::uint64_t factor_doubles = 0; // > 0: from quorvel_alloc_factor, of this many doubles
    void operator()(void *p) const {
        if (factor_doubles > 0) quorvel_free_factor(static_cast<double *>(p), factor_doubles);
        else std::free(p);
    }
};
template <typename T> using buffer = std::unique_ptr<T[], release>;

[[noreturn]] inline void refused(const std::string &what, double bytes) {
    throw out_of_memory("could not allocate " + what + " (" + byte_size(bytes) + ")");
}

// count elements of T, uninitialised; `what` names the array in the message if it fails
template <typename T> buffer<T> allocate(std::size_t count, const std::string &what) {
    static_assert(std::is_trivially_default_constructible<T>::value, "plain numbers only");
    const double bytes = static_cast<double>(count) * sizeof(T);
    if (count > SIZE_MAX / sizeof(T)) refused(what, bytes);
    void *p = std::malloc(count == 0 ? 1 : count * sizeof(T));
    if (p == nullptr) refused(what, bytes);
    return buffer<T>(static_cast<T *>(p), release{});
}

// room for a factor of `doubles` doubles from the library: huge pages where it has them, its
// pages first touched on up to `threads` threads, so that the engine's first writes do not fault
inline buffer<double> allocate_factor(std::uint64_t doubles, unsigned threads, const std::string &what) {
    const double bytes = static_cast<double>(doubles) * sizeof(double);
    if (doubles > SIZE_MAX / sizeof(double)) refused(what, bytes);
    const std::uint64_t room = doubles == 0 ? 1 : doubles;
    double *p = quorvel_alloc_factor(room, threads);
    if (p == nullptr) refused(what, bytes);
    return buffer<double>(p, release{room});
}

// Doubles for a batch's per-slice arrays (d, the pivots, the copy of B): from 2 MiB the
// library's room, rounded up to the 4 MiB from which it keeps freed blocks resident, so that a
// loop of calls reuses memory already faulted in.  From malloc, 2000 x 256 doubles came as
// fresh pages each call and went back to the system when the results were dropped: 1.0 ms of
// the caller's per call for the three arrays of a log-likelihood batch, against 0.1 ms.
inline buffer<double> allocate_resident(std::size_t count, const std::string &what) {
    constexpr std::size_t from = (std::size_t{2} << 20) / sizeof(double);
    if (count < from) return allocate<double>(count, what);
    return allocate_factor(std::max(count, 2 * from), 1, what);
}

} // namespace quorvel_py

#endif
