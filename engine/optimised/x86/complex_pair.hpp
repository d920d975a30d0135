// The complex p = q = 1 sweep of a block in AVX2: both width-1 reflections and the rotation, four
// rows a vector, each lane with exactly the operations of complex_kind's plain sweep in its order.
#pragma once

#include "complex_pair_tail.hpp"
#include "layout.hpp"
#include "part.hpp"
#include "tuning.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The width-1 reflection of the first `whole` rows (a multiple of 4) of an interleaved column
// g, t = 0 + ((g v) 2)/s and g - t conj(v), split into real and imaginary parts in the lane
// order of unpack (rows 0, 2, 1, 3 in each group of four): the operations of reflect_one.
template <bool reciprocal>
__attribute__((target("avx2"))) QUORVEL_INLINE void
complex_reflect_split(const double *__restrict gd, cplx v, double q, std::uint32_t whole,
                      double *__restrict out_r, double *__restrict out_i) {
    const __m256d vr = _mm256_set1_pd(v.re), vi = _mm256_set1_pd(v.im);
    const __m256d qv = _mm256_set1_pd(q), two = _mm256_set1_pd(2.0), zero = _mm256_setzero_pd();
    for (std::uint32_t j = 0; j < whole; j += 4) {
        const __m256d g01 = _mm256_loadu_pd(gd + 2 * j), g23 = _mm256_loadu_pd(gd + 2 * j + 4);
        const __m256d ar = _mm256_unpacklo_pd(g01, g23), ai = _mm256_unpackhi_pd(g01, g23);
        const __m256d sr = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(ar, vr), _mm256_mul_pd(ai, vi)), two);
        const __m256d si = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ar, vi), _mm256_mul_pd(ai, vr)), two);
        const __m256d tr = _mm256_add_pd(zero, reciprocal ? _mm256_mul_pd(sr, qv) : _mm256_div_pd(sr, qv));
        const __m256d ti = _mm256_add_pd(zero, reciprocal ? _mm256_mul_pd(si, qv) : _mm256_div_pd(si, qv));
        _mm256_store_pd(out_r + j, _mm256_sub_pd(ar, _mm256_add_pd(_mm256_mul_pd(tr, vr), _mm256_mul_pd(ti, vi))));
        _mm256_store_pd(out_i + j, _mm256_sub_pd(ai, _mm256_sub_pd(_mm256_mul_pd(ti, vr), _mm256_mul_pd(tr, vi))));
    }
}


