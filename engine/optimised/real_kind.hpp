// The real number kind of the optimised engine: its arithmetic on blocks of rows, each row's
// operations exactly those of the stated algorithm and in its order.  The generic step, pass and
// phases (step.hpp, phase_ops.hpp) only order these kernels; kind.hpp lists what a kind provides.
#pragma once

#include "jnorm.hpp"
#include "pair_sweep.hpp"
#include "part.hpp"
#include "processor.hpp"
#include "quorvel.h"
#include "sink.hpp"
#include "streams.hpp"
#include "tuning.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quorvel {

// The p = q = 1 sweep in vectors of 8 lanes and of 4, each built for its vector unit (in the
// processor's folder)
void sweep8(const pair_sweep &S, bool rx, bool ry, bool rotate, bool stream);
void sweep4(const pair_sweep &S, bool rx, bool ry, bool rotate, bool stream);
// the p = q = 1 step's rows below row i with F the down-shift by one row (pair_step.hpp)
struct shift_sweep;
double shift8(const shift_sweep &S, bool rx, bool ry, bool rotate, bool stream);
double shift4(const shift_sweep &S, bool rx, bool ry, bool rotate, bool stream);

struct real_kind {
    using elem = double;
    // p = q = 1 goes through the pair sweep also in a step without rotation
    static constexpr bool pair_without_rotation = true;
    // p = q = 1 with F the down-shift by one row takes the whole step in one sweep, on a
    // processor with vectors (shift_step)
    static constexpr bool steps_in_one_sweep = true;
    static bool shift_sweeps() { return the_vector_unit() != vector_unit::none; }
    // a factor of at least this many doubles is streamed past the caches
    static constexpr std::size_t stream_from = real_stream_from;
    static constexpr unsigned planes = 1;      // doubles per element, and arrays of L
    static constexpr bool column_is_plane = true; // a column of G is already an array of L
    static constexpr void (*householder_first)(double *, std::uint32_t) = real_householder_1;
    static constexpr void (*householder_last)(double *, std::uint32_t) = real_householder_2;

    static elem *elems(double *G) { return G; }
    static const elem *elems(const double *G) { return G; }

