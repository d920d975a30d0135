// Every tuning constant of the optimised engine, each with its reason; the measurements behind
// them are in bench/README.md, "Tuning constants".  None changes a result bit: they decide how
// the rows are blocked, how L is stored and how many threads share a call, never an operation's
// order within a row.  (The row sums' columns per turn, sum_columns, lie with the code both
// engines share, common/row_sums.hpp.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// ---- blocks of rows and vectors ----------------------------------------------------------------

// rows per block: a block of a few narrow columns stays in the first level cache between the
// loops of the reflections, the rotation and the copy into L
constexpr std::uint32_t row_block = 128;
// the widest generator whose two Householder vectors are kept on the stack, so that both part
// reflections and the rotation share one pass over the rows; wider ones take one pass each
constexpr std::uint32_t fused_width = 256;
// a cache line: the pass cuts its first block on it where L is streamed, and the zeros of L that
// a step spreads over its blocks start on it, which aligns them for every vector of the sweeps
constexpr std::uintptr_t line_bytes = 64;
// vectors of rows a turn of the one-sweep step: two keep more rows in flight than one, and more
// than two were no faster
constexpr unsigned shift_unroll = 2;
// rows of the shift product written back at once, from the bottom up: a buffer on the stack
constexpr std::uint32_t shift_chunk = 64;

// ---- stores of L ----------------------------------------------------------------------------

// A real factor of at least this many doubles is streamed past the caches: the real sweep writes
// it from inside its loop, where streaming pays from half the second level cache on.
constexpr std::size_t real_stream_from = std::size_t{1} << 16;
// A complex factor of at least this many doubles is streamed past the caches (and its sweep then
// writes L from inside its loop): far larger than the caches, and never read back.
constexpr std::size_t complex_stream_from = std::size_t{1} << 20;
// the page by which the translations of L's next columns are asked for ahead of the stores
constexpr std::uintptr_t small_page = 4096;

// ---- the phases (phases.hpp) ---------------------------------------------------------------

// what the phases take on: generators of up to 32 columns (a block shift of width 16 has
// p + q = 32), shifts of up to 16 rows, and phases of up to 32 steps
constexpr std::uint32_t phase_max_width = 32;
constexpr std::uint32_t phase_max_delta = 16;
constexpr std::uint32_t phase_max_steps = 32;
// steps * delta stays within it (the window a run hands the run below): a shift by 16 rows keeps
// 16 steps a phase, where 64 values left it 4 and wide generators slower by 7 to 26 %
constexpr std::uint32_t phase_window_values = 256;
// a task's rows, about, through the stage: the staged columns of 128 rows stay in the caches
constexpr std::uint32_t phase_chunk_rows = 128;
// at most, for runs that stream L from the sweep: longer runs spread each step's set-up further
constexpr std::uint32_t phase_sweep_chunk_rows = 512;
// the chunks each member has at least before runs get longer than the stage's
constexpr unsigned phase_chunks_per_member = 2;
// a zero task's rows: long enough that its stores go out at memory speed
constexpr std::uint32_t phase_zero_rows = 2048;
// rows a thread stages its columns of L for: one step's column fits the first level cache
constexpr std::uint32_t phase_stage_rows = 128;
// phases whose plans may be in use at once: chunks far behind the head still find theirs
constexpr unsigned phase_plan_ring = 16;
// phases a chunk may run ahead of the one below: the windows handed down wait in a ring this deep
constexpr unsigned phase_handoff_ring = 4;
// the chunks' worth of work the head takes from the caller's share of each phase
constexpr std::uint32_t phase_head_chunks = 2;
// a member with nothing of its own looks at the clock every so many turns of its wait ...
constexpr unsigned phase_steal_poll = 16;
// ... and takes others' work once it has waited this long: about a task of the phases
constexpr std::int64_t phase_steal_after_ns = 2000;

// ---- the team of threads (team.cpp) --------------------------------------------------------

// the largest team a call uses: beyond it the head of the phases (each next triangle) and the
// memory bandwidth leave little for further threads to gain
constexpr unsigned max_team = 12;
// a wait spins this long before it sleeps: longer than a task of the phases (about 1-3 us), far
// shorter than a call
constexpr std::int64_t team_spin_ns = 20000;
// a sleeper wakes after this long even unannounced: a bound on the cost of a lost wake-up
constexpr long team_sleep_bound_ns = 1000000;
// a helper's stack: far more than the phases use, whose state lies in the call's allocation
constexpr std::size_t team_helper_stack = std::size_t{256} << 10;

// ---- when a call takes a team (team_size.hpp) ----------------------------------------------

