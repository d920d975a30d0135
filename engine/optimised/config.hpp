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

// Threads, measured on 15 cores of an AMD EPYC (bench/README.md, "Threads where they pay"),
// Toeplitz t_k = 1/(k+1), p = q = 1, F the down-shift; x1 = processor time of the call / the
// one-thread time.
//
// The phases take calls from this many rows: a complex row step has three times the arithmetic
// of a real one, so complex calls pay from far fewer rows (n = 500: 0.66 ms on 2 threads against
// 0.99 ms on one; n = 1000: 1.2 ms on 3 against 2.6), real ones only from about 2000 rows
// (n = 1500: 1.25 ms on 4 threads against 1.45 on one, at x1 = 2.7; n = 2000: 1.65 against 2.8).
constexpr std::uint32_t real_phase_rows = 2048;
constexpr std::uint32_t complex_phase_rows = 512;
inline std::uint32_t phase_rows(unsigned planes) {
    return planes > 1 ? complex_phase_rows : real_phase_rows;
}

// threads = 0: the team from `from_rows` rows on, where more threads stop paying: the largest
// count whose processor time stays within about twice the one-thread time, or beyond which one
// more thread gains less than a tenth of the wall time
struct team_step {
    std::uint32_t from_rows;
    unsigned threads;
};
constexpr team_step real_teams[] = {{2048, 4}, {6000, 6}};
constexpr team_step complex_teams[] = {{512, 2}, {1000, 3}, {2000, 4}, {3000, 8}, {6000, 12}};
// the smallest team that pays at all: a real call on 2 threads took as long as on one (n = 4000:
// 9.5 against 9.4 ms), a complex one gained a third (n = 1000: 1.6 against 2.6 ms)
constexpr unsigned real_least_team = 3;
constexpr unsigned complex_least_team = 2;

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel
