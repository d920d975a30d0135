// Real Householder vectors: x <- x/||x|| + sign(x_c) e_c.
#include "layout.hpp"
#include "quorvel.h"

#include <cmath>
#include <cstdint>

namespace {

// x <- v with (I - 2 v v'/v'v) x = -sign(x_c) ||x|| e_c; first unit vector when ||x|| is not > 0
void householder(double *x, std::uint32_t n, std::uint32_t c) {
    double s = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) s = s + x[k] * x[k]; // s = ||x||^2, unscaled
    const double nu = std::sqrt(s);
    if (nu > 0.0) { // a NaN norm fails here
        for (std::uint32_t k = 0; k < n; ++k) x[k] = x[k] / nu;
        const double w = x[c];
        const double t = std::sqrt(w * w); // |w| as the root of the square
        x[c] = t > 0.0 ? w / t + w : 1.0;  // w + sign(w)
    } else {
        for (std::uint32_t k = 0; k < n; ++k) x[k] = 0.0;
        x[0] = 1.0; // entry 0 for both builders, even when n = 0
    }
}

} // namespace

extern "C" {

/* x <- Householder vector onto e_0 */
void real_householder_1(double *x, uint32_t n) { householder(x, n, 0); }

/* x <- Householder vector onto e_{n-1} */
void real_householder_2(double *x, uint32_t n) { householder(x, n, n == 0 ? 0 : n - 1); }

}
