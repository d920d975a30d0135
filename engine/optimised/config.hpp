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

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel
