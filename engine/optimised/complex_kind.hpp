// The complex number kind of the optimised engine: its arithmetic on blocks of rows, each row's
// operations exactly those of the stated algorithm and in its order.  The generic step, pass and
// phases (step.hpp, phase_ops.hpp) only order these kernels; kind.hpp lists what a kind provides.
#pragma once

#include "jnorm.hpp"
#include "part.hpp"
#include "processor.hpp"
#include "quorvel.h"
#include "tuning.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quorvel {

struct complex_kind {
    using elem = cplx;
    // rows of +0 are taken through every step: none are known to stay so
    template <class P, class R> static bool keeps_zeros(const P &, const P &, bool, const R &) {
        return false;
    }
    // p = q = 1 goes through the pair sweep only in a step with a rotation
    static constexpr bool pair_without_rotation = false;
    // no step in one sweep with the down-shift (shift_step)
    static constexpr bool steps_in_one_sweep = false;
    // a factor of at least this many doubles is streamed past the caches
    static constexpr std::size_t stream_from = complex_stream_from;
    static constexpr unsigned planes = 2; // doubles per element, and arrays of L: re, im
    static constexpr bool column_is_plane = false;
    static constexpr void (*householder_first)(double *, std::uint32_t) = complex_householder_1;
    static constexpr void (*householder_last)(double *, std::uint32_t) = complex_householder_2;

    static elem *elems(double *G) { return as_cplx(G); }
    static const elem *elems(const double *G) { return as_cplx(G); }

