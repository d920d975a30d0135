// The growth of a factor from the row sums the engine made beside it, or from its peak.
#include "quorvel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// whether the first k entries of d hold +1 and -1 both
bool both_signs(const double *d, uint32_t k) {
    return std::find(d, d + k, 1.0) != d + k && std::find(d, d + k, -1.0) != d + k;
}

} // namespace

// gamma = max_r (P+N)(r) / max_r |P-N|(r).  For a d of one sign N = 0 (or P = 0), and where the
// peak x is finite, x*x > 0 and k*x*x stays well below DBL_MAX, every row sum is finite and the
// largest is at least x*x > 0, so gamma = max P / max P = 1 without forming a sum.
extern "C" QUORVEL_API double quorvel_growth(const double *P, const double *N, uint32_t n,
                                             const double *d, uint32_t k, double peak) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!both_signs(d, k)) {
        const double square = peak * peak; // inf or NaN for a peak that is
        if (k > 0 && square > 0.0 && square <= DBL_MAX / (2.0 * k)) return 1.0;
    }
    if (P == nullptr || N == nullptr) return nan;
    double norm = 0.0, diagonal = 0.0;
    for (uint32_t r = 0; r < n; ++r) {
        const double s = P[r] + N[r];
        if (!std::isfinite(s)) return nan;
        norm = std::max(norm, s);
        diagonal = std::max(diagonal, std::fabs(P[r] - N[r]));
    }
    return norm / diagonal;
}
