// Complex proper-form reduction of generator row i: two part reflections and one OD rotation,
// applied to blocks of rows column by column.
#include "layout.hpp"
#include "phases.hpp"
#include "quorvel.h"
#include "reduce.hpp"
#include "row_blocks.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

#define QUORVEL_INLINE inline __attribute__((always_inline))

// one part reflection, rows * (I - 2 v v^H/s), over the w columns from c0
struct part {
    const cplx *v;
    std::uint32_t w = 0;
    std::size_t c0 = 0;
    double s = 0.0, rs = 0.0; // s = v^H v; rs = 1/s where that is exact
    bool reciprocal = false;
};

// what one pass does to each block of rows, in this order
struct work {
    const part *pos = nullptr, *neg = nullptr;
    bool rotate = false;
    std::size_t x = 0, y = 0; // rotation: x keeps its pivot, y loses it
    cplx c{0.0, 0.0};         // the phase factor
    double d = 0.0;
    std::size_t pivot = 0;
    // column i of L: the pivot column's rows as the rotation leaves them, and the zeros of rows
    // 0..i-1 spread over the blocks so that the stores to memory keep pace with the arithmetic
    double *Lre = nullptr, *Lim = nullptr;
    bool stream = false;
    bool staged = false; // L is a thread's stage, to be streamed out after the pass
    std::uint32_t zeros_done = 0, zeros_end = 0, zeros_per_block = 0;
    // with F a shift by delta rows (values fre + i fim), also the product of the pivot column;
    // the window holds the pivot's values before the product, split in real and imaginary parts:
    // rows b - delta .. b - 1 above the block, then the block's own
    const double *fre = nullptr, *fim = nullptr;
    std::uint32_t delta = 0;
    double *wre = nullptr, *wim = nullptr;
};

// per row r: t = sum_k ((g v_k) 2)/s, each part of each term divided on its own, in k order;
// then g = g - t conj(v_k)
template <bool reciprocal>
QUORVEL_INLINE double share(double x, const part &P) {
    return reciprocal ? x * P.rs : x / P.s; // s a power of two: the same quotient
}

template <bool reciprocal>
QUORVEL_INLINE void reflect(cplx *G, std::size_t n, std::size_t b, std::uint32_t len,
                            const part &P) {
    double tr[row_block], ti[row_block];
    for (std::uint32_t k = 0; k < P.w; ++k) {
        const cplx *__restrict g = G + (P.c0 + k) * n + b;
        const cplx vk = P.v[k];
        for (std::uint32_t r = 0; r < len; ++r) {
            const double re = share<reciprocal>((g[r].re * vk.re - g[r].im * vk.im) * 2.0, P);
            const double im = share<reciprocal>((g[r].re * vk.im + g[r].im * vk.re) * 2.0, P);
            tr[r] = (k == 0 ? 0.0 : tr[r]) + re; // t starts at 0 + the first term
            ti[r] = (k == 0 ? 0.0 : ti[r]) + im;
        }
    }
    for (std::uint32_t k = 0; k < P.w; ++k) {
        cplx *__restrict g = G + (P.c0 + k) * n + b;
        const cplx vk = P.v[k];
        for (std::uint32_t r = 0; r < len; ++r) {
            g[r].re = g[r].re - (tr[r] * vk.re + ti[r] * vk.im);
            g[r].im = g[r].im - (ti[r] * vk.re - tr[r] * vk.im);
        }
    }
}

// the complex OD update of x against y with phase factor c and scale d
QUORVEL_INLINE void od_rows(cplx *__restrict X, cplx *__restrict Y, std::size_t len, cplx c,
                            double d) {
    for (std::size_t r = 0; r < len; ++r) {
        const cplx x = X[r], y = Y[r];
        const cplx u{c.re * x.re - c.im * x.im, c.re * x.im + c.im * x.re}; // c x
        const cplx a{((u.re - y.re) * 0.5) * d, ((u.im - y.im) * 0.5) * d};         // g
        const cplx b{(((-u.re) - y.re) * 0.5) / d, (((-u.im) - y.im) * 0.5) / d};   // f
        X[r] = cplx{(a.im - b.im) * c.im + (a.re - b.re) * c.re, // (g - f) conj(c)
                    (a.im - b.im) * c.re - (a.re - b.re) * c.im};
        Y[r] = cplx{(-a.re) - b.re, (-a.im) - b.im}; // -g - f
    }
}

