// The growth of a factor from the row sums the engine made beside it, or from its peak.
#include "quorvel.h"
#include "trust.hpp"

#include <cfloat>
#include <cstdint>
#include <limits>

// gamma = max_r (P+N)(r) / |P-N|(r).  For a d of one sign N = 0 (or P = 0), and where the peak
// x is finite, x*x > 0 and k*x*x stays well below DBL_MAX, every row sum is finite, so each
// row's ratio is exactly 1 without forming a sum.
extern "C" QUORVEL_API double quorvel_growth(const double *P, const double *N, uint32_t n,
                                             const double *d, uint32_t k, double peak) {
    if (!quorvel::trust::both_signs(d, k)) {
        const double square = peak * peak; // inf or NaN for a peak that is
        if (k > 0 && square > 0.0 && square <= DBL_MAX / (2.0 * k)) return 1.0;
    }
    if (P == nullptr || N == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return quorvel::trust::rowwise_growth(P, N, n);
}