// The p = q = 1 sweep once more in 4-lane vectors, for the driver: column i of L and its share of
// zeros are written from inside the loop.  They go out as ordinary stores, not non-temporal ones:
// here the loop feeds four output streams (both parts of the column and of the zeros), and
// non-temporal stores to four streams at once are slower than ordinary ones (bench/README.md,
// "Tuning constants").  The same operations in the same order as `pair`.  Four rows
// are loaded as two interleaved vectors and split with unpack, which leaves the rows in the
// lane order 0, 2, 1, 3; unpack puts them back for G, a permute for L.
template <class K, bool xrec, bool yrec, bool to_out>
__attribute__((target("avx2"))) void
complex_pair_vectors(cplx *__restrict X, cplx *__restrict Y, double *__restrict xr,
                 double *__restrict xi, double *__restrict Lr, double *__restrict Li,
                 std::uint32_t len, const typename K::rotation &R, cplx vx, double qx, cplx vy,
                 double qy, double *__restrict zr, double *__restrict zi, std::uint32_t nz) {
    const __m256d cr = _mm256_set1_pd(R.c.re), ci = _mm256_set1_pd(R.c.im);
    const __m256d dd = _mm256_set1_pd(R.d), half = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    const std::uint32_t steps = len / 4, per_step = steps ? (nz + steps - 1) / steps : 0;
    std::uint32_t z = 0, r = 0;
    double *xd = &X[0].re, *yd = &Y[0].re;
    // Three loops over the block instead of one: the two reflections, each leaving its rows in
    // the first level cache split into real and imaginary lanes (row order 0, 2, 1, 3 in each
    // group of four), then the rotation from there.  Each loop's chain of dependent operations is
    // about half as long as the whole row's, so the processor overlaps more rows; the extra loads
    // and stores stay in the first level cache.
    alignas(32) double sa_r[row_block], sa_i[row_block], sb_r[row_block], sb_i[row_block];
    const std::uint32_t whole = len & ~3u;
    complex_reflect_split<xrec>(xd, vx, qx, whole, sa_r, sa_i); // the pivot's column
    complex_reflect_split<yrec>(yd, vy, qy, whole, sb_r, sb_i); // and the other
    const __m256d sign = _mm256_set1_pd(-0.0); // -u flips the signs, as the plain sweep does
    for (; r < whole; r += 4) {
        const __m256d ar = _mm256_load_pd(sa_r + r), ai = _mm256_load_pd(sa_i + r);
        const __m256d br = _mm256_load_pd(sb_r + r), bi = _mm256_load_pd(sb_i + r);
        const __m256d ur = _mm256_sub_pd(_mm256_mul_pd(cr, ar), _mm256_mul_pd(ci, ai));
        const __m256d ui = _mm256_add_pd(_mm256_mul_pd(cr, ai), _mm256_mul_pd(ci, ar));
        const __m256d gr = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(ur, br), half), dd);
        const __m256d gi = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(ui, bi), half), dd);
        const __m256d fr = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_xor_pd(ur, sign), br), half), dd);
        const __m256d fi = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_xor_pd(ui, sign), bi), half), dd);
        const __m256d dr = _mm256_sub_pd(gr, fr), di = _mm256_sub_pd(gi, fi);
        const __m256d Xr = _mm256_add_pd(_mm256_mul_pd(di, ci), _mm256_mul_pd(dr, cr)); // (g - f) conj(c)
        const __m256d Xi = _mm256_sub_pd(_mm256_mul_pd(di, cr), _mm256_mul_pd(dr, ci));
        const __m256d Yr = _mm256_sub_pd(_mm256_xor_pd(gr, sign), fr); // -g - f
        const __m256d Yi = _mm256_sub_pd(_mm256_xor_pd(gi, sign), fi);
        _mm256_storeu_pd(yd + 2 * r, _mm256_unpacklo_pd(Yr, Yi));
        _mm256_storeu_pd(yd + 2 * r + 4, _mm256_unpackhi_pd(Yr, Yi));
        if (!to_out) {
            _mm256_storeu_pd(xd + 2 * r, _mm256_unpacklo_pd(Xr, Xi));
            _mm256_storeu_pd(xd + 2 * r + 4, _mm256_unpackhi_pd(Xr, Xi));
        }
        const __m256d Xrn = _mm256_permute4x64_pd(Xr, 0xD8), Xin = _mm256_permute4x64_pd(Xi, 0xD8);
        if (to_out) {
            _mm256_storeu_pd(xr + r, Xrn);
            _mm256_storeu_pd(xi + r, Xin);
        }
        _mm256_storeu_pd(Lr + r, Xrn);
        _mm256_storeu_pd(Li + r, Xin);
        for (std::uint32_t k = 0; k < per_step && z < nz; ++k, ++z) {
            _mm256_storeu_pd(zr + 4 * std::size_t{z}, zero);
            _mm256_storeu_pd(zi + 4 * std::size_t{z}, zero);
        }
    }
    complex_pair_tail<K, xrec, yrec, to_out>(X, Y, xr, xi, Lr, Li, r, len, R, vx, qx, vy, qy);
    for (; z < nz; ++z) {
        _mm256_storeu_pd(zr + 4 * std::size_t{z}, zero);
        _mm256_storeu_pd(zi + 4 * std::size_t{z}, zero);
    }
}

// the complex p = q = 1 sweep of a block in 4-lane vectors (complex_pair_vectors), where the
// processor has AVX2, the block's rows of L and its zeros lie on 32 bytes: true once done
template <class K, class W>
QUORVEL_INLINE bool complex_vector_pair(cplx *G, std::size_t n, std::uint32_t b, std::uint32_t len,
                                        W &w, double *const out[2], bool to_out) {
    static const bool vectors = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    double *Lr = w.L.plane[0] + b, *Li = w.L.plane[1] + b;
    double *zr = w.L.plane[0] + w.zeros_done, *zi = w.L.plane[1] + w.zeros_done;
    const std::uint32_t nz = w.zeros_share() / 4;
    constexpr std::uintptr_t vector_bytes = 4 * sizeof(double);
    if (!vectors || !aligned(Lr, vector_bytes) || !aligned(Li, vector_bytes) ||
        (nz != 0 && (!aligned(zr, vector_bytes) || !aligned(zi, vector_bytes))))
        return false;
    const part<cplx> &PX = K::x_part(w), &PY = K::y_part(w);
    cplx *X = G + w.x * n + b, *Y = G + w.y * n + b;
    const double qx = PX.divisor(), qy = PY.divisor();
#define QUORVEL_VEC(xrec, yrec, out_)                                                              \
    complex_pair_vectors<K, xrec, yrec, out_>(X, Y, out[0], out[1], Lr, Li, len, w.rot, PX.v[0],   \
                                              qx, PY.v[0], qy, zr, zi, nz)
#define QUORVEL_VEC_OUT(xrec, yrec) (to_out ? QUORVEL_VEC(xrec, yrec, true) : QUORVEL_VEC(xrec, yrec, false))
    if (PX.reciprocal) PY.reciprocal ? QUORVEL_VEC_OUT(true, true) : QUORVEL_VEC_OUT(true, false);
    else PY.reciprocal ? QUORVEL_VEC_OUT(false, true) : QUORVEL_VEC_OUT(false, false);
#undef QUORVEL_VEC_OUT
#undef QUORVEL_VEC
    w.zeros_done += 4 * nz;
    return true;
}

} // namespace quorvel
