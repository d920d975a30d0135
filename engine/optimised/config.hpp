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
//
// A wide generator (p + q >= 4: block Toeplitz with blocks of 2 x 2 and larger, F the shift by
// the block size b, p = q = b) carries p + q columns through each row step, so threads pay from
// fewer rows: block Toeplitz (bench/problems.hpp), ms on 1 thread and on 2 (x1), minima of 5:
//   real    n = 500:  b = 2 0.36, 0.40; b = 4 0.48, 0.36 (0.8); b = 8 0.77, 0.64 (1.6);
//                     b = 16 1.32, 1.09 (1.6)
//           n = 1000: b = 2 1.07, 0.86 (1.1); b = 4 1.66, 1.15 (1.4); b = 8 2.87, 1.81 (1.2);
//                     b = 16 4.92, 3.18 (1.3)
//   complex n = 500:  b = 2 0.95, 0.53 (1.1); b = 4 1.26, 1.04 (1.6); b = 8 2.26, 1.94 (1.6);
//                     b = 16 3.63, 2.95 (1.6)
//   n = 256 gains nothing on any team, in either kind.
constexpr std::uint32_t real_phase_rows = 2048;
constexpr std::uint32_t complex_phase_rows = 512;
constexpr std::uint32_t wide_width = 4;
constexpr std::uint32_t wide_phase_rows = 500;
inline bool wide_generator(std::uint32_t width) { return width >= wide_width; }
// F banded (strictly lower within a few diagonals): its product is a pass of its own on the
// caller's thread and a sum in the team's runs of rows, so a team gains from fewer rows than
// with the real shift: F = Z + 2^-14 (Z^2 + Z^3), p = q = 1, 500 rows: 0.71 ms on 1 thread, 0.65
// on 2 (x1 1.55); threads = 0 waits for 1000 (banded_real_teams below)
constexpr std::uint32_t banded_phase_rows = 500;
inline std::uint32_t phase_rows(unsigned planes, std::uint32_t width) {
    if (wide_generator(width)) return wide_phase_rows;
    return planes > 1 ? complex_phase_rows : real_phase_rows;
}

