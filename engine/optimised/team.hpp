// The process-wide team of helper threads: created once, parked while no call runs, shared out
// among the calls that run at the same time.
#pragma once

#include "tuning.hpp"

#include <atomic>
#include <cstdint>

namespace quorvel {

// the processors the calling thread may run on, at most max_team: one system call
unsigned processors_for_caller();

// body(t, size, ctx) on t = 0..size-1: t = 0 on the caller, the others on helpers of the
// process-wide team.  size is at most `wanted`, and smaller when other calls hold helpers or a
// helper cannot be created; every t < size runs.  Returns when all have returned.
void run_team(unsigned wanted, void (*body)(unsigned t, unsigned size, void *ctx), void *ctx);

// How the members of one call wait for one another's progress: a member that finds nothing to do
// spins for a short while, measured in time, then sleeps until another announces progress.
class progress_signal {
  public:
    // the progress seen so far: read before looking for work
    std::uint32_t seen() const { return epoch_.load(std::memory_order_seq_cst); }
    // something became ready: wake the sleepers, if any (a system call only then)
    void announce();
    // nothing to do since `seen`: the wait's next turn; `since` is when the member found nothing
    // first (zero: just now, set by the call)
    void idle(std::uint32_t seen, std::int64_t &since);

  private:
    std::atomic<std::uint32_t> epoch_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

} // namespace quorvel
