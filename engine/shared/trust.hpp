// How far to trust one slice's factorization: the pivots and the row sums gathered step by step,
// finished into a quorvel_trust (the contract is in quorvel.h, "Trust, methods and solves").
//
// Every path that factors calls it the same way:
//
//     quorvel::trust::pivots piv;                    one per slice
//     for each completed step i:  piv.add(d(i), |L(i,i)|);
//                                 add_column(P, N, d(i), column i of L, ...)   (where L is seen)
//     quorvel_trust t = finish(piv, growth(P, N, n, d, k), n);
//
// A path that does not see the columns of L (the forward pass) gets P and N from schur_row_sums,
// which re-runs the slice's steps with O(n (p+q)) memory and adds each column's squares as the
// drivers would; the bits are those the drivers' P and N have.
#pragma once

#include "quorvel.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace quorvel::trust {

// The pivots of the steps so far: pi(i) = |L(i,i)|^2, its running top, the weakest relative
// pivot and the first step singular to working precision (see quorvel_trust).  Each step gives
// a(i) = |L(i,i)| (real: fabs; complex: hypot) and pi(i) / top(i) is formed as (a(i) / max a)^2,
// which neither overflows nor underflows where |L(i,i)|^2 would.
struct pivots {
    uint32_t steps = 0;       // steps added
    uint32_t n = 0;           // order of R (for the singular test n * eps * top)
    double top = 0.0;         // max a(j) = |L(j,j)| over the steps so far
    double weak_pivot = 1.0;  // smallest pi(i) / top(i), i >= 1
    uint32_t weak_step = 0;
    uint32_t singular_step = QUORVEL_NO_STEP;
    double first_sign = 0.0;  // d(0)
    bool one_sign = true;     // d(0..steps-1) all equal

    explicit pivots(uint32_t order) : n(order) {}
    // step `steps` has sign d and |L(i,i)| = a
    inline void add(double d, double a);
};

// top(i) = max a(j), j < i; the relative pivot (a(i)/top(i))^2; a step over which d still has
// one sign and whose relative pivot is below n eps is singular to working precision
inline void pivots::add(double d, double a) {
    const uint32_t i = steps++;
    if (i == 0) {
        first_sign = d;
        top = a;
        return;
    }
    one_sign = one_sign && d == first_sign;
    const double ratio = a / top, rel = ratio * ratio;
    if (i == 1 || rel < weak_pivot) {
        weak_pivot = rel;
        weak_step = i;
    }
    if (one_sign && singular_step == QUORVEL_NO_STEP && rel < double(n) * DBL_EPSILON)
        singular_step = i;
    if (a > top) top = a;
}

// P(r) or N(r) (by the sign d) += |x(r)|^2 for r = from..n-1, x column i of L: split parts
// (im null: real) or interleaved pairs; the drivers' order, the square formed first.
void add_column(double *P, double *N, double d, const double *re, const double *im,
                uint32_t from, uint32_t n);
void add_interleaved_column(double *P, double *N, double d, const double *z, uint32_t from,
                            uint32_t n);

// The row-wise growth max_r (P+N)(r) / |P-N|(r) over rows whose P + N is nonzero (as
// quorvel_growth with no peak): exactly 1.0 where the k entries of d have one sign (P, N may then
// be null), NaN where some P + N is not finite, inf where some |P-N| is 0 and P + N is not.
double growth(const double *P, const double *N, uint32_t n, const double *d, uint32_t k);
// the same whatever the signs (at least 1.0: every row's P + N >= |P-N|)
double rowwise_growth(const double *P, const double *N, uint32_t n);
// whether the first k entries of d hold +1 and -1 both
bool both_signs(const double *d, uint32_t k);

// The slice's trust: growth as given (NaN stays NaN), bound = n * eps * growth, the pivots'
// figures, method QUORVEL_METHOD_SCHUR, and the flags they call for.
quorvel_trust finish(const pivots &piv, double growth, uint32_t n);

// The trust of a slice none of whose steps could be judged (QUORVEL_ERRORS_NAN, no memory): all
// figures NaN, both flags set, no step named.
quorvel_trust unknown();

// P and N of the first m steps of the recursion on G (overwritten as the drivers overwrite it),
// F in the engine's layout (im null: real; complex G interleaved), the drivers' transcription:
// the same steps and additions, so the same bits as the P and N of quorvel_real_ldl_gs_ex /
// quorvel_complex_ldl_gs_ex.  scratch: row_sums_scratch(p, q, n, complex) doubles; nothing is
// allocated.  Cost one run of the plain step loop on the caller's thread.  Returns 0 or 2
// (breakdown: P and N of the completed steps).
std::size_t row_sums_scratch(uint32_t p, uint32_t q, uint32_t n, bool complex);
int32_t schur_row_sums(const int32_t *counts, const int32_t *cols, const double *re,
                       const double *im, bool complex, double *G, uint32_t p, uint32_t q,
                       uint32_t n, uint32_t m, double *P, double *N, double *scratch);

} // namespace quorvel::trust