// p = q = 1, the Toeplitz case: both width-1 reflections and the rotation in one sweep over the
// block, its two columns split into real and imaginary parts so that every loop runs one row per
// vector lane.  The pivot's parts are left in xr, xi; the other column goes back into G.
template <bool xrec, bool yrec>
QUORVEL_INLINE void pair(cplx *__restrict X, cplx *__restrict Y, double *__restrict xr,
                         double *__restrict xi, std::uint32_t len, const work &W, cplx vx,
                         double qx, cplx vy, double qy) {
    double yr[row_block], yi[row_block];
    for (std::uint32_t r = 0; r < len; ++r) {
        xr[r] = X[r].re;
        xi[r] = X[r].im;
        yr[r] = Y[r].re;
        yi[r] = Y[r].im;
    }
    const cplx c = W.c;
    const double d = W.d;
    for (std::uint32_t r = 0; r < len; ++r) {
        double ar = xr[r], ai = xi[r], br = yr[r], bi = yi[r];
        { // t = 0 + ((g v) 2)/s, g = g - t conj(v), for the pivot's column and for the other
            const double sr = (ar * vx.re - ai * vx.im) * 2.0, si = (ar * vx.im + ai * vx.re) * 2.0;
            const double tr = 0.0 + (xrec ? sr * qx : sr / qx), ti = 0.0 + (xrec ? si * qx : si / qx);
            ar = ar - (tr * vx.re + ti * vx.im);
            ai = ai - (ti * vx.re - tr * vx.im);
        }
        {
            const double sr = (br * vy.re - bi * vy.im) * 2.0, si = (br * vy.im + bi * vy.re) * 2.0;
            const double tr = 0.0 + (yrec ? sr * qy : sr / qy), ti = 0.0 + (yrec ? si * qy : si / qy);
            br = br - (tr * vy.re + ti * vy.im);
            bi = bi - (ti * vy.re - tr * vy.im);
        }
        const double ur = c.re * ar - c.im * ai, ui = c.re * ai + c.im * ar; // u = c x
        const double gr = ((ur - br) * 0.5) * d, gi = ((ui - bi) * 0.5) * d;
        const double fr = (((-ur) - br) * 0.5) / d, fi = (((-ui) - bi) * 0.5) / d;
        xr[r] = (gi - fi) * c.im + (gr - fr) * c.re; // (g - f) conj(c)
        xi[r] = (gi - fi) * c.re - (gr - fr) * c.im;
        yr[r] = (-gr) - fr; // -g - f
        yi[r] = (-gi) - fi;
    }
    for (std::uint32_t r = 0; r < len; ++r) Y[r] = cplx{yr[r], yi[r]};
}

