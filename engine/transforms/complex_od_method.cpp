// Complex hyperbolic rotation in OD form: a common phase, the real OD update, the phase undone.
#include "layout.hpp"
#include "quorvel.h"

#include <cmath>

namespace {

using quorvel::cplx;

// (X, Y) <- rotation that zeroes Y[0] against X[0]; the pivot cells A, B are the working storage.
// A pivot B whose squared magnitude is zero counts as annihilated already: zero, or so small that
// B.re^2 + B.im^2 underflows, where its unit phase B/|B| would be 0/0 and turn both columns into
// NaN.  A NaN part does not compare equal and goes on.
void od_pos(cplx *X, cplx *Y, cplx *A, cplx *B, std::uint32_t n) {
    if (B->re * B->re + B->im * B->im == 0.0) return;
    const double absA = std::sqrt(A->re * A->re + A->im * A->im);
    *A = cplx{A->re / absA, -(A->im / absA)}; // alpha = conj(pA)
    const double absB = std::sqrt(B->re * B->re + B->im * B->im);
    *B = cplx{B->re / absB, -(B->im / absB)}; // beta = conj(pB)
    const cplx al = *A, be = *B;
    const cplx c{be.re * al.re + be.im * al.im, be.re * al.im - be.im * al.re}; // alpha*conj(beta)
    const double d = std::sqrt((absB + absA) / (absA - absB));
    for (std::uint32_t k = 0; k < n; ++k) {
        const cplx x = X[k], y = Y[k];
        const cplx u{c.re * x.re - c.im * x.im, c.re * x.im + c.im * x.re}; // u = c*X, in Y's phase
        *A = cplx{u.re - y.re, u.im - y.im};
        *B = cplx{(-u.re) - y.re, (-u.im) - y.im};
        *A = cplx{(A->re * 0.5) * d, (A->im * 0.5) * d}; // g
        *B = cplx{(B->re * 0.5) / d, (B->im * 0.5) / d}; // f
        const cplx g = *A, f = *B;
        X[k] = cplx{(g.im - f.im) * c.im + (g.re - f.re) * c.re,  // (g - f)*conj(c)
                    (g.im - f.im) * c.re - (g.re - f.re) * c.im};
        Y[k] = cplx{(-g.re) - f.re, (-g.im) - f.im}; // -g - f
    }
}

} // namespace

extern "C" {

/* zero Y[0] against X[0]: |X'|^2 - |Y'|^2 = |X|^2 - |Y|^2 entrywise */
void complex_od_method_pos(double *X, double *Y, double *A, double *B, uint32_t n) {
    using quorvel::as_cplx;
    od_pos(as_cplx(X), as_cplx(Y), as_cplx(A), as_cplx(B), n);
}

/* zero X[0] against Y[0]: the positive case with columns and cells exchanged */
void complex_od_method_neg(double *X, double *Y, double *A, double *B, uint32_t n) {
    using quorvel::as_cplx;
    od_pos(as_cplx(Y), as_cplx(X), as_cplx(B), as_cplx(A), n);
}

}