// The phases take calls from this many rows: a real row step is cheap, a complex one has about
// three times its arithmetic, a wide generator (p + q >= wide_width) carries p + q columns
// through each row step, and a banded F's product is a pass of its own on the caller's thread.
constexpr std::uint32_t real_phase_rows = 2048;
constexpr std::uint32_t complex_phase_rows = 512;
constexpr std::uint32_t wide_width = 4;
constexpr std::uint32_t wide_phase_rows = 500;
constexpr std::uint32_t banded_phase_rows = 500;

// threads = 0: from `from_rows` rows on, a team of `threads`: the largest count whose
// threads x wall time stays within twice the one-thread time
struct team_step {
    std::uint32_t from_rows;
    unsigned threads;
};
constexpr team_step real_teams[] = {{3000, 2}, {4000, 3}};
// the real p = q = 1 down-shift, whose steps take one sweep each: only from far more rows, where
// they outweigh the chain of the phases' heads
constexpr team_step real_sweep_teams[] = {{12000, 2}};
constexpr team_step complex_teams[] = {{512, 2}, {1000, 3}, {2000, 4}, {3000, 6}, {6000, 10}};
// F banded (wide generators with F banded take the wide tables, which matched within one step)
constexpr team_step banded_real_teams[] = {{1000, 2}, {2000, 3}, {4000, 4}, {8000, 8}};
constexpr team_step banded_complex_teams[] = {{1000, 3}, {2000, 4}, {4000, 8}, {8000, 10}};
// wide generators: below 1000 real rows a team gains for some widths and loses for others
constexpr team_step wide_real_teams[] = {{1000, 3}, {2000, 4}, {6000, 6}, {8000, 8}};
constexpr team_step wide_complex_teams[] = {{500, 2}, {1000, 3}, {2000, 4}, {4000, 8}, {8000, 10}};
// The forward pass (F a shift) writes no L, so its steps leave the memory to the team and a larger
// team pays from fewer rows: the same rule on bench/forward_threads' sweep, the factor's rows
// below the sweep's 2000.  The real p = q = 1 sweep, whose one-thread step is the cheapest of
// all, takes the team nearest the fastest wall time instead (within 1.2 x of it on the sweep):
// a log-likelihood there is one call whose caller waits for it, and twice the processor time
// would keep it on one thread up to 32000 rows, 3.7 x from the fastest at 16000
constexpr team_step forward_sweep_teams[] = {{8000, 8}, {16000, 12}};
constexpr team_step forward_complex_teams[] = {{512, 2}, {1000, 3}, {2000, 8}, {4000, 12}};
constexpr team_step forward_wide_real_teams[] = {{1000, 3}, {2000, 5}, {4000, 10}, {8000, 12}};
constexpr team_step forward_wide_complex_teams[] = {{500, 2}, {1000, 3}, {2000, 6}, {4000, 12}};
// the smallest team the engine picks for itself: 2 threads gain a quarter and more where the
// tables start
constexpr unsigned real_least_team = 2;
constexpr unsigned complex_least_team = 2;
// threads = 0: a call whose work, n^2 (p + q) per plane, stays below this runs on the caller's
// thread alone, with no hand-off.  On one thread it takes up to about 3 ms (complex, n = 1000,
// p + q = 2); a team gains at most a quarter of that on a quiet machine and loses several times
// more where the processors are busy with other threads (a dense library's spinning workers, other
// processes), since each phase waits for its slowest member.
constexpr double team_work_from = 8e6;

// whether a generator of `width` columns takes the wide tables
inline bool wide_generator(std::uint32_t width) { return width >= wide_width; }
// the rows from which the phases take a call of a kind with `planes` planes and `width` columns
inline std::uint32_t phase_rows(unsigned planes, std::uint32_t width) {
    if (wide_generator(width)) return wide_phase_rows;
    return planes > 1 ? complex_phase_rows : real_phase_rows;
}

// ---- the superfast path (superfast/) -----------------------------------------------------------

// Steps a leaf of the divide and conquer runs by the plain recursion on its own 2x2 matrix of
// polynomials, O(leaf^2): below it the transforms' set-up costs more than they save.
constexpr std::uint32_t superfast_leaf = 256;
// The shorter factor's degree up to which a polynomial product is the plain convolution.
constexpr std::uint32_t superfast_plain_product = 96;
// The order from which QUORVEL_METHOD_AUTO takes the superfast path for a Toeplitz slice (F the
// shift by one, p = q = 1, H null) where its trust allows: below it the O(n^2) recursion is
// faster (they cross near n = 4096 on one core of the machine of bench/README.md, log det and
// one b^H R^-1 b).
// Measured once (bench/superfast_bench, bench/README.md "Superfast path"); the same on
// every machine, so that "auto" picks the same path everywhere.
constexpr std::uint32_t superfast_crossover = 4096;

} // namespace quorvel