// The p = q = 1 sweep once more in 4-lane vectors, for the driver: column i of L and its share of
// zeros are written from inside the loop.  They go out as ordinary stores, not non-temporal ones:
// here the loop feeds four output streams (both parts of the column and of the zeros), and
// non-temporal stores to four streams at once measured about 1.5 times slower than ordinary
// stores on the benchmark machine.  The same operations in the same order as `pair`.  Four rows are loaded as two interleaved vectors and split with unpack, which leaves
// the rows in the lane order 0, 2, 1, 3; unpack puts them back for G, a permute for L.
template <bool xrec, bool yrec, bool to_out>
__attribute__((target("avx2"))) void pair_streamed(cplx *__restrict X, cplx *__restrict Y,
                                                   double *__restrict xr, double *__restrict xi,
                                                   double *__restrict Lr, double *__restrict Li,
                                                   std::uint32_t len, const work &W, cplx vx,
                                                   double qx, cplx vy, double qy,
                                                   double *__restrict zr, double *__restrict zi,
                                                   std::uint32_t nz) {
    const __m256d vxr = _mm256_set1_pd(vx.re), vxi = _mm256_set1_pd(vx.im);
    const __m256d vyr = _mm256_set1_pd(vy.re), vyi = _mm256_set1_pd(vy.im);
    const __m256d qxv = _mm256_set1_pd(qx), qyv = _mm256_set1_pd(qy);
    const __m256d cr = _mm256_set1_pd(W.c.re), ci = _mm256_set1_pd(W.c.im);
    const __m256d dd = _mm256_set1_pd(W.d), half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2.0);
    const __m256d zero = _mm256_setzero_pd();
    const std::uint32_t steps = len / 4, per_step = steps ? (nz + steps - 1) / steps : 0;
    std::uint32_t z = 0, r = 0;
    double *xd = &X[0].re, *yd = &Y[0].re;
    // Three loops over the block instead of one: the two reflections, each leaving its rows in
    // the first level cache split into real and imaginary lanes (row order 0, 2, 1, 3 in each
    // group of four), then the rotation from there.  Each loop's chain of dependent operations is
    // about half as long as the whole row's, so the processor overlaps more rows; the extra loads
    // and stores stay in the first level cache (measured: about 6 % less time at n = 4000).
    alignas(32) double sa_r[row_block], sa_i[row_block], sb_r[row_block], sb_i[row_block];
    const std::uint32_t whole = len & ~3u;
    for (std::uint32_t j = 0; j < whole; j += 4) {
        const __m256d x01 = _mm256_loadu_pd(xd + 2 * j), x23 = _mm256_loadu_pd(xd + 2 * j + 4);
        const __m256d ar = _mm256_unpacklo_pd(x01, x23), ai = _mm256_unpackhi_pd(x01, x23);
        // t = 0 + ((g v) 2)/s, g = g - t conj(v), the pivot's column
        const __m256d sr = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(ar, vxr), _mm256_mul_pd(ai, vxi)), two);
        const __m256d si = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ar, vxi), _mm256_mul_pd(ai, vxr)), two);
        const __m256d tr = _mm256_add_pd(zero, xrec ? _mm256_mul_pd(sr, qxv) : _mm256_div_pd(sr, qxv));
        const __m256d ti = _mm256_add_pd(zero, xrec ? _mm256_mul_pd(si, qxv) : _mm256_div_pd(si, qxv));
        _mm256_store_pd(sa_r + j, _mm256_sub_pd(ar, _mm256_add_pd(_mm256_mul_pd(tr, vxr), _mm256_mul_pd(ti, vxi))));
        _mm256_store_pd(sa_i + j, _mm256_sub_pd(ai, _mm256_sub_pd(_mm256_mul_pd(ti, vxr), _mm256_mul_pd(tr, vxi))));
    }
    for (std::uint32_t j = 0; j < whole; j += 4) { // and the other column
        const __m256d y01 = _mm256_loadu_pd(yd + 2 * j), y23 = _mm256_loadu_pd(yd + 2 * j + 4);
        const __m256d br = _mm256_unpacklo_pd(y01, y23), bi = _mm256_unpackhi_pd(y01, y23);
        const __m256d sr = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(br, vyr), _mm256_mul_pd(bi, vyi)), two);
        const __m256d si = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(br, vyi), _mm256_mul_pd(bi, vyr)), two);
        const __m256d tr = _mm256_add_pd(zero, yrec ? _mm256_mul_pd(sr, qyv) : _mm256_div_pd(sr, qyv));
        const __m256d ti = _mm256_add_pd(zero, yrec ? _mm256_mul_pd(si, qyv) : _mm256_div_pd(si, qyv));
        _mm256_store_pd(sb_r + j, _mm256_sub_pd(br, _mm256_add_pd(_mm256_mul_pd(tr, vyr), _mm256_mul_pd(ti, vyi))));
        _mm256_store_pd(sb_i + j, _mm256_sub_pd(bi, _mm256_sub_pd(_mm256_mul_pd(ti, vyr), _mm256_mul_pd(tr, vyi))));
    }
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
    if (r < len) { // the last rows of the column through the plain sweep
        const std::uint32_t k = len - r;
        double tr_[4], ti_[4];
        double *pr = to_out ? xr + r : tr_, *pi = to_out ? xi + r : ti_;
        pair<xrec, yrec>(X + r, Y + r, pr, pi, k, W, vx, qx, vy, qy);
        for (std::uint32_t j = 0; j < k; ++j) {
            if (!to_out) X[r + j] = cplx{pr[j], pi[j]};
            Lr[r + j] = pr[j];
            Li[r + j] = pi[j];
        }
    }
    for (; z < nz; ++z) {
        _mm256_storeu_pd(zr + 4 * std::size_t{z}, zero);
        _mm256_storeu_pd(zi + 4 * std::size_t{z}, zero);
    }
}

