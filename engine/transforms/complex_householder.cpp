// Complex Householder vectors: z <- z/||z|| + phase(z_c) e_c.
#include "layout.hpp"
#include "quorvel.h"

#include <cmath>

namespace {

using quorvel::cplx;

// z <- v with (I - 2 v v^H/v^H v) z = -phase(z_c) ||z|| e_c; first unit vector when ||z|| is not > 0
void householder(cplx *z, std::uint32_t n, std::uint32_t c) {
    double s = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) s = s + (z[k].re * z[k].re + z[k].im * z[k].im);
    const double nu = std::sqrt(s);
    if (nu > 0.0) {
        for (std::uint32_t k = 0; k < n; ++k) {
            z[k].re = z[k].re / nu;
            z[k].im = z[k].im / nu;
        }
        const cplx w = z[c];
        const double t = std::sqrt(w.re * w.re + w.im * w.im); // |w|
        if (t > 0.0) {                                           // w + w/|w|
            z[c].re = w.re / t + w.re;
            z[c].im = w.im / t + w.im;
        } else {
            z[c].im = 0.0;
            z[c].re = 1.0;
        }
    } else {
        for (std::uint32_t k = 0; k < n; ++k) z[k] = cplx{0.0, 0.0};
        z[0].re = 1.0; // for n = 0 the imaginary part of entry 0 stays as it was
    }
}

} // namespace

extern "C" {

/* z <- Householder vector onto e_0 */
void complex_householder_1(double *z, uint32_t n) { householder(quorvel::as_cplx(z), n, 0); }

/* z <- Householder vector onto e_{n-1} */
void complex_householder_2(double *z, uint32_t n) {
    householder(quorvel::as_cplx(z), n, n == 0 ? 0 : n - 1);
}

}
