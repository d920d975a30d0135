// The trust figure of a run of the recursion, from its pivots and its factor's row sums, as
// quorvel.h defines it ("Trust, methods and solves").
#pragma once

#include "quorvel.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel::solve {

// |z|^2 of entry i of a diagonal (complex: interleaved pairs)
inline double pivot_square(const double *diag, uint32_t i, bool complex) {
    return complex ? diag[2 * i] * diag[2 * i] + diag[2 * i + 1] * diag[2 * i + 1]
                   : diag[i] * diag[i];
}

// weak_pivot / weak_step and singular_step from pi(i) = |L(i,i)|^2 over `steps` completed steps
// of an order-n R: the smallest pi(i) / max_{j<i} pi(j) (first of equals), and the first step
// inside the leading run of one sign whose pivot falls below n eps times the largest before it
inline void pivot_trust(const double *diag, const double *d, uint32_t steps, uint32_t n,
                        bool complex, quorvel_trust &t) {
    t.weak_pivot = 1.0;
    t.weak_step = 0;
    t.singular_step = QUORVEL_NO_STEP;
    if (steps == 0) return;
    double top = pivot_square(diag, 0, complex);
    bool one_sign = true;
    for (uint32_t i = 1; i < steps; ++i) {
        const double pi = pivot_square(diag, i, complex), relative = pi / top;
        if (i == 1 || relative < t.weak_pivot) {
            t.weak_pivot = relative;
            t.weak_step = i;
        }
        one_sign = one_sign && d[i] == d[0];
        if (one_sign && t.singular_step == QUORVEL_NO_STEP && pi < n * DBL_EPSILON * top)
            t.singular_step = i;
        top = pi > top ? pi : top;
    }
}

// the row-wise growth max_r (P+N)(r) / |P-N|(r) over `rows` rows; NaN where some P + N is not
// finite
inline double row_growth(const double *P, const double *N, uint32_t rows) {
    double g = 0.0;
    for (uint32_t r = 0; r < rows; ++r) {
        const double s = P[r] + N[r];
        if (!std::isfinite(s)) return std::numeric_limits<double>::quiet_NaN();
        const double ratio = s / std::fabs(P[r] - N[r]);
        g = ratio > g ? ratio : g;
    }
    return g;
}

// growth (inf and NaN both NaN), bound and flags; method as given
inline void finish_trust(quorvel_trust &t, double growth, uint32_t n, uint32_t method) {
    t.growth = std::isfinite(growth) ? growth : std::numeric_limits<double>::quiet_NaN();
    t.bound = n * DBL_EPSILON * t.growth;
    t.method = method;
    t.flags = (t.bound <= QUORVEL_TRUST_LEVEL ? 0u : QUORVEL_TRUST_INACCURATE) |
              (t.singular_step != QUORVEL_NO_STEP ? QUORVEL_TRUST_SINGULAR : 0u);
}

} // namespace quorvel::solve