// the streamed sweep for this block, if the processor, the alignment and the shape allow it
template <bool xrec, bool yrec>
QUORVEL_INLINE bool pair_streamed(cplx *X, cplx *Y, double *xr, double *xi, std::uint32_t b,
                                  std::uint32_t len, work &W, cplx vx, double qx, cplx vy,
                                  double qy, bool to_out) {
    static const bool vectors = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    double *Lr = W.Lre + b, *Li = W.Lim + b, *zr = W.Lre + W.zeros_done, *zi = W.Lim + W.zeros_done;
    const auto off = [](const double *p) { return reinterpret_cast<std::uintptr_t>(p) & 31; };
    const std::uint32_t nz = std::min(W.zeros_end - W.zeros_done, W.zeros_per_block) / 4;
    if (!vectors || !(W.stream || W.staged) || off(Lr) != 0 || off(Li) != 0 ||
        (nz != 0 && (off(zr) != 0 || off(zi) != 0)))
        return false;
    if (to_out)
        pair_streamed<xrec, yrec, true>(X, Y, xr, xi, Lr, Li, len, W, vx, qx, vy, qy, zr, zi, nz);
    else
        pair_streamed<xrec, yrec, false>(X, Y, xr, xi, Lr, Li, len, W, vx, qx, vy, qy, zr, zi, nz);
    W.zeros_done += 4 * nz;
    return true;
}

// rows [b, e) of the pivot column x <- 0 + F x from the window, which then moves down by the
// block: for row j >= delta, y = (z.re a - z.im b) + 0, (z.re b + z.im a) + 0 with z = x(j - delta)
QUORVEL_INLINE void shift_rows(cplx *__restrict x, std::uint32_t b, std::uint32_t e,
                               const work &W) {
    const std::uint32_t len = e - b, delta = W.delta;
    double *__restrict wr = W.wre, *__restrict wi = W.wim;
    std::uint32_t r0 = 0;
    for (; r0 < len && b + r0 < delta; ++r0) x[b + r0] = cplx{0.0, 0.0}; // empty rows of F
    if (r0 < len) {
        cplx *__restrict y = x + b + r0;
        const double *__restrict zr = wr + r0, *__restrict zi = wi + r0;
        const double *__restrict fa = W.fre + (b + r0 - delta), *__restrict fb = W.fim + (b + r0 - delta);
        for (std::uint32_t r = 0; r < len - r0; ++r)
            y[r] = cplx{(zr[r] * fa[r] - zi[r] * fb[r]) + 0.0, (zr[r] * fb[r] + zi[r] * fa[r]) + 0.0};
    }
    for (std::uint32_t r = 0; r < delta; ++r) {
        wr[r] = wr[len + r];
        wi[r] = wi[len + r];
    }
}

