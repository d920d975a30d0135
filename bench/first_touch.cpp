// The floor under a call with fresh output memory: the kernel's providing (and zeroing) of pages
// at their first touch, on 1..12 threads, with 4 KiB and with 2 MiB pages, beside writing the
// same memory again once it is resident.
//
//     first_touch [reps] [MiB ...]      defaults: 7 repetitions, 122 and 488 MiB (L at n = 4000,
//                                       8000)
//     first_touch --idle [reps] [MiB ...]   the same after IDLE_SECONDS with the memory freed
//
// Each thread writes one contiguous share of the region with memset (streamed stores at these
// sizes, as the engine streams L).  "fresh" maps the region anew and writes it, so every page is
// faulted in by the thread that writes it; "warm" writes it a second time.  fresh - warm is what
// first touch costs.  Minima over the repetitions, wall clock, threads started before the clock.
//
// In a virtual machine whose guest reports free memory to its host (virtio free page reporting,
// here after 2 s), the host takes freed memory back and provides it again at the next first touch,
// at a cost of its own: --idle waits before each fresh mapping, so that the pages come from the
// host, as they do for a call after a pause or for a result larger than what was freed of late.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr unsigned thread_counts[] = {1, 2, 4, 8, 12};
constexpr unsigned idle_seconds = 3; // the guest's reporting delay here is 2 s

enum class Pages { small, huge };

// A fresh anonymous mapping of `bytes` starting on a 2 MiB boundary, with the hint for huge pages
// when asked; nothing is touched yet.
struct Region {
    char *base = nullptr, *mapped = nullptr;
    std::size_t bytes = 0, span = 0;
    Region(std::size_t b, Pages pages) : bytes(b), span(b + huge_page) {
        void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        mapped = static_cast<char *>(p);
        const auto at = reinterpret_cast<std::uintptr_t>(mapped);
        base = mapped + ((huge_page - at % huge_page) % huge_page);
        madvise(base, bytes, pages == Pages::huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    }
    ~Region() { munmap(mapped, span); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
};

// seconds for `threads` threads to write their shares of r, the shares cut on 2 MiB boundaries
double write_with(Region &r, unsigned threads) {
    std::atomic<bool> go{false};
    std::atomic<unsigned> ready{0};
    const std::size_t pages = (r.bytes + huge_page - 1) / huge_page;
    std::vector<std::thread> team;
    for (unsigned t = 0; t < threads; ++t)
        team.emplace_back([&, t] {
            const std::size_t from = std::min(r.bytes, pages * t / threads * huge_page);
            const std::size_t to = std::min(r.bytes, pages * (t + 1) / threads * huge_page);
            ++ready;
            while (!go.load(std::memory_order_acquire)) {
            }
            std::memset(r.base + from, 1, to - from);
        });
    while (ready.load() != threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread &th : team) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    const bool idle = argc > 1 && std::strcmp(argv[1], "--idle") == 0;
    if (idle) --argc, ++argv;
    const int reps = argc > 1 ? std::atoi(argv[1]) : 7;
    std::vector<std::size_t> sizes;
    for (int a = 2; a < argc; ++a) sizes.push_back(std::strtoull(argv[a], nullptr, 10) << 20);
    if (sizes.empty()) sizes = {std::size_t{4000} * 4000 * 8, std::size_t{8000} * 8000 * 8};
    std::printf("| MiB | threads | 4 KiB fresh | 4 KiB warm | 2 MiB fresh | 2 MiB warm | fresh 2 MiB GB/s |\n"
                "|---:|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t bytes : sizes)
        for (unsigned threads : thread_counts) {
            double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}}; // [pages][fresh, warm]
            for (int k = 0; k < reps; ++k)
                for (Pages pages : {Pages::small, Pages::huge}) { // interleaved
                    if (idle) std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
                    Region r(bytes, pages);
                    const int i = pages == Pages::huge;
                    best[i][0] = std::min(best[i][0], write_with(r, threads));
                    best[i][1] = std::min(best[i][1], write_with(r, threads));
                }
            std::printf("| %zu | %u | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f |\n", bytes >> 20,
                        threads, best[0][0] * 1e3, best[0][1] * 1e3, best[1][0] * 1e3,
                        best[1][1] * 1e3, static_cast<double>(bytes) / best[1][0] * 1e-9);
        }
    return 0;
}