    // J-norm of row i: one running sum of squared moduli (re*re + im*im), + over the positive
    static double jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                        std::uint32_t i) {
        return complex_jnorm(G, p, q, n, i);
    }

    // the Householder vector of a part is built from conj(row i); v_k^H v_k of s = v^H v
    static elem householder_input(elem g) { return cplx{g.re, -g.im}; }
    // a part of one entry takes the builder
    static bool width_one_vector(elem, elem &) { return false; }
    static double abs2(elem v) { return v.re * v.re + v.im * v.im; }
    static void set_unit(elem &v) { v.re = 1.0; }

    struct rotation {
        cplx c{0.0, 0.0}; // the phase factor conj(pX) pY
        double d = 0.0;   // the OD scale
    };
    // The rotation that annihilates Y0 against X0, from alpha = conj(X0/|X0|) and beta =
    // conj(Y0/|Y0|): c = alpha conj(beta), d = sqrt((|Y0| + |X0|)/(|X0| - |Y0|)).  None when the
    // squared magnitude of Y0 is zero, as in complex_od_method_pos: Y0 zero, or so small that its
    // square underflows (a NaN part goes on).
    static bool plan_rotation(elem A, elem B, rotation &R) {
        if (B.re * B.re + B.im * B.im == 0.0) return false;
        const double absA = std::sqrt(A.re * A.re + A.im * A.im);
        const cplx al{A.re / absA, -(A.im / absA)}; // conj of A's unit phase
        const double absB = std::sqrt(B.re * B.re + B.im * B.im);
        const cplx be{B.re / absB, -(B.im / absB)};
        R.c = cplx{be.re * al.re + be.im * al.im, be.re * al.im - be.im * al.re};
        R.d = std::sqrt((absB + absA) / (absA - absB));
        return true;
    }

    // the complex OD update of one pair: u = c x, g = ((u - y)/2) d, f = ((-u - y)/2)/d,
    // x = (g - f) conj(c), y = -g - f
    static QUORVEL_INLINE void od(double xr, double xi, double yr, double yi, const rotation &R,
                                  double &Xr, double &Xi, double &Yr, double &Yi) {
        const cplx c = R.c;
        const double d = R.d;
        const double ur = c.re * xr - c.im * xi, ui = c.re * xi + c.im * xr; // u = c x
        const double gr = ((ur - yr) * 0.5) * d, gi = ((ui - yi) * 0.5) * d;
        const double fr = (((-ur) - yr) * 0.5) / d, fi = (((-ui) - yi) * 0.5) / d;
        Xr = (gi - fi) * c.im + (gr - fr) * c.re; // (g - f) conj(c)
        Xi = (gi - fi) * c.re - (gr - fr) * c.im;
        Yr = (-gr) - fr; // -g - f
        Yi = (-gi) - fi;
    }

    // one part of one term of t: x / s, or x * (1/s) when s is a power of two: the same quotient
    template <bool reciprocal> static QUORVEL_INLINE double share(double x, double q) {
        return reciprocal ? x * q : x / q;
    }

    // a width-1 part reflection of one entry g: t = 0 + ((g v) 2)/s, g = g - t conj(v)
    template <bool reciprocal>
    static QUORVEL_INLINE void reflect_one(double &gr, double &gi, cplx v, double q) {
        const double sr = (gr * v.re - gi * v.im) * 2.0, si = (gr * v.im + gi * v.re) * 2.0;
        const double tr = 0.0 + share<reciprocal>(sr, q), ti = 0.0 + share<reciprocal>(si, q);
        gr = gr - (tr * v.re + ti * v.im);
        gi = gi - (ti * v.re - tr * v.im);
    }

    // per row r: t = sum_k ((g v_k) 2)/s, each part of each term divided on its own, in k order;
    // then g = g - t conj(v_k)
    template <bool reciprocal>
    static QUORVEL_INLINE void reflect(elem *G, std::size_t n, std::size_t b, std::uint32_t len,
                                       const part<elem> &P) {
        const double q = P.divisor();
        double tr[row_block], ti[row_block];
        for (std::uint32_t k = 0; k < P.w; ++k) {
            const cplx *__restrict g = G + (P.c0 + k) * n + b;
            const cplx vk = P.v[k];
            for (std::uint32_t r = 0; r < len; ++r) {
                const double re = share<reciprocal>((g[r].re * vk.re - g[r].im * vk.im) * 2.0, q);
                const double im = share<reciprocal>((g[r].re * vk.im + g[r].im * vk.re) * 2.0, q);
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

    // the complex OD update of column x against column y over a block
    static QUORVEL_INLINE void od_rows(elem *__restrict X, elem *__restrict Y, std::size_t len,
                                       const rotation &R) {
        for (std::size_t r = 0; r < len; ++r)
            od(X[r].re, X[r].im, Y[r].re, Y[r].im, R, X[r].re, X[r].im, Y[r].re, Y[r].im);
    }

    // the pivot's rows split into the planes `out`
    static QUORVEL_INLINE void gather(const elem *pivot, double *const out[2], std::uint32_t len) {
        for (std::uint32_t r = 0; r < len; ++r) {
            out[0][r] = pivot[r].re;
            out[1][r] = pivot[r].im;
        }
    }

    // one value of the shifted column, (z.re a - z.im b) + 0, (z.re b + z.im a) + 0 with
    // a + ib = f(k), and the planes of a value
    static QUORVEL_INLINE elem shifted(elem z, const double *const f[2], std::size_t k) {
        const double a = f[0][k], b = f[1][k];
        return cplx{(z.re * a - z.im * b) + 0.0, (z.re * b + z.im * a) + 0.0};
    }
    static QUORVEL_INLINE elem join(const double *const w[2], std::size_t r) {
        return cplx{w[0][r], w[1][r]};
    }
    static QUORVEL_INLINE void split(elem z, double *const w[2], std::size_t r) {
        w[0][r] = z.re;
        w[1][r] = z.im;
    }
    static constexpr elem zero() { return cplx{0.0, 0.0}; }
    // s = z f(k) + s, a term of one row of the general product, formed in full and then added
    static QUORVEL_INLINE void add_term(elem &s, elem z, const double *const f[2], std::size_t k) {
        s.re = (z.re * f[0][k] - z.im * f[1][k]) + s.re;
        s.im = (z.re * f[1][k] + z.im * f[0][k]) + s.im;
    }

    // p = q = 1, the Toeplitz case: both width-1 reflections and the rotation in one sweep over
    // the block, its two columns split into real and imaginary parts so that every loop runs one
    // row per vector lane.  The pivot's parts are left in xr, xi; the other column goes back into G.
    template <bool xrec, bool yrec>
    static QUORVEL_INLINE void pair(cplx *__restrict X, cplx *__restrict Y, double *__restrict xr,
                                    double *__restrict xi, std::uint32_t len, const rotation &R,
                                    cplx vx, double qx, cplx vy, double qy) {
        double yr[row_block], yi[row_block];
        for (std::uint32_t r = 0; r < len; ++r) {
            xr[r] = X[r].re;
            xi[r] = X[r].im;
            yr[r] = Y[r].re;
            yi[r] = Y[r].im;
        }
        for (std::uint32_t r = 0; r < len; ++r) {
            double ar = xr[r], ai = xi[r], br = yr[r], bi = yi[r];
            reflect_one<xrec>(ar, ai, vx, qx); // the pivot's column
            reflect_one<yrec>(br, bi, vy, qy); // and the other
            od(ar, ai, br, bi, R, xr[r], xi[r], yr[r], yi[r]);
        }
        for (std::uint32_t r = 0; r < len; ++r) Y[r] = cplx{yr[r], yi[r]};
    }

    // the reflections of the pivot's column X and of the other, Y
    template <class W> static const part<elem> &x_part(const W &w) { return w.x == 0 ? *w.pos : *w.neg; }
    template <class W> static const part<elem> &y_part(const W &w) { return w.x == 0 ? *w.neg : *w.pos; }

    template <class W>
    static QUORVEL_INLINE void fused_pair(elem *G, std::size_t n, std::uint32_t b, std::uint32_t len,
                                          const W &w, double *const out[2], bool to_out) {
        const part<elem> &PX = x_part(w), &PY = y_part(w);
        cplx *X = G + w.x * n + b, *Y = G + w.y * n + b;
        const double qx = PX.divisor(), qy = PY.divisor();
        if (PX.reciprocal)
            PY.reciprocal ? pair<true, true>(X, Y, out[0], out[1], len, w.rot, PX.v[0], qx, PY.v[0], qy)
                          : pair<true, false>(X, Y, out[0], out[1], len, w.rot, PX.v[0], qx, PY.v[0], qy);
        else
            PY.reciprocal ? pair<false, true>(X, Y, out[0], out[1], len, w.rot, PX.v[0], qx, PY.v[0], qy)
                          : pair<false, false>(X, Y, out[0], out[1], len, w.rot, PX.v[0], qx, PY.v[0], qy);
        if (!to_out) // the pivot back into G; with the product it goes to the window only
            for (std::uint32_t r = 0; r < len; ++r) X[r] = cplx{out[0][r], out[1][r]};
    }

    // the vector sweep for this block, if the processor, the alignment and the shape allow it
    template <class W>
    static QUORVEL_INLINE bool vector_pair(elem *G, std::size_t n, std::uint32_t b,
                                           std::uint32_t len, W &w, double *const out[2],
                                           bool to_out) {
        return complex_vector_pair<complex_kind>(G, n, b, len, w, out, to_out);
    }
};

} // namespace quorvel
