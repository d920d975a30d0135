// Room for a factor: large ones on huge pages, faulted in on several threads before the engine
// writes them, kept a while once freed for the next request of their size, and given back on
// several threads.
#include "interface.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <pthread.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::iface {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// Smaller: an ordinary allocation.  From here on a freed factor is kept resident: a factor of
// n = 1000 (7.6 MiB) from malloc came back, after a dense library's call had let the heap shrink,
// as 1900 fresh small pages whose faults cost 3.3 ms against 0.4 ms for the call itself.
constexpr std::size_t huge_pages_from = 2 * huge_page;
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

// A large part's pages go back to the kernel on several threads before free() (which would give
// them back on one).
void give_back(char *p, std::size_t bytes) {
    if (bytes >= release_from) {
        const auto team = static_cast<unsigned>(
            std::min<std::size_t>(release_team_most, bytes / release_share));
        if (team >= 2) on_pages(p, (bytes + huge_page - 1) / huge_page, huge_page, team, true);
    }
    std::free(p);
}

// A loop that drops each result before its next call asks for room of the size it just gave
// back; returned to the system, that room comes back as fresh pages whose first writes fault
// (the kernel zeroing each), which cost such a call more than the engine's work at n = 8000.
// So large blocks freed are kept, resident, for the next request of the same rounded size:
// at most keep_most bytes and keep_slots blocks, the most recent handed out first, the oldest
// given back to make room.  The lock is taken around fork, so that a child finds it free.
constexpr std::size_t keep_most = std::size_t{1} << 30;
constexpr unsigned keep_slots = 8;

struct kept_blocks {
    std::mutex lock;
    char *block[keep_slots] = {};
    std::size_t bytes[keep_slots] = {}; // rounded sizes, oldest first
    unsigned count = 0;
    std::size_t held = 0;

    // a kept block of exactly `rounded` bytes, now the caller's, or null
    char *take(std::size_t rounded) {
        std::lock_guard<std::mutex> held_lock(lock);
        for (unsigned k = count; k-- > 0;)
            if (bytes[k] == rounded) {
                char *p = block[k];
                remove(k);
                return p;
            }
        return nullptr;
    }
    // p (of `rounded` bytes) kept, with the blocks it pushes out in `out` (at most keep_slots)
    unsigned keep(char *p, std::size_t rounded, char **out, std::size_t *out_bytes) {
        std::lock_guard<std::mutex> held_lock(lock);
        unsigned dropped = 0;
        while (count > 0 && (count == keep_slots || held + rounded > keep_most)) {
            out[dropped] = block[0];
            out_bytes[dropped++] = bytes[0];
            remove(0);
        }
        block[count] = p;
        bytes[count++] = rounded;
        held += rounded;
        return dropped;
    }
    // every kept block into out; the record left empty
    unsigned take_all(char **out, std::size_t *out_bytes) {
        std::lock_guard<std::mutex> held_lock(lock);
        const unsigned all = count;
        std::copy_n(block, all, out);
        std::copy_n(bytes, all, out_bytes);
        count = 0;
        held = 0;
        return all;
    }

  private:
    void remove(unsigned k) {
        held -= bytes[k];
        std::copy(block + k + 1, block + count, block + k);
        std::copy(bytes + k + 1, bytes + count, bytes + k);
        --count;
    }
};

kept_blocks &kept() {
    static kept_blocks *const blocks = [] {
        auto *b = new kept_blocks; // never destroyed: a block freed during exit finds it alive
        pthread_atfork([] { kept().lock.lock(); }, [] { kept().lock.unlock(); },
                       [] { kept().lock.unlock(); });
        return b;
    }();
    return *blocks;
}

// every kept block given back to the system
void give_back_kept() {
    char *block[keep_slots];
    std::size_t bytes[keep_slots];
    const unsigned all = kept().take_all(block, bytes);
    for (unsigned k = 0; k < all; ++k) give_back(block[k], bytes[k]);
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

// Small sizes come from malloc; from 4 MiB on, a kept block of the same rounded size where there
// is one (its pages resident: nothing to touch), else whole 2 MiB pages on a 2 MiB boundary with
// the hint for huge pages (512 faults fewer per MiB; without the hint the pages are merely small),
// one write to each small page shared among up to `threads` threads, at least 8 MiB each (on one
// thread the engine's own first writes cost as much, and nothing is touched).
extern "C" QUORVEL_API double *quorvel_alloc_factor(uint64_t doubles, uint32_t threads) {
    if (doubles > (SIZE_MAX - huge_page) / sizeof(double)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(doubles) * sizeof(double);
    if (bytes < huge_pages_from) return static_cast<double *>(std::malloc(bytes == 0 ? 1 : bytes));
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    if (char *reused = kept().take(rounded)) return reinterpret_cast<double *>(reused);
    void *p = nullptr;
    if (posix_memalign(&p, huge_page, rounded) != 0) {
        give_back_kept(); // the room kept may be what the system lacks
        if (posix_memalign(&p, huge_page, rounded) != 0) return nullptr;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    const std::size_t wanted = threads == 0 ? processors() : threads;
    const auto team = static_cast<unsigned>(std::min(wanted, bytes / touch_share));
    if (team >= 2) on_pages(static_cast<char *>(p), bytes / touch_stride, touch_stride, team, false);
    return static_cast<double *>(p);
}

// From 4 MiB on, kept for the next request of its rounded size (those it pushes out given back);
// below, free().  Null: every kept block given back.
extern "C" QUORVEL_API void quorvel_free_factor(double *L, uint64_t doubles) {
    if (L == nullptr) {
        give_back_kept();
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(doubles) * sizeof(double);
    if (bytes < huge_pages_from) {
        std::free(L);
        return;
    }
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    if (rounded > keep_most) {
        give_back(reinterpret_cast<char *>(L), rounded);
        return;
    }
    char *out[keep_slots];
    std::size_t out_bytes[keep_slots];
    const unsigned dropped = kept().keep(reinterpret_cast<char *>(L), rounded, out, out_bytes);
    for (unsigned k = 0; k < dropped; ++k) give_back(out[k], out_bytes[k]);
}
