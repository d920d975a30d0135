// Heap buffers of the extension's jobs, with allocation failures that say what and how much.
#ifndef QUORVEL_PY_BUFFERS_HPP
#define QUORVEL_PY_BUFFERS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

struct release {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using buffer = std::unique_ptr<T[], release>;

// A batch's results are written once, slice after slice, into fresh memory, and on a virtual
// machine each 4 KiB page's first touch can cost microseconds: large buffers go on 2 MiB pages.
// Measured for 2000 factors of 256 x 256 (1 GiB): 200-290 ms on one thread with 2 MiB pages
// against 640-1040 ms with 4 KiB ones, 60-96 ms against 320-400 ms on 8 threads.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_page_from = 4 * huge_page;

// count elements of T, uninitialised; `what` names the array in the message if it fails
template <typename T> buffer<T> allocate(std::size_t count, const std::string &what) {
    static_assert(std::is_trivially_default_constructible<T>::value, "plain numbers only");
    const double bytes = static_cast<double>(count) * sizeof(T);
    if (count > (SIZE_MAX - huge_page) / sizeof(T))
        throw out_of_memory("could not allocate " + what + " (" + byte_size(bytes) + ")");
    const std::size_t size = count * sizeof(T);
    void *p = nullptr;
    if (size >= huge_page_from) {
        if (posix_memalign(&p, huge_page, (size + huge_page - 1) / huge_page * huge_page) != 0) p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        else madvise(p, size, MADV_HUGEPAGE); // a hint: without it the pages are merely small
#endif
    } else {
        p = std::malloc(size == 0 ? 1 : size);
    }
    if (p == nullptr)
        throw out_of_memory("could not allocate " + what + " (" + byte_size(bytes) + ")");
    return buffer<T>(static_cast<T *>(p));
}

} // namespace quorvel_py

#endif
