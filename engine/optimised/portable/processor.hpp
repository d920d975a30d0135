// The portable side of processor.hpp: plain stores for the streamed ones, no prefetch, a compiler
// barrier for the fence, `yield` (64-bit ARM) or a compiler barrier for the pause, one build of
// the row passes, and the complex sweep in generic vectors (complex_pair.hpp).
#pragma once

#include "portable/complex_pair.hpp"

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

// the complex p = q = 1 sweep of a block in generic vectors (complex_pair_lanes), L anywhere
template <class K, class W>
QUORVEL_INLINE bool complex_vector_pair(cplx *G, std::size_t n, std::uint32_t b, std::uint32_t len,
                                        W &w, double *const out[2], bool to_out) {
    double *Lr = w.L.plane[0] + b, *Li = w.L.plane[1] + b;
    double *zr = w.L.plane[0] + w.zeros_done, *zi = w.L.plane[1] + w.zeros_done;
    const std::uint32_t nz = w.zeros_share() / 4;
    const part<cplx> &PX = K::x_part(w), &PY = K::y_part(w);
    cplx *X = G + w.x * n + b, *Y = G + w.y * n + b;
    const double qx = PX.divisor(), qy = PY.divisor();
#define QUORVEL_VEC(xrec, yrec, out_)                                                              \
    complex_pair_lanes<K, xrec, yrec, out_>(X, Y, out[0], out[1], Lr, Li, len, w.rot, PX.v[0], qx, \
                                            PY.v[0], qy, zr, zi, nz)
#define QUORVEL_VEC_OUT(xrec, yrec) (to_out ? QUORVEL_VEC(xrec, yrec, true) : QUORVEL_VEC(xrec, yrec, false))
    if (PX.reciprocal) PY.reciprocal ? QUORVEL_VEC_OUT(true, true) : QUORVEL_VEC_OUT(true, false);
    else PY.reciprocal ? QUORVEL_VEC_OUT(false, true) : QUORVEL_VEC_OUT(false, false);
#undef QUORVEL_VEC_OUT
#undef QUORVEL_VEC
    w.zeros_done += 4 * nz;
    return true;
}

} // namespace quorvel
