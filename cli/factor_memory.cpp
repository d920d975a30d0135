// Fresh memory for a factor, and factors held with their storage.
#include "factor_memory.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace ldlgs {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_pages_from = 4 * huge_page; // smaller parts: ordinary allocations
constexpr std::size_t touch_stride = 4096;             // a write per small page: every page
constexpr std::size_t touch_share = 4 * huge_page;     // below this per thread, fewer threads
// Giving back the pages of a part: the kernel frees them at about 12 us per 2 MiB page on one
// thread (L at n = 8000, 512 MB: 3.0 ms), in 1.4 ms on 4 threads and 1.25 on 8, and at n = 4000
// (128 MB) as fast on one thread as on more: from 256 MiB on, a thread per 64 MiB, at most 8.
// Measured for ldlgs toeplitz at n = 8000, from the engine's return to the exit (best / median):
// 3.3 / 4.1 ms on one thread, 2.1-2.3 / 3.1-3.3 on 4, 1.7-1.9 / 2.4-2.5 on 8.
constexpr std::size_t release_from = 128 * huge_page;
constexpr std::size_t release_share = 32 * huge_page;
constexpr unsigned release_team_most = 8;

// `count` doubles, uninitialised; large ones on 2 MiB boundaries with the hint for huge pages
// (512 faults fewer per MiB touched; without the hint the pages are merely small)
double *fresh_doubles(std::size_t count) {
    const std::size_t bytes = count * sizeof(double);
    void *p = nullptr;
    if (bytes < huge_pages_from) {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    } else {
        const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
        if (posix_memalign(&p, huge_page, rounded) != 0) p = nullptr;
#if defined(MADV_HUGEPAGE)
        else madvise(p, rounded, MADV_HUGEPAGE);
#endif
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<double *>(p);
}

} // namespace

void FactorMemory::release::operator()(double *p) const {
    const auto team = static_cast<unsigned>(
        bytes < release_from ? 1 : std::min<std::size_t>(release_team_most, bytes / release_share));
    if (team >= 2) {
        // a large part lies on 2 MiB boundaries in whole 2 MiB pages (fresh_doubles)
        char *const base = reinterpret_cast<char *>(p);
        const std::size_t pages = (bytes + huge_page - 1) / huge_page;
        on_threads(team, [&](unsigned t) {
            const std::size_t from = pages * t / team, to = pages * (t + 1) / team;
            madvise(base + from * huge_page, (to - from) * huge_page, MADV_DONTNEED);
        });
    }
    std::free(p);
}

std::size_t FactorMemory::bytes() const {
    return static_cast<std::size_t>(n_) * static_cast<std::size_t>(m_) * sizeof(double);
}

void FactorMemory::first_touch(unsigned threads) {
    const std::size_t pages = bytes() / touch_stride;
    const unsigned team = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads, bytes() / touch_share)));
    if (team < 2) return; // on one thread the engine's own first writes cost as much
    on_threads(team, [&](unsigned t) {
        for (double *part : {re(), im()}) {
            if (part == nullptr) continue;
            char *const base = reinterpret_cast<char *>(part);
            for (std::size_t k = pages * t / team; k < pages * (t + 1) / team; ++k) base[k * touch_stride] = 0;
        }
    });
}

FactorMemory::FactorMemory(int n, int m, bool complex) : n_(n), m_(m), complex_(complex) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const release part{count * sizeof(double)};
    re_ = std::unique_ptr<double[], release>(fresh_doubles(count), part);
    if (complex) im_ = std::unique_ptr<double[], release>(fresh_doubles(count), part);
}

Factor FactorMemory::factor() && {
    auto held = std::make_shared<FactorMemory>(std::move(*this));
    Factor f;
    static_cast<MatrixView &>(f) = MatrixView(n_, m_, complex_, held->re(), held->im());
    f.storage = std::move(held);
    return f;
}

} // namespace ldlgs