    static double jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                        std::uint32_t i) {
        return real_jnorm(G, p, q, n, i);
    }

    // the Householder builder's input from row i's entry, and v_k v_k of s = v'v
    static elem householder_input(elem g) { return g; }
    // The builders' vector of one entry x whose square is normal: sqrt(x x) is |x| exactly in
    // binary arithmetic rounded to nearest, so x/|x| = w = +-1, sqrt(w w) = 1 and w/1 + w =
    // 2 sign(x).  Known without the two roots and divisions that lie on each step's critical path;
    // false for squares that are zero, subnormal, infinite or NaN, which the builder takes.
    static bool width_one_vector(elem x, elem &v) {
        const double s = x * x;
        if (!(s >= 0x1p-1022 && s < HUGE_VAL)) return false;
        v = std::copysign(2.0, x);
        return true;
    }
    static double abs2(elem v) { return v * v; }
    static void set_unit(elem &v) { v = 1.0; }

    struct rotation {
        double d = 0.0; // the OD scale
    };
    // the rotation that annihilates Y0 against X0: d = sqrt((X0 + Y0)/(X0 - Y0)); none when Y0
    // is zero already (a NaN goes on)
    static bool plan_rotation(elem X0, elem Y0, rotation &R) {
        if (Y0 == 0.0) return false;
        R.d = std::sqrt((X0 + Y0) / (X0 - Y0));
        return true;
    }

    // whether the step maps rows of +0 onto +0: both parts' vectors, s and 1/s finite, and the
    // rotation's d finite and positive
    static bool keeps_zeros(const part<elem> &pos, const part<elem> &neg, bool rotate,
                            const rotation &R) {
        for (const part<elem> *P : {&pos, &neg}) {
            for (std::uint32_t k = 0; k < P->w; ++k)
                if (!std::isfinite(P->v[k])) return false;
            if (!std::isfinite(P->s) || (P->reciprocal && !std::isfinite(P->rs))) return false;
        }
        return !rotate || (R.d > 0.0 && R.d < HUGE_VAL);
    }

    // whether the part's reflection maps each zero of either sign onto itself: t = 0 + (+-0 v)/s
    // is +0 and +-0 - (+0) v = +-0 for v and s finite and positive (a negative v turns -0 into +0)
    static bool keeps_own_zeros(const part<elem> &P) {
        const double q = P.divisor();
        return P.w == 1 && P.v[0] > 0.0 && P.v[0] < HUGE_VAL && q > 0.0 && q < HUGE_VAL;
    }

    // OD update of one pair: g = ((x - y)/2) d, f = ((x + y)/2)/d, x = g + f, y = f - g
    static QUORVEL_INLINE void od(double x, double y, double d, double &xn, double &yn) {
        const double g = ((x - y) * 0.5) * d;
        const double f = ((x + y) * 0.5) / d;
        xn = g + f;
        yn = f - g;
    }

    // ((g * 2) * v_k) / s, or the same quotient as a product by 1/s when s is a power of two.
    // `q` is s or 1/s, passed by value so that no store into G can be taken to change it.
    template <bool reciprocal> static QUORVEL_INLINE double term(double g, double vk, double q) {
        return reciprocal ? ((g * 2.0) * vk) * q : ((g * 2.0) * vk) / q;
    }

    // per row r of the block: t = sum_k ((G(r,c0+k) * 2) * v_k) / s in k order, then
    // G(r,c0+k) = G(r,c0+k) - t v_k; the rows run in the vector lanes
    template <bool reciprocal>
    static QUORVEL_INLINE void reflect(elem *G, std::size_t n, std::size_t b, std::uint32_t len,
                                       const part<elem> &P) {
        const double q = P.divisor();
        if (P.w == 1) { // one column: t and the update in one sweep
            double *__restrict g = G + P.c0 * n + b;
            const double v0 = P.v[0];
            for (std::uint32_t r = 0; r < len; ++r) {
                const double t = 0.0 + term<reciprocal>(g[r], v0, q);
                g[r] = g[r] - t * v0;
            }
            return;
        }
        double t[row_block];
        {
            const double *__restrict g = G + P.c0 * n + b;
            const double v0 = P.v[0];
            for (std::uint32_t r = 0; r < len; ++r) t[r] = 0.0 + term<reciprocal>(g[r], v0, q);
        }
        for (std::uint32_t k = 1; k < P.w; ++k) {
            const double *__restrict g = G + (P.c0 + k) * n + b;
            const double vk = P.v[k];
            for (std::uint32_t r = 0; r < len; ++r) t[r] = t[r] + term<reciprocal>(g[r], vk, q);
        }
        for (std::uint32_t k = 0; k < P.w; ++k) {
            double *__restrict g = G + (P.c0 + k) * n + b;
            const double vk = P.v[k];
            for (std::uint32_t r = 0; r < len; ++r) g[r] = g[r] - t[r] * vk;
        }
    }

    // the OD update of column x against column y over a block
    static QUORVEL_INLINE void od_rows(elem *__restrict x, elem *__restrict y, std::size_t len,
                                       const rotation &R) {
        for (std::size_t r = 0; r < len; ++r) od(x[r], y[r], R.d, x[r], y[r]);
    }

    // the pivot's rows into the planes `out`, unless they are the pivot column itself
    static QUORVEL_INLINE void gather(const elem *pivot, double *const out[2], std::uint32_t len) {
        if (out[0] != pivot)
            for (std::uint32_t r = 0; r < len; ++r) out[0][r] = pivot[r];
    }

    // one value of the shifted column, 0 + z f(k), and its planes
    static QUORVEL_INLINE elem shifted(elem z, const double *const f[2], std::size_t k) {
        return 0.0 + z * f[0][k];
    }
    static QUORVEL_INLINE elem join(const double *const w[2], std::size_t r) { return w[0][r]; }
    static QUORVEL_INLINE void split(elem z, double *const w[2], std::size_t r) { w[0][r] = z; }
    static constexpr elem zero() { return 0.0; }
    // s = s + z f(k), a term of one row of the general product
    static QUORVEL_INLINE void add_term(elem &s, elem z, const double *const f[2], std::size_t k) {
        s = s + z * f[0][k];
    }

    // row i's two width-1 reflections, of the pivot a (part X) and of b (part Y)
    static QUORVEL_INLINE void reflect_pair(double &a, double &b, const part<elem> &X,
                                            const part<elem> &Y) {
        a = a - (0.0 + (X.reciprocal ? term<true>(a, X.v[0], X.rs) : term<false>(a, X.v[0], X.s))) *
                    X.v[0];
        b = b - (0.0 + (Y.reciprocal ? term<true>(b, Y.v[0], Y.rs) : term<false>(b, Y.v[0], Y.s))) *
                    Y.v[0];
    }

    // the rows below row i of a step with p = q = 1 and F the down-shift, in the widest vectors
    // the processor has; x'(end-1), the last row's pivot as the rotation left it
    static double shift_rows(const shift_sweep &S, bool rx, bool ry, bool rotate, bool stream) {
        return (the_vector_unit() == vector_unit::eight ? shift8 : shift4)(S, rx, ry, rotate, stream);
    }

    // p = q = 1, the Toeplitz case: both width-1 reflections and the rotation in one sweep, each
    // row held in registers from its load to its store.  The pivot goes to out[0] (the window
    // ahead of the product) or back into G.
    template <bool rp, bool rn, bool positive, bool to_out>
    static QUORVEL_INLINE void pair(double *__restrict g0, double *__restrict g1,
                                    double *__restrict out, std::uint32_t len,
                                    const part<elem> &P, const part<elem> &N, bool rotate,
                                    double d) {
        const double vp = P.v[0], vn = N.v[0], qp = P.divisor(), qn = N.divisor();
        for (std::uint32_t r = 0; r < len; ++r) {
            double a = g0[r], b = g1[r];
            a = a - (0.0 + term<rp>(a, vp, qp)) * vp;
            b = b - (0.0 + term<rn>(b, vn, qn)) * vn;
            double xn = positive ? a : b, yn = positive ? b : a;
            if (rotate) od(positive ? a : b, positive ? b : a, d, xn, yn);
            (positive ? g1 : g0)[r] = yn;
            (to_out ? out : positive ? g0 : g1)[r] = xn;
        }
    }

    template <class W>
    static QUORVEL_INLINE void fused_pair(elem *G, std::size_t n, std::uint32_t b, std::uint32_t len,
                                          const W &w, double *const out[2], bool to_out) {
        double *g0 = G + b, *g1 = G + n + b;
        const bool positive = w.pivot == 0, rotate = w.rotate;
        const part<elem> &P = *w.pos, &N = *w.neg;
        const double d = rotate ? w.rot.d : 0.0;
#define QUORVEL_PAIR(rp, rn)                                                                       \
    (to_out ? positive ? pair<rp, rn, true, true>(g0, g1, out[0], len, P, N, rotate, d)             \
                       : pair<rp, rn, false, true>(g0, g1, out[0], len, P, N, rotate, d)            \
     : positive ? pair<rp, rn, true, false>(g0, g1, out[0], len, P, N, rotate, d)                   \
                : pair<rp, rn, false, false>(g0, g1, out[0], len, P, N, rotate, d))
        if (P.reciprocal) N.reciprocal ? QUORVEL_PAIR(true, true) : QUORVEL_PAIR(true, false);
        else N.reciprocal ? QUORVEL_PAIR(false, true) : QUORVEL_PAIR(false, false);
#undef QUORVEL_PAIR
    }

    // The p = q = 1 sweep in the widest vectors the processor has (8 lanes, else 4): column i of
    // L and its share of zeros leave from inside the loop (pair_sweep.hpp).  L may lie anywhere
    // unless it is streamed; then it and the zeros are aligned to the vectors, which the pass
    // and the step arrange.  false, with nothing done, where they are not, or without vectors.
    template <class W>
    static QUORVEL_INLINE bool vector_pair(elem *G, std::size_t n, std::uint32_t b,
                                           std::uint32_t len, W &w, double *const out[2],
                                           bool to_out) {
        const vector_unit unit = the_vector_unit();
        if (unit == vector_unit::none) return false;
        const std::uint32_t lanes = unit == vector_unit::eight ? 8 : 4;
        double *L = w.L.plane[0] + b, *zeros = w.L.plane[0] + w.zeros_done;
        const std::uint32_t nz = w.zeros_share() / lanes;
        const bool nt = w.L.mode == sink_mode::stream;
        const std::uintptr_t bytes = lanes * sizeof(double);
        if (nt && (!aligned(L, bytes) || (nz != 0 && !aligned(zeros, bytes)))) return false;
        const bool positive = w.pivot == 0;
        const part<elem> &X = positive ? *w.pos : *w.neg, &Y = positive ? *w.neg : *w.pos;
        double *g0 = G + b, *g1 = G + n + b;
        const pair_sweep S{positive ? g0 : g1, positive ? g1 : g0, to_out ? out[0] : nullptr,
                           L, zeros, len, nz, X.v[0], X.divisor(), Y.v[0], Y.divisor(),
                           w.rotate ? w.rot.d : 0.0};
        (unit == vector_unit::eight ? sweep8 : sweep4)(S, X.reciprocal, Y.reciprocal, w.rotate, nt);
        w.zeros_done += lanes * nz;
        return true;
    }
};

} // namespace quorvel
