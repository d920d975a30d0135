// Stores of the factor L: plain, or streamed past the caches where the processor can
// (processor.hpp).
//
// The factor is written once and never read back by the engine; a large one would only evict G
// from the caches, and an ordinary store first reads the line it writes.
#pragma once

#include "processor.hpp"
#include "tuning.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// how a column of L is written
enum class store_mode {
    cached,  // ordinary stores
    streamed // non-temporal stores, drained by drain_streams() before the caller reads L
};

// dst[0..len) = src[0..len).  Streamed, the stores are non-temporal: the factor is written
// once and not read again by the engine, so it need not pass through the caches.
inline void put(double *dst, const double *src, std::size_t len, store_mode how) {
    if (how == store_mode::streamed && aligned(dst, sizeof(double))) {
        stream_doubles(dst, src, len);
        return;
    }
    for (std::size_t k = 0; k < len; ++k) dst[k] = src[k];
}

// dst[0..len) = 0.0, stored like put
inline void put_zeros(double *dst, std::size_t len, store_mode how) {
    if (how == store_mode::streamed && aligned(dst, sizeof(double))) {
        stream_zeros(dst, len);
        return;
    }
    for (std::size_t k = 0; k < len; ++k) dst[k] = 0.0;
}

// The translations of [from, from + bytes) asked for ahead of the stores: one prefetch per
// small page.  The factor is written a column at a time and each column of a large factor starts
// on pages the processor has not translated yet; where those are small pages (and, under a
// hypervisor, each walk is two tables deep), a column's stores stall on the walks unless they
// were started a step earlier.  A prefetch changes no value.
inline void prefetch_pages(const double *from, std::size_t bytes) {
    const char *p = reinterpret_cast<const char *>(from);
    const char *const end = p + bytes;
    if (p < end) prefetch_line(p);
    // the first byte of each later page: p rounded down to its page, plus a page at a time
    for (p += small_page - (reinterpret_cast<std::uintptr_t>(p) & (small_page - 1)); p < end;
         p += small_page)
        prefetch_line(p);
}

} // namespace quorvel