QUORVEL_INLINE void block(cplx *G, std::size_t n, std::uint32_t b, std::uint32_t e, work &W) {
    const std::uint32_t len = e - b;
    double own_r[row_block], own_i[row_block];
    const bool product = W.wre != nullptr;
    double *xr = product ? W.wre + W.delta : own_r, *xi = product ? W.wim + W.delta : own_i;
    cplx *pivot = G + W.pivot * n + b;
    if (W.rotate && W.pos != nullptr && W.neg != nullptr && W.pos->w == 1 && W.neg->w == 1) {
        // the positive part is column 0 and the negative part column 1: X holds the pivot
        const part &PX = W.x == 0 ? *W.pos : *W.neg, &PY = W.x == 0 ? *W.neg : *W.pos;
        cplx *X = G + W.x * n + b, *Y = G + W.y * n + b;
        const double qx = PX.reciprocal ? PX.rs : PX.s, qy = PY.reciprocal ? PY.rs : PY.s;
        if (W.Lre != nullptr &&
            (PX.reciprocal
                 ? PY.reciprocal ? pair_streamed<true, true>(X, Y, xr, xi, b, len, W, PX.v[0], qx, PY.v[0], qy, product)
                                 : pair_streamed<true, false>(X, Y, xr, xi, b, len, W, PX.v[0], qx, PY.v[0], qy, product)
                 : PY.reciprocal ? pair_streamed<false, true>(X, Y, xr, xi, b, len, W, PX.v[0], qx, PY.v[0], qy, product)
                                 : pair_streamed<false, false>(X, Y, xr, xi, b, len, W, PX.v[0], qx, PY.v[0], qy, product))) {
            if (product) shift_rows(G + W.pivot * n, b, e, W);
            return;
        }
        if (PX.reciprocal)
            PY.reciprocal ? pair<true, true>(X, Y, xr, xi, len, W, PX.v[0], qx, PY.v[0], qy)
                          : pair<true, false>(X, Y, xr, xi, len, W, PX.v[0], qx, PY.v[0], qy);
        else
            PY.reciprocal ? pair<false, true>(X, Y, xr, xi, len, W, PX.v[0], qx, PY.v[0], qy)
                          : pair<false, false>(X, Y, xr, xi, len, W, PX.v[0], qx, PY.v[0], qy);
        if (!product)
            for (std::uint32_t r = 0; r < len; ++r) pivot[r] = cplx{xr[r], xi[r]};
    } else {
        for (const part *P : {W.pos, W.neg})
            if (P != nullptr && P->w > 0) {
                if (P->reciprocal)
                    reflect<true>(G, n, b, len, *P);
                else
                    reflect<false>(G, n, b, len, *P);
            }
        if (W.rotate) od_rows(G + W.x * n + b, G + W.y * n + b, len, W.c, W.d);
        for (std::uint32_t r = 0; r < len; ++r) {
            xr[r] = pivot[r].re;
            xi[r] = pivot[r].im;
        }
    }
    if (W.Lre != nullptr) {
        put(W.Lre + b, xr, len, W.stream);
        put(W.Lim + b, xi, len, W.stream);
        const std::uint32_t z = std::min(W.zeros_end - W.zeros_done, W.zeros_per_block);
        put_zeros(W.Lre + W.zeros_done, z, W.stream);
        put_zeros(W.Lim + W.zeros_done, z, W.stream);
        W.zeros_done += z;
    }
    if (product) shift_rows(G + W.pivot * n, b, e, W);
}

// rows [begin, end) in blocks; with L streamed, the blocks are cut on the 64-byte lines of L
__attribute__((target_clones("avx2", "default"))) void pass(cplx *G, std::uint32_t n,
                                                            std::uint32_t begin, std::uint32_t end,
                                                            work &W) {
    std::uint32_t b = begin;
    if (W.Lre != nullptr && W.stream && b < end) {
        const auto lane = (reinterpret_cast<std::uintptr_t>(W.Lre + b) & 63) / sizeof(double);
        if (lane != 0) {
            const std::uint32_t e = std::min<std::uint32_t>(end, b + static_cast<std::uint32_t>(8 - lane));
            block(G, n, b, e, W);
            b = e;
        }
    }
    while (b < end) {
        const std::uint32_t e = end - b < row_block ? end : b + row_block;
        block(G, n, b, e, W);
        b = e;
    }
}

// v <- Householder vector of conj(row i's part), and its s = v^H v (one running sum)
void build(part &P, cplx *v, const cplx *G, std::uint32_t n, std::uint32_t i,
           void (*builder)(double *, std::uint32_t)) {
    for (std::uint32_t k = 0; k < P.w; ++k) {
        const cplx g = G[at(i, P.c0 + k, n)];
        v[k] = cplx{g.re, -g.im};
    }
    builder(&v[0].re, P.w);
    double s = 0.0;
    for (std::uint32_t k = 0; k < P.w; ++k) s = s + (v[k].re * v[k].re + v[k].im * v[k].im);
    P.v = v;
    P.s = s;
    P.reciprocal = exact_reciprocal(s, &P.rs);
}

