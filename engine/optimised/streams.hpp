// Stores of the factor L: plain, or streamed past the caches.
//
// The factor is written once and never read back by the engine; a large one would only evict G
// from the caches, and an ordinary store first reads the line it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tuning.hpp"

#include <emmintrin.h>

namespace quorvel {

// how a column of L is written
enum class store_mode {
    cached,  // ordinary stores
    streamed // non-temporal stores, drained by drain_streams() before the caller reads L
};

// one double stored past the caches, as the streamed pairs are: a store that went through the
// cache would first read the line that the streamed stores are writing
inline void stream_one(double *dst, double x) {
    long long bits;
    std::memcpy(&bits, &x, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long *>(dst), bits);
}

// dst[0..len) = src[0..len).  Streamed, the stores are non-temporal: the factor is written
// once and not read again by the engine, so it need not pass through the caches.
inline void put(double *dst, const double *src, std::size_t len, store_mode how) {
    std::size_t k = 0;
    if (how == store_mode::streamed && (reinterpret_cast<std::uintptr_t>(dst) & 7) == 0) {
        if ((reinterpret_cast<std::uintptr_t>(dst) & 15) != 0 && len > 0) {
            stream_one(dst, src[0]);
            k = 1;
        }
        for (; k + 2 <= len; k += 2) _mm_stream_pd(dst + k, _mm_loadu_pd(src + k));
        if (k < len) stream_one(dst + k, src[k]);
        return;
    }
    for (; k < len; ++k) dst[k] = src[k];
}

// dst[0..len) = 0.0, stored like put
inline void put_zeros(double *dst, std::size_t len, store_mode how) {
    std::size_t k = 0;
    if (how == store_mode::streamed && (reinterpret_cast<std::uintptr_t>(dst) & 7) == 0) {
        if ((reinterpret_cast<std::uintptr_t>(dst) & 15) != 0 && len > 0) {
            stream_one(dst, 0.0);
            k = 1;
        }
        const __m128d zero = _mm_setzero_pd();
        for (; k + 2 <= len; k += 2) _mm_stream_pd(dst + k, zero);
        if (k < len) stream_one(dst + k, 0.0);
        return;
    }
    for (; k < len; ++k) dst[k] = 0.0;
}

// The translations of [from, from + bytes) asked for ahead of the stores: one prefetch per 4 KiB
// page.  The factor is written a column at a time and each column of a large factor starts on
// pages the processor has not translated yet; where those are small pages (and, under a
// hypervisor, each walk is two tables deep), a column's stores stall on the walks unless they
// were started a step earlier.  A prefetch changes no value.
// (in assembly: the compiler deletes a prefetch whose line it sees no use of)
inline void prefetch_line(const char *p) { asm volatile("prefetchnta (%0)" : : "r"(p)); }
inline void prefetch_pages(const double *from, std::size_t bytes) {
    const char *p = reinterpret_cast<const char *>(from);
    const char *const end = p + bytes;
    if (p < end) prefetch_line(p);
    // the first byte of each later page: p rounded down to its page, plus a page at a time
    for (p += small_page - (reinterpret_cast<std::uintptr_t>(p) & (small_page - 1)); p < end;
         p += small_page)
        prefetch_line(p);
}

// the streamed stores of this thread reach memory before anything it stores later
inline void drain_streams() { _mm_sfence(); }

} // namespace quorvel
