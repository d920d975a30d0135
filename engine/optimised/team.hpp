// A team of threads for one call: the caller and the helpers it starts and joins.
#pragma once

#include <cstdint>

namespace quorvel {

// the largest team a call uses: beyond it the work on the head of the phases (each next
// triangle) and the memory bandwidth leave little for further threads to gain, and on a shared
// machine a helper taken off its processor in the middle of a task holds up more of the others
constexpr unsigned max_team = 12;

// threads for a call: QUORVEL_THREADS when set (1 = the caller alone), else the processors this
// thread may run on, at most max_team
unsigned team_budget();

// one turn of a wait: pause, then yield the processor when the wait is long
void relax(unsigned spins);

// body(t, size, ctx) on threads t = 0..size-1, the caller being thread 0, size = wanted (at most
// max_team).  Once a helper cannot be started, neither it nor the later ones run their t: the
// body must not wait for any t but its own.  Returns when all have returned.
void run_team(unsigned wanted, void (*body)(unsigned t, unsigned size, void *ctx), void *ctx);

} // namespace quorvel