// one step's working state: both Householder vectors (and room for the 1.0 of an empty negative
// part), the parts, what each block undergoes, and the window of the fused product
struct step_state {
    cplx both[fused_width + 1];
    part pos, neg;
    work W;
    double wre[2 * row_block], wim[2 * row_block];
};

// Step i on rows [i, end): the reduction, L(zeros_from..end-1, i) and the fused shift product.
// S keeps the step's transform and, in its window, the pivot values of the delta rows above `end`.
void complex_step(step_state &S, double *Gd, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                  std::uint32_t i, std::uint32_t end, double *vd, bool positive, double *Lre,
                  double *Lim, std::uint32_t zeros_from, bool stream, const double *fre,
                  const double *fim, std::uint32_t delta, bool keep_scratch) {
    cplx *G = as_cplx(Gd), *v = as_cplx(vd);
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    const bool fused = static_cast<std::size_t>(p) + q <= fused_width;
    cplx *vp = fused ? S.both : v, *vn = fused ? S.both + p : v;
    part &pos = S.pos, &neg = S.neg;
    pos.w = p;
    neg.w = q;
    neg.c0 = p;
    work &W = S.W;
    W.stream = stream;
    W.pivot = positive ? 0 : last;

    build(pos, vp, G, n, i, complex_householder_1);
    if (fused) {
        build(neg, vn, G, n, i, complex_householder_2); // row i's negative part is not yet touched
        W.pos = &pos;
        W.neg = &neg;
        pass(G, n, i, i + 1, W); // row i first: the rotation needs its pivots
    } else {
        W.pos = &pos;
        pass(G, n, i, end, W);
        build(neg, vn, G, n, i, complex_householder_2);
        W.pos = nullptr;
        W.neg = &neg;
        pass(G, n, i, end, W);
    }

    // the rotation of columns 0 and p+q-1 with the pivots of the surviving column x and of y
    W.x = positive ? 0 : last;
    W.y = positive ? last : 0;
    const cplx A = G[at(i, W.x, n)], B = G[at(i, W.y, n)];
    if (last != 0 && !(B.re == 0.0 && B.im == 0.0)) {
        const double absA = std::sqrt(A.re * A.re + A.im * A.im);
        const cplx al{A.re / absA, -(A.im / absA)}; // conj of A's unit phase
        const double absB = std::sqrt(B.re * B.re + B.im * B.im);
        const cplx be{B.re / absB, -(B.im / absB)};
        W.rotate = true;
        W.c = cplx{be.re * al.re + be.im * al.im, be.re * al.im - be.im * al.re};
        W.d = std::sqrt((absB + absA) / (absA - absB));
    }
    W.Lre = Lre;
    W.Lim = Lim;
    const part *reflections[2] = {W.pos, W.neg};
    W.pos = W.neg = nullptr;
    pass(G, n, i, i + 1, W); // row i: rotation and copy only
    if (fused) {
        W.pos = reflections[0];
        W.neg = reflections[1];
    }
    if (Lre != nullptr) { // the zeros of rows zeros_from..i-1, a share with each block below
        const std::uint32_t blocks = (end - i - 1) / row_block + 1;
        W.zeros_done = zeros_from;
        W.zeros_end = i;
        W.zeros_per_block = ((i - zeros_from) / blocks + 8) & ~7u;
        while (W.zeros_done < i && (reinterpret_cast<std::uintptr_t>(Lre + W.zeros_done) & 31) != 0) {
            put_zeros(Lre + W.zeros_done, 1, stream); // up to the first 32-byte boundary
            put_zeros(Lim + W.zeros_done, 1, stream);
            ++W.zeros_done;
        }
    }
    double *wre = S.wre, *wim = S.wim;
    if (fre != nullptr) { // the product of row i, and the window above row i + 1
        cplx *x = G + W.pivot * n;
        for (std::uint32_t r = 0; r < delta; ++r) {
            const bool inside = i + 1 + r >= delta;
            wre[r] = inside ? x[i + 1 + r - delta].re : 0.0;
            wim[r] = inside ? x[i + 1 + r - delta].im : 0.0;
        }
        if (i >= delta) {
            const cplx z = x[i - delta];
            const double a = fre[i - delta], b = fim[i - delta];
            x[i] = cplx{(z.re * a - z.im * b) + 0.0, (z.re * b + z.im * a) + 0.0};
        } else {
            x[i] = cplx{0.0, 0.0};
        }
        W.fre = fre;
        W.fim = fim;
        W.delta = delta;
        W.wre = wre;
        W.wim = wim;
    }
    pass(G, n, i + 1, end, W);
    if (Lre != nullptr) {
        put_zeros(Lre + W.zeros_done, W.zeros_end - W.zeros_done, stream);
        put_zeros(Lim + W.zeros_done, W.zeros_end - W.zeros_done, stream);
    }

    if (keep_scratch && fused) { // the scratch as the builders leave it, one part after the other
        if (p > 0) std::copy(vp, vp + p, v);
        else v[0].re = 1.0;
        if (q > 0) std::copy(vn, vn + q, v);
        else v[0].re = 1.0;
    }
}

} // namespace

