// Room for a factor: large ones on huge pages, faulted in on several threads before the engine
// writes them, and given back on several.
#include "interface.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::iface {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_pages_from = 4 * huge_page; // smaller: an ordinary allocation
constexpr std::size_t touch_stride = 4096;             // a write per small page: every page
constexpr std::size_t touch_share = 4 * huge_page;     // below this per thread, fewer threads
// The kernel frees a part's pages at about 12 us per 2 MiB page on one thread (512 MB: 3 ms),
// about twice as fast on 4 threads and little faster beyond 8; below 256 MiB one thread is as fast.
constexpr std::size_t release_from = 128 * huge_page;
constexpr std::size_t release_share = 32 * huge_page;
constexpr unsigned release_team_most = 8;

// One operation on each of `shares` equal parts of a run of pages, taken part by part.
struct page_work final : batch_work {
    char *base;
    std::size_t pages, page_bytes;
    unsigned shares;
    bool release;
    std::atomic<unsigned> next{0};

    void run() override {
        for (unsigned t; (t = next.fetch_add(1, std::memory_order_relaxed)) < shares;) {
            const std::size_t from = pages * t / shares, to = pages * (t + 1) / shares;
            if (release) {
#if defined(__linux__) && defined(MADV_DONTNEED)
                madvise(base + from * page_bytes, (to - from) * page_bytes, MADV_DONTNEED);
#endif
                continue;
            }
            for (std::size_t k = from; k < to; ++k) base[k * page_bytes] = 0;
        }
    }
};

void on_pages(char *base, std::size_t pages, std::size_t page_bytes, unsigned team, bool release) {
    page_work work;
    work.base = base;
    work.pages = pages;
    work.page_bytes = page_bytes;
    work.shares = team;
    work.release = release;
    run_on_pool(work, team - 1);
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

// Small sizes come from malloc; from 8 MiB on, whole 2 MiB pages on a 2 MiB boundary with the
// hint for huge pages (512 faults fewer per MiB; without the hint the pages are merely small),
// one write to each small page shared among up to `threads` threads, at least 8 MiB each (on one
// thread the engine's own first writes cost as much, and nothing is touched).
extern "C" QUORVEL_API double *quorvel_alloc_factor(uint64_t doubles, uint32_t threads) {
    if (doubles > (SIZE_MAX - huge_page) / sizeof(double)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(doubles) * sizeof(double);
    if (bytes < huge_pages_from) return static_cast<double *>(std::malloc(bytes == 0 ? 1 : bytes));
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void *p = nullptr;
    if (posix_memalign(&p, huge_page, rounded) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    const std::size_t wanted = threads == 0 ? processors() : threads;
    const auto team = static_cast<unsigned>(std::min(wanted, bytes / touch_share));
    if (team >= 2) on_pages(static_cast<char *>(p), bytes / touch_stride, touch_stride, team, false);
    return static_cast<double *>(p);
}

// A large part's pages go back to the kernel on several threads before free() (which would give
// them back on one).
extern "C" QUORVEL_API void quorvel_free_factor(double *L, uint64_t doubles) {
    if (L == nullptr) return;
    const std::size_t bytes = static_cast<std::size_t>(doubles) * sizeof(double);
    if (bytes >= release_from) {
        const auto team = static_cast<unsigned>(
            std::min<std::size_t>(release_team_most, bytes / release_share));
        const std::size_t pages = (bytes + huge_page - 1) / huge_page;
        if (team >= 2) on_pages(reinterpret_cast<char *>(L), pages, huge_page, team, true);
    }
    std::free(L);
}
