// The x86-64 side of processor.hpp: non-temporal stores, the prefetch, the fence and the pause in
// SSE2 and their instructions, row passes compiled for AVX2 and for any x86-64, and the complex
// sweep in AVX2 (complex_pair.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// The row passes are compiled twice, for AVX2 and for any x86-64, and picked when the library is
// loaded.  ThreadSanitizer cannot run those load-time resolvers, so its builds take the default
// code only; so do clang's (the fuzzing build), which refuses clones of hidden functions.
#if defined(QUORVEL_NO_CLONES) || defined(__clang__)
#define QUORVEL_CLONES __attribute__((visibility("hidden")))
#else
#define QUORVEL_CLONES __attribute__((target_clones("avx2", "default"), visibility("hidden")))
#endif

namespace quorvel {

// one double stored past the caches, as the streamed pairs are: a store that went through the
// cache would first read the line that the streamed stores are writing
inline void stream_one(double *dst, double x) {
    long long bits;
    std::memcpy(&bits, &x, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long *>(dst), bits);
}

// dst[0..len) = src[0..len) (src null: +0.0) past the caches, dst on 8 bytes: single doubles up
// to a 16-byte boundary and at the end, pairs between
inline void stream_run(double *dst, const double *src, std::size_t len) {
    std::size_t k = 0;
    if ((reinterpret_cast<std::uintptr_t>(dst) & 15) != 0 && len > 0) {
        stream_one(dst, src != nullptr ? src[0] : 0.0);
        k = 1;
    }
    if (src != nullptr)
        for (; k + 2 <= len; k += 2) _mm_stream_pd(dst + k, _mm_loadu_pd(src + k));
    else
        for (const __m128d zero = _mm_setzero_pd(); k + 2 <= len; k += 2) _mm_stream_pd(dst + k, zero);
    if (k < len) stream_one(dst + k, src != nullptr ? src[k] : 0.0);
}
inline void stream_doubles(double *dst, const double *src, std::size_t len) { stream_run(dst, src, len); }
inline void stream_zeros(double *dst, std::size_t len) { stream_run(dst, nullptr, len); }

// one vector of V at p, aligned to V, past the caches (a vector unit of V's width)
template <class V> inline __attribute__((always_inline)) void store_past_caches(double *p, V v) {
#if defined(__clang__) // clang checks the operand against the template's own (narrower) target
    __builtin_nontemporal_store(v, reinterpret_cast<V *>(p));
#else
    asm("vmovntpd %1, %0" : "=m"(*reinterpret_cast<V *>(p)) : "v"(v));
#endif
}

// (in assembly: the compiler deletes a prefetch whose line it sees no use of)
inline void prefetch_line(const char *p) { asm volatile("prefetchnta (%0)" : : "r"(p)); }

inline void drain_streams() { _mm_sfence(); }

inline void spin_pause() { _mm_pause(); }

} // namespace quorvel

#include "x86/complex_pair.hpp"
