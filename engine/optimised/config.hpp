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

// Threads, measured on 15 cores of an AMD EPYC beside other jobs (load average 5-9), minima of
// 7-40 calls (bench/README.md, "Threads where they pay"): Toeplitz t_k = 1/(k+1), p = q = 1, F the
// down-shift; x1 = processor time of the call / the one-thread time.
//
// The phases take calls from this many rows.  A complex row step has about three times the
// arithmetic of a real one, so complex calls pay from far fewer rows (n = 500: 0.66 ms on 2
// threads against 0.99 on one; n = 1000: 1.2 ms on 4 against 2.8-3.4, x1 = 1.3); real ones hardly
// below about 2000 rows (n = 1024: 0.66 ms on 2 threads against 0.80; n = 1536: 1.06 on 3 against
// 1.13, x1 = 2.0; n = 2048: 1.70 on 3 against 1.93, x1 = 1.8).
constexpr std::uint32_t real_phase_rows = 2048;
constexpr std::uint32_t complex_phase_rows = 512;
inline std::uint32_t phase_rows(unsigned planes) {
    return planes > 1 ? complex_phase_rows : real_phase_rows;
}

// threads = 0: the team from `from_rows` rows on, up to where more threads stop paying: the
// largest count whose processor time stays within about twice the one-thread time (x1 <= 2),
// short of the counts where one more thread gains less than a tenth of the wall time.
//   real    n = 2048: 3 threads 1.70 ms (x1 1.8), 4: 1.82 (3.1);  3000: 3 2.75 ms (1.4), 4: 3.00
//           (1.6), 6: 2.93 (2.9);  4000: 3 6.7 ms (1.5), 4 5.5 (1.9), 6 4.4 (2.2), against 11.6 on
//           one;  8000: 4 17.7 ms (1.8), 6 12.6 (1.9), 8 12.0 (2.4), against 39 on one
//   complex n = 1000: 4 threads 1.18 ms (1.3), 5: 1.63;  2000: 5 4.1 ms (1.8), 6 3.8 (2.0),
//           against 10.4 on one;  4000: 8 9.9 ms (1.8), 10 9.4 (2.0), against 42;  8000: 9 28.8
//           ms (1.9), 10 27.2 (2.0), 12 25.2 (2.2), against 132
struct team_step {
    std::uint32_t from_rows;
    unsigned threads;
};
constexpr team_step real_teams[] = {{2048, 3}, {4000, 4}, {6000, 6}};
constexpr team_step complex_teams[] = {{512, 2}, {1000, 4}, {2000, 5}, {3000, 8}, {6000, 9}};
// the smallest team the engine picks for itself: on 2 threads a real call gains a third from
// 3000 rows on (n = 4000: 8.3 against 11.6 ms, x1 1.4), a complex one from 500
constexpr unsigned real_least_team = 2;
constexpr unsigned complex_least_team = 2;

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel
