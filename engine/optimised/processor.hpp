// What the optimised engine asks of the processor, and the folder that gives it: x86/ on x86-64,
// portable/ everywhere else.  The blocking, the sweeps in GCC vector extensions and the team of
// threads are the same on every processor; only these differ.
//
// A processor folder's processor.hpp provides:
//   QUORVEL_CLONES             the attribute of the row passes: compiled once, or once for each
//                              vector unit and chosen when the library is loaded
//   stream_one(p, x)           one double stored past the caches (or plainly)
//   stream_doubles(p, s, len)  p[0..len) = s[0..len) past the caches, p on 8 bytes
//   stream_zeros(p, len)       p[0..len) = +0.0 past the caches, p on 8 bytes
//   store_past_caches<V>(p, v) one vector of V (GCC vector extension) past the caches, p aligned
//                              to V
//   prefetch_line(p)           the translation (and line) of p asked for ahead of the stores
//   drain_streams()            this thread's streamed stores reach memory before its later ones
//   spin_pause()               one turn of a spinning wait, kind to a sibling hardware thread
//   complex_vector_pair<K>(G, n, b, len, w, out, to_out)
//                              the complex p = q = 1 sweep of a block in vectors, with L and its
//                              share of zeros from inside the loop; false, with nothing done,
//                              where the processor, the alignment or the shape rule it out
// and its .cpp files define the_vector_unit(), the sweeps of real_kind.hpp for 4 and 8 lanes, and
// put_lines (line_streams.hpp).  A store past the caches may be a plain store, a prefetch nothing:
// none of them changes a value.
#pragma once

#include <cstdint>

#define QUORVEL_INLINE inline __attribute__((always_inline))

namespace quorvel {

// the vectors the real sweeps run in: none (rows one at a time, through the passes), 4 lanes of
// doubles or 8
enum class vector_unit { none, four, eight };
// the widest unit the processor has, found once
vector_unit the_vector_unit();

// whether p points at a multiple of `bytes`
inline bool aligned(const void *p, std::uintptr_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & (bytes - 1)) == 0;
}

} // namespace quorvel

#if defined(__x86_64__)
#include "x86/processor.hpp"
#else
#include "portable/processor.hpp"
#endif