void complex_reduce(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                    double *v, bool positive, double *Lre, double *Lim, bool stream,
                    const double *fre, const double *fim, std::uint32_t delta, bool keep_scratch) {
    step_state S;
    complex_step(S, G, p, q, n, i, n, v, positive, Lre, Lim, 0, stream, fre, fim, delta,
                 keep_scratch);
}

namespace {

// the phases' view of the complex steps
struct complex_ops {
    using elem = cplx;
    struct args {
        double *G;
        std::uint32_t p, q, n; // n: rows, and the column stride of L
        std::uint32_t ld;      // the column stride of G, in complex values
        double *Lre, *Lim;
        const double *fre, *fim;
        std::uint32_t delta;
        bool stream;
    };
    struct plan {
        part pos, neg;
        cplx v[phase_max_width + 1];
        work W;
        double below_re[phase_max_delta], below_im[phase_max_delta]; // pivots above the ranges
    };

    static double jnorm(const args &A, std::uint32_t j) {
        return complex_jnorm(A.G, A.p, A.q, A.ld, j);
    }

    static void head(plan &P, const args &A, std::uint32_t j, bool positive, std::uint32_t end,
                     std::uint32_t zeros_from, double *stage) {
        step_state S;
        double *Lre = stage + 2 * std::size_t{j - zeros_from} * phase_max_steps - zeros_from;
        complex_step(S, A.G, A.p, A.q, A.ld, j, end, nullptr, positive, Lre, Lre + phase_max_steps,
                     zeros_from, false, A.fre, A.fim, A.delta, false);
        const std::size_t w = std::max<std::size_t>(std::size_t{A.p} + A.q, std::size_t{A.p} + 1);
        std::copy(S.both, S.both + w, P.v);
        P.pos = S.pos;
        P.neg = S.neg;
        P.pos.v = P.v;
        P.neg.v = P.v + A.p;
        P.W = S.W;
        P.W.pos = &P.pos;
        P.W.neg = &P.neg;
        std::copy(S.wre, S.wre + A.delta, P.below_re);
        std::copy(S.wim, S.wim + A.delta, P.below_im);
    }

    // one run of rows through a phase: every step's window and what each block undergoes, and
    // the thread's stage for the columns of L
    struct sweep {
        double wre[phase_max_steps][phase_max_delta + row_block];
        double wim[phase_max_steps][phase_max_delta + row_block];
        work W[phase_max_steps];
        std::uint32_t k = 0;
        double *stage = nullptr;
    };
    static constexpr std::uint32_t window_doubles = 2;

    static void start(const args &A, const plan *plans, std::uint32_t k, std::uint32_t i,
                      const double *above, sweep &S);

    // the pivot values of the delta rows above the next row, at each step (real parts, then
    // imaginary ones): what the rows below start from
    static void handoff(const sweep &S, double *dst) {
        for (std::uint32_t s = 0; s < S.k; ++s) {
            const std::uint32_t delta = S.W[s].delta;
            std::copy(S.wre[s], S.wre[s] + delta, dst + 2 * s * delta);
            std::copy(S.wim[s], S.wim[s] + delta, dst + (2 * s + 1) * delta);
        }
    }

