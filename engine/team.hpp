// A team of threads for one call: the caller and its helpers meet at one barrier per phase, where
// the caller does the phase's serial work before releasing the others.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel {

// the largest team a call uses: beyond it the per-phase work on the caller's thread (the next
// triangle) and the memory bandwidth leave little for further threads to gain
constexpr unsigned max_team = 8;

// threads for a call: QUORVEL_THREADS when set (1 = the caller alone), else the processors this
// thread may run on, at most max_team
unsigned team_budget();

class barrier {
  public:
    explicit barrier(unsigned size) : size_(size) {}
    // before anyone waits, or by the leader in its serial work, for the phases after it
    void resize(unsigned size) { size_ = size; }
    // the leader's side: waits for all the others, runs serial(), then releases them.  The
    // leader does the serial work because it holds, in its caches, the rows that work reads.
    template <class Serial> void lead(Serial &&serial) {
        for (unsigned spins = 0; arrived_.load(std::memory_order_acquire) + 1 != size_; ++spins)
            relax(spins);
        serial();
        arrived_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    // a member's last arrival: it takes no part in the phases after this one
    void leave() { arrived_.fetch_add(1, std::memory_order_acq_rel); }
    // everyone else's side: arrives, and waits for the leader's release
    void wait() {
        const unsigned g = generation_.load(std::memory_order_acquire);
        arrived_.fetch_add(1, std::memory_order_acq_rel);
        for (unsigned spins = 0; generation_.load(std::memory_order_acquire) == g; ++spins) relax(spins);
    }

    static void relax(unsigned spins); // pause, then yield the processor when the wait is long

  private:
    alignas(64) std::atomic<unsigned> arrived_{0};
    alignas(64) std::atomic<unsigned> generation_{0};
    unsigned size_;
};

// body(t, size, ctx) on threads t = 0..size-1, the caller being thread 0; size is `wanted` less
// the helpers that could not be started.  Returns when all have returned.
void run_team(unsigned wanted, void (*body)(unsigned t, unsigned size, void *ctx), void *ctx);

} // namespace quorvel
