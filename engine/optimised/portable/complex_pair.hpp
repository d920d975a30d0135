// The complex p = q = 1 sweep of a block in the compiler's generic vectors of 4 doubles: both
// width-1 reflections and the rotation, four rows a vector, each lane with exactly the operations
// of complex_kind's plain sweep (reflect_one of each column, then od) in their order.  The
// portable processor's complex sweep; its test runs it on every processor.
#pragma once

#include "complex_pair_tail.hpp"
#include "layout.hpp"
#include "part.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The functions below are always inlined, so the ABI of passing wide vectors by value, which GCC
// warns about, never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#define QUORVEL_LANES_INLINE inline __attribute__((always_inline))

namespace quorvel {

typedef double complex_lanes __attribute__((vector_size(32)));
typedef long long complex_lane_index __attribute__((vector_size(32)));

// the lanes [a[i0], a[i1], ...] of the eight of a and b
template <long long i0, long long i1, long long i2, long long i3>
QUORVEL_LANES_INLINE complex_lanes pick_lanes(complex_lanes a, complex_lanes b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, i0, i1, i2, i3);
#else
    return __builtin_shuffle(a, b, complex_lane_index{i0, i1, i2, i3});
#endif
}

QUORVEL_LANES_INLINE complex_lanes load_complex_lanes(const double *p) {
    complex_lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
QUORVEL_LANES_INLINE void store_complex_lanes(double *p, complex_lanes v) {
    std::memcpy(p, &v, sizeof v);
}

// rows r..r+3 of an interleaved column into their real and imaginary parts, and back
QUORVEL_LANES_INLINE void split_rows(const double *g, complex_lanes &re, complex_lanes &im) {
    const complex_lanes g01 = load_complex_lanes(g), g23 = load_complex_lanes(g + 4);
    re = pick_lanes<0, 2, 4, 6>(g01, g23);
    im = pick_lanes<1, 3, 5, 7>(g01, g23);
}
QUORVEL_LANES_INLINE void join_rows(double *g, complex_lanes re, complex_lanes im) {
    store_complex_lanes(g, pick_lanes<0, 4, 1, 5>(re, im));
    store_complex_lanes(g + 4, pick_lanes<2, 6, 3, 7>(re, im));
}

// the width-1 reflection of four rows, t = 0 + ((g v) 2)/s and g - t conj(v): reflect_one's
template <bool reciprocal>
QUORVEL_LANES_INLINE void reflect_lanes(complex_lanes &gr, complex_lanes &gi, cplx v,
                                        double q) {
    const complex_lanes zero = {}, vr = zero + v.re, vi = zero + v.im, qv = zero + q;
    const complex_lanes sr = (gr * vr - gi * vi) * 2.0, si = (gr * vi + gi * vr) * 2.0;
    const complex_lanes tr = zero + (reciprocal ? sr * qv : sr / qv);
    const complex_lanes ti = zero + (reciprocal ? si * qv : si / qv);
    gr = gr - (tr * vr + ti * vi);
    gi = gi - (ti * vr - tr * vi);
}

// Rows [0, len) of the pivot's column X and the other, Y: both reflections and the rotation,
// column i of L (planes Lr, Li) and nz vectors of zeros (zr, zi) from inside the loop; the pivot
// into xr, xi (to_out) or back into X.  The last len % 4 rows go through the kind's plain sweep.
template <class K, bool xrec, bool yrec, bool to_out>
void complex_pair_lanes(cplx *__restrict X, cplx *__restrict Y, double *__restrict xr,
                        double *__restrict xi, double *__restrict Lr, double *__restrict Li,
                        std::uint32_t len, const typename K::rotation &R, cplx vx, double qx,
                        cplx vy, double qy, double *__restrict zr, double *__restrict zi,
                        std::uint32_t nz) {
    const complex_lanes zero = {}, cr = zero + R.c.re, ci = zero + R.c.im, dd = zero + R.d;
    const std::uint32_t steps = len / 4, per_step = steps ? (nz + steps - 1) / steps : 0;
    std::uint32_t z = 0, r = 0;
    double *xd = &X[0].re, *yd = &Y[0].re;
    for (; r + 4 <= len; r += 4) {
        complex_lanes ar, ai, br, bi;
        split_rows(xd + 2 * r, ar, ai);
        split_rows(yd + 2 * r, br, bi);
        reflect_lanes<xrec>(ar, ai, vx, qx); // the pivot's column
        reflect_lanes<yrec>(br, bi, vy, qy); // and the other
        const complex_lanes ur = cr * ar - ci * ai, ui = cr * ai + ci * ar; // u = c x
        const complex_lanes gr = ((ur - br) * 0.5) * dd, gi = ((ui - bi) * 0.5) * dd;
        const complex_lanes fr = (((-ur) - br) * 0.5) / dd, fi = (((-ui) - bi) * 0.5) / dd;
        const complex_lanes Xr = (gi - fi) * ci + (gr - fr) * cr; // (g - f) conj(c)
        const complex_lanes Xi = (gi - fi) * cr - (gr - fr) * ci;
        join_rows(yd + 2 * r, (-gr) - fr, (-gi) - fi); // -g - f
        if (to_out) {
            store_complex_lanes(xr + r, Xr);
            store_complex_lanes(xi + r, Xi);
        } else {
            join_rows(xd + 2 * r, Xr, Xi);
        }
        store_complex_lanes(Lr + r, Xr);
        store_complex_lanes(Li + r, Xi);
        for (std::uint32_t k = 0; k < per_step && z < nz; ++k, ++z) {
            store_complex_lanes(zr + 4 * std::size_t{z}, zero);
            store_complex_lanes(zi + 4 * std::size_t{z}, zero);
        }
    }
    complex_pair_tail<K, xrec, yrec, to_out>(X, Y, xr, xi, Lr, Li, r, len, R, vx, qx, vy, qy);
    for (; z < nz; ++z) {
        store_complex_lanes(zr + 4 * std::size_t{z}, zero);
        store_complex_lanes(zi + 4 * std::size_t{z}, zero);
    }
}

} // namespace quorvel