    // rows [lo, hi) through the sweep's steps, a step at a time: each column of L then leaves in
    // one sequential run
    static void rows(const args &A, sweep &S, std::uint32_t lo, std::uint32_t hi) {
        cplx *G = as_cplx(A.G);
        if (S.stage == nullptr || hi - lo > phase_stage_rows) {
            for (std::uint32_t s = 0; s < S.k; ++s) pass(G, A.ld, lo, hi, S.W[s]);
            return;
        }
        // the columns of L first into the stage, then out in one tight loop each: the sweep's
        // ordinary stores would read L first, and streamed ones mixed with it stall it
        const std::size_t R = phase_stage_rows;
        for (std::uint32_t s = 0; s < S.k; ++s) {
            work W = S.W[s];
            W.Lre = S.stage + 2 * s * R - lo;
            W.Lim = S.stage + (2 * s + 1) * R - lo;
            W.staged = true;
            W.stream = false;
            pass(G, A.ld, lo, hi, W);
        }
        for (std::uint32_t s = 0; s < S.k; ++s) {
            put(S.W[s].Lre + lo, S.stage + 2 * s * R, hi - lo, A.stream);
            put(S.W[s].Lim + lo, S.stage + (2 * s + 1) * R, hi - lo, A.stream);
        }
    }

    // the triangle's k columns of L, rows [a, a + rows), from the stage the head steps left them in
    static void put_triangle(const args &A, const double *stage, std::uint32_t a, std::uint32_t k,
                             std::uint32_t rows) {
        for (std::uint32_t s = 0; s < k; ++s) {
            put(A.Lre + at(a, a + s, A.n), stage + 2 * std::size_t{s} * phase_max_steps, rows, A.stream);
            put(A.Lim + at(a, a + s, A.n), stage + (2 * std::size_t{s} + 1) * phase_max_steps, rows,
                A.stream);
        }
    }
    static void zeros(const args &A, std::uint32_t i, std::uint32_t k, std::uint32_t z0,
                      std::uint32_t z1) {
        for (std::uint32_t s = 0; s < k; ++s) {
            put_zeros(A.Lre + at(z0, i + s, A.n), z1 - z0, A.stream);
            put_zeros(A.Lim + at(z0, i + s, A.n), z1 - z0, A.stream);
        }
    }

    static void fence() { _mm_sfence(); }
};

// S set for steps i..i+k-1, its windows from the rows above: the triangle's values for the
// rows right below it, else those handed down
void complex_ops::start(const args &A, const plan *plans, std::uint32_t k, std::uint32_t i,
                        const double *above, sweep &S) {
    const std::uint32_t delta = A.delta;
    for (std::uint32_t s = 0; s < k; ++s) {
        const double *re = above != nullptr ? above + 2 * s * delta : plans[s].below_re;
        const double *im = above != nullptr ? above + (2 * s + 1) * delta : plans[s].below_im;
        std::copy(re, re + delta, S.wre[s]);
        std::copy(im, im + delta, S.wim[s]);
    }
    for (std::uint32_t s = 0; s < k; ++s) {
        work &W = S.W[s];
        W = plans[s].W;
        W.Lre = A.Lre + at(0, i + s, A.n);
        W.Lim = A.Lim + at(0, i + s, A.n);
        W.stream = A.stream;
        W.zeros_done = W.zeros_end = W.zeros_per_block = 0;
        W.wre = S.wre[s];
        W.wim = S.wim[s];
        W.fre = A.fre;
        W.fim = A.fim;
    }
    S.k = k;
}

} // namespace

std::int32_t complex_phases(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                            std::uint32_t m, double *Lre, double *Lim, double *d,
                            const double *fre, const double *fim, std::uint32_t delta,
                            bool stream, unsigned threads) {
    return run_phases<complex_ops>(complex_ops::args{G, p, q, n, n, Lre, Lim, fre, fim, delta, stream},
                                   m, d, threads);
}

} // namespace quorvel

extern "C" {

/* row i of the complex G to proper form with its pivot in column 0 (positive J-norm) */
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::complex_reduce(G, p, q, n, i, v, true, nullptr, nullptr, false, nullptr, nullptr, 0, true);
}

/* row i of the complex G to proper form with its pivot in column p+q-1 (negative J-norm) */
void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::complex_reduce(G, p, q, n, i, v, false, nullptr, nullptr, false, nullptr, nullptr, 0, true);
}

}
