// The portable side of processor.hpp: plain stores for the streamed ones, no prefetch, a compiler
// barrier for the fence, `yield` (64-bit ARM) or a compiler barrier for the pause, one build of
// the row passes, and no complex vector sweep (the complex kind's own loops take its blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define QUORVEL_CLONES __attribute__((visibility("hidden")))

namespace quorvel {

inline void stream_one(double *dst, double x) { *dst = x; }
inline void stream_doubles(double *dst, const double *src, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) dst[k] = src[k];
}
inline void stream_zeros(double *dst, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) dst[k] = 0.0;
}
template <class V> inline __attribute__((always_inline)) void store_past_caches(double *p, V v) {
    std::memcpy(p, &v, sizeof v);
}

inline void prefetch_line(const char *) {}

// plain stores need no fence of their own: the team's release stores order them for the others
inline void drain_streams() { asm volatile("" ::: "memory"); }

inline void spin_pause() {
#if defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    asm volatile("" ::: "memory");
#endif
}

// the complex sweep of a block in vectors: none here
template <class K, class W>
inline bool complex_vector_pair(typename K::elem *, std::size_t, std::uint32_t, std::uint32_t, W &,
                                double *const[2], bool) {
    return false;
}

} // namespace quorvel