// threads = 0: the team from `from_rows` rows on, up to where more threads stop paying: the
// largest count whose threads x wall time stays within twice the one-thread time (and so its
// processor time, x1 <= 2), in the last and quietest run (load average 6.5) and near it in the
// others, before the real p = q = 1 down-shift took its steps in one sweep (that shape now has
// a table of its own, real_sweep_teams below; these real rows are p = q = 1 as they were then,
// and stand for the other real shapes).  ms (x1):
//   real    n = 4000: 1 thread 8.1; 2 7.0 (1.25); 3 5.2 (1.91); 4 4.2 (2.01); 6 3.9 (2.77)
//           n = 8000: 1 24.7; 2 17.6 (1.42); 3 14.5 (1.74); 4 13.3 (2.14); 6 11.6 (2.74)
//   complex n = 1000: 1 2.61; 2 1.84 (0.83); 3 1.45 (1.62); 4 1.33 (1.85); 6 1.50 (1.88)
//           n = 2000: 1 9.8; 4 4.2 (1.61); 5 3.7 (1.78); 6 3.4 (1.97); 8 3.4 (2.40)
//           n = 4000: 1 29.0; 4 12.9 (1.76); 6 9.3 (1.87); 8 7.7 (2.08); 12 6.8 (2.60)
//           n = 8000: 1 119; 6 30.4 (1.53); 8 23.8 (1.59); 10 20.2 (1.68); 12 18.0 (1.79)
struct team_step {
    std::uint32_t from_rows;
    unsigned threads;
};
constexpr team_step real_teams[] = {{3000, 2}, {4000, 3}};
// The real p = q = 1 down-shift (the SPD Toeplitz case), whose steps take one sweep each on the
// caller's thread and in the team's runs of rows alike: a team pays only from about 12000 rows,
// where the rows outweigh the chain of the phases' heads.  Medians of 7 to 9 interleaved runs,
// four runs (load average 4-4.5, 3-4.4, then 0.5 twice), ms and x1 = median processor time /
// median one-thread time:
//   n = 4000:  1 thread 3.31 / 3.55 / 3.83; 2 3.88 (1.66) / 3.19 (1.66) / 5.09 (2.63)
//   n = 8000:  1 12.8 / 13.9 / 14.7 / 16.5; 2 11.5 (1.74) / 13.9 (1.99) / 14.7 (1.98) /
//              16.2 (1.92); 3 9.13 (2.13) / 10.8 (2.30) / 12.0 (2.43) / 13.8 (2.49)
//   n = 12000: 1 28.5 / 31.4 / 34.0 / 33.4; 2 24.0 (1.68) / 27.2 (1.73) / 29.8 (1.74) /
//              36.0 (2.15); 3 16.8 (1.75) / 21.3 (2.02) / 23.1 (2.03) / 26.4 (2.37)
//   n = 16000: 1 58.4; 2 48.8 (1.67); 3 37.4 (1.92); 4 35.1 (2.40)
// (from the second run on, the build whose first chunks announce their first block early.)  At
// 8000 two threads were faster in one run only; at 12000 they were 12-16 % faster within the
// rule in three runs of four, and three threads cost more than twice in three; on the quiet
// machine a team lost most, its helpers waking from idle processors at every wait.
constexpr team_step real_sweep_teams[] = {{12000, 2}};
constexpr team_step complex_teams[] = {{512, 2}, {1000, 3}, {2000, 4}, {3000, 6}, {6000, 10}};
// The same rule for F banded in three diagonals, F = Z + 2^-14 (Z^2 + Z^3) (bench/peers --threads
// --band), p = q = 1, medians of 7 interleaved runs, ms (x1); real in two runs (load average 2.1
// to 2.4, then 1.7 to 2.2), complex in the second:
//   real    n = 1000: 1 thread 2.20 / 2.25; 2 1.76 (0.90) / 1.87 (1.26); 3 1.63 (2.10) / 1.56 (1.95)
//           n = 2000: 1 7.48 / 5.86; 2 4.91 (1.30) / 5.53 (1.85); 3 4.45 (1.74) / 4.09 (2.04);
//                     4 3.58 (1.87) / 3.72 (2.45)
//           n = 4000: 1 22.0 / 35.4; 3 14.6 (1.88) / 17.5 (1.39); 4 11.8 (2.08) / 12.6 (1.40);
//                     8 7.88 (2.73) / 8.17 (1.76)
//           n = 8000: 1 140 / 145; 4 48.2 (1.34) / 37.8 (1.03); 8 26.0 (1.46) / 24.7 (1.33);
//                     10 - / 21.2 (1.39)
//   complex n = 1000: 1 4.62; 3 2.55 (1.57); 4 2.47 (1.93); 6 2.18 (2.49)
//           n = 2000: 1 18.0; 4 8.37 (1.75); 6 6.27 (2.01)
//           n = 4000: 1 64.3; 8 15.9 (1.87); 10 14.1 (2.02)
//           n = 8000: 1 251; 8 54.7 (1.73); 10 45.7 (1.77)
// Wide generators with F banded take the wide tables below: p = q = 4 picked the same counts
// within one step (real 1000 / 2000 / 4000 / 8000: 3 (1.46, 1.34) / 4 (1.37, 2.00) / 6 (1.96,
// 1.69) / 8 (1.72, 1.43); complex 3 (1.57) / 4 (1.77) / 8 (1.98) / 10 (1.66)).
constexpr team_step banded_real_teams[] = {{1000, 2}, {2000, 3}, {4000, 4}, {8000, 8}};
constexpr team_step banded_complex_teams[] = {{1000, 3}, {2000, 4}, {4000, 8}, {8000, 10}};
// The same rule for wide generators, from block Toeplitz with b = 2, 4, 8 and 16, ms (x1) for
// b = 2 / 4 / 8 / 16.  Real (load average 3 to 6.6; the runs of rows through the stage):
//   n = 1000, 1 thread:   1.10 / 1.80 / 2.87 / 5.28 (n = 992)
//             3 threads:  0.88 (1.56) / 0.97 (1.57) / 3.15 (1.10) / 2.18 (1.21)
//   n = 2000, 1 thread:   4.13 / 6.54 / 11.6 / 20.2
//             4 threads:  2.10 (1.73) / 2.58 (1.52) / 3.31 (1.09) / 6.45 (1.25)
//   n = 4000, 1 thread:   15.6 / 25.3 / 42.1 / 79.1
//             4 threads:  7.02 (1.77) / 8.88 (1.39) / 11.8 (1.11) / 23.5 (1.17)
//             6 threads:  5.65 (2.07) / 7.59 (1.75) / 10.5 (1.44) / 22.3 (1.63)
//   n = 8000, 1 thread:   57.6 / 91.4 / 154 / 305
//             8 threads:  13.2 (1.80) / 18.0 (1.55) / 29.5 (1.50) / 54.8 (1.41)
//             10 threads: 11.0 (1.90) / 17.0 (1.79) / 28.3 (1.78) / 58.6 (1.87)
// Below 1000 rows a team gains for some widths and loses for others (n = 750: 2 threads
// 1.15 ms against 0.96 for b = 2, 1.55 against 2.90 for b = 16), so there the caller runs alone.
// Complex (load average 1.2 to 4.4):
//   n = 1000, 3 threads:  1.59 (1.61) / 2.65 (1.70) / 4.96 (1.73) / 8.60 (1.80)
//   n = 2000, 4 threads:  4.06 (1.45) / 6.78 (1.53) / 12.7 (1.59) / 23.6 (1.69)
//   n = 4000, 1 thread:   42.5 / 67.8 / 117 / 225
//             8 threads:  9.01 (1.63) / 15.9 (1.73) / 27.1 (1.67) / 60.9 (1.86)
//   n = 8000, 1 thread:   172 / 274 / 475 / 913
//             10 threads: 25.5 (1.45) / 40.8 (1.44) / 73.7 (1.48) / 156 (1.65)
//             12 threads: 22.4 (1.51) / 39.5 (1.66) / 75.8 (1.79) / 154 (1.86); in a later run
//                         at load average 4 to 7, b = 16 took 272 ms (1.99)
constexpr team_step wide_real_teams[] = {{1000, 3}, {2000, 4}, {6000, 6}, {8000, 8}};
constexpr team_step wide_complex_teams[] = {{500, 2}, {1000, 3}, {2000, 4}, {4000, 8}, {8000, 10}};
// the smallest team the engine picks for itself: 2 threads gain a quarter and more on a real
// call of 8000 rows (17.6 against 24.7 ms) and on a complex one of 1000 (1.84 against 2.61 ms)
constexpr unsigned real_least_team = 2;
constexpr unsigned complex_least_team = 2;

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel
