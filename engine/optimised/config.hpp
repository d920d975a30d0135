// Tuning constants and compiler hints of the optimised engine, in one place.
#pragma once

#include "layout.hpp"

#include <cstddef>
#include <cstdint>

#if !defined(__x86_64__) && !defined(__i386__)
#error "the optimised engine is written for x86; other processors build the reference engine"
#endif

#define QUORVEL_INLINE inline __attribute__((always_inline))

// The row passes are compiled twice, for AVX2 and for any x86, and picked when the library is
// loaded.  ThreadSanitizer cannot run those load-time resolvers, so its builds take the default
// code only; so do clang's (the fuzzing build), which refuses clones of hidden functions.
#if defined(QUORVEL_NO_CLONES) || defined(__clang__)
#define QUORVEL_CLONES __attribute__((visibility("hidden")))
#else
#define QUORVEL_CLONES __attribute__((target_clones("avx2", "default"), visibility("hidden")))
#endif

namespace quorvel {

// rows per block: a block of a few narrow columns stays in the first level cache between the
// loops of the reflections, the rotation and the copy into L; the kernel tests probe the sizes
// around it
constexpr std::uint32_t row_block = 128;

// the widest generator whose two Householder vectors are kept on the stack, so that both part
// reflections and the rotation share one pass over the rows; wider ones take one pass each
constexpr std::uint32_t fused_width = 256;

// A factor of at least this many doubles is streamed past the caches: it is far larger than they
// are, and the engine never reads it back.
constexpr std::size_t stream_from = std::size_t{1} << 20;

// the vector sweeps write L on 32-byte boundaries, the pass cuts its first block on a 64-byte line
constexpr std::uintptr_t vector_bytes = 32;
constexpr std::uintptr_t line_bytes = 64;

// Threads, measured on 15 cores of an AMD EPYC shared with other jobs (bench/README.md, "Threads
// where they pay"): Toeplitz t_k = 1/(k+1), p = q = 1, F the down-shift, minima of 7 or more
// calls; x1 = processor time of the call / the one-thread time.  The real one-thread call is
// bound by the stores of L, so its time, and what threads gain, moves with the load of the
// machine: n = 4000 took 5.8 ms on one thread at a load average of 7, 11.6 ms at 15.
//
// The phases take calls from this many rows.  A complex row step has about three times the
// arithmetic of a real one, so complex calls pay from far fewer rows (n = 500: 0.66 ms on 2
// threads against 0.99 on one; n = 1000: 1.41 ms on 2, 0.99 on 4, against 2.15); real ones hardly
// below 2048 rows (n = 1024: 0.66 ms on 2 threads against 0.80; 1536: 1.06 on 3 against 1.13;
// 2048: 1.70 on 3 against 1.93).
constexpr std::uint32_t real_phase_rows = 2048;
constexpr std::uint32_t complex_phase_rows = 512;
inline std::uint32_t phase_rows(unsigned planes) {
    return planes > 1 ? complex_phase_rows : real_phase_rows;
}

// threads = 0: the team from `from_rows` rows on, up to where more threads stop paying: the
// largest count whose threads x wall time stays within twice the one-thread time on the quieter
// machine and whose processor time does on the busier one (x1 <= 2 in both).
//   real    n = 4000, ms (x1): 1 thread 5.8; 2 5.6 (1.9); 3 4.4 (2.3); 4 3.7 (2.5); 6 3.4 (3.1)
//           (load 15: 1 11.6; 2 8.3 (1.4); 3 6.7 (1.5); 4 5.5 (1.9))
//           n = 8000: 1 20.3; 2 15.7 (1.5); 3 12.3 (1.8); 4 10.8 (2.1); 6 7.8 (2.3); 8 8.0 (3.1)
//   complex n = 1000: 1 2.15; 2 1.41 (0.7); 3 1.06 (1.4); 4 0.99 (1.7); 6 0.91 (2.0)
//           n = 2000: 1 9.5; 4 2.9 (1.2); 6 2.6 (1.5); 8 2.4 (1.8); 12 2.3 (2.1)
//           n = 4000: 1 27.0; 4 9.2 (1.4); 8 6.0 (1.7); 9 5.6 (1.7); 12 4.9 (1.8)
//           n = 8000: 1 103; 4 34.3 (1.3); 8 19.8 (1.5); 9 17.9 (1.6); 12 15.3 (1.7) (load 9: 12
//           25.2 (2.2), 10 27.2 (2.0))
struct team_step {
    std::uint32_t from_rows;
    unsigned threads;
};
constexpr team_step real_teams[] = {{3000, 2}, {6000, 3}};
constexpr team_step complex_teams[] = {{512, 2}, {1000, 4}, {2000, 6}, {3000, 8}, {6000, 10}};
// the smallest team the engine picks for itself: 2 threads gain a quarter on a real call of
// 8000 rows (15.7 against 20.3 ms) and a third on a complex one of 1000 (1.41 against 2.15 ms)
constexpr unsigned real_least_team = 2;
constexpr unsigned complex_least_team = 2;

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel
