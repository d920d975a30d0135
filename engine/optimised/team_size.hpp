// How many threads a call runs its steps on: the phases where they take the call, on the count
// asked for or, for threads = 0, on the team that still pays for itself (config.hpp).
#pragma once

#include "config.hpp"
#include "phases.hpp"
#include "products.hpp"
#include "team.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quorvel {

// the count from which the team stops paying for n rows: the last step of the kind's table that
// n reaches (0 below the first)
inline unsigned paying_team(const team_step *steps, std::size_t count, std::uint32_t n) {
    unsigned team = 0;
    for (std::size_t k = 0; k < count && n >= steps[k].from_rows; ++k) team = steps[k].threads;
    return team;
}

// threads = 0: the processors the caller may run on, up to the count that pays for n rows in the
// table of the call's shape (`steps`, `count`); the caller alone where fewer processors than the
// least paying team are there.  One system call.
inline unsigned own_team(std::uint32_t n, const team_step *steps, std::size_t count,
                         unsigned least) {
    const unsigned pays = paying_team(steps, count, n);
    if (pays < least) return 1;
    const unsigned processors = processors_for_caller();
    return processors >= least ? std::min(processors, pays) : 1;
}

// Whether the caller's thread takes each step in one sweep (p = q = 1, F the down-shift by one
// row, a vector unit: step.hpp's shift_step).  The team's runs of rows take the same sweep, but
// the one-thread call is so cheap that a team pays for it only from far more rows than for the
// other real shapes: it has a table of its own (config.hpp's real_sweep_teams).
template <class K>
bool one_sweep_shape(const product_plan &plan, std::uint32_t p, std::uint32_t q) {
    if constexpr (K::steps_in_one_sweep)
        return p == 1 && q == 1 && plan.delta == 1 && K::shift_sweeps();
    else
        return false;
}

// The threads a call that may use `threads` runs its steps on (1: the caller's thread alone, 0:
// the engine's choice, k: at most k, never more than max_team): a team where the phases take
// the call, else 1.  A system call only for threads = 0 and a call the phases take.
template <class K>
unsigned call_team(unsigned threads, const product_plan &plan, std::uint32_t p, std::uint32_t q,
                   std::uint32_t n, std::uint32_t m) {
    if (threads == 1 || !phased_shape(plan, p, q, n, m, K::planes)) return 1;
    if (threads != 0) return std::min(threads, max_team);
    if (K::planes > 1) return own_team(n, complex_teams, std::size(complex_teams), complex_least_team);
    if (one_sweep_shape<K>(plan, p, q))
        return own_team(n, real_sweep_teams, std::size(real_sweep_teams), real_least_team);
    return own_team(n, real_teams, std::size(real_teams), real_least_team);
}

} // namespace quorvel
