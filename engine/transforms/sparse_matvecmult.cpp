// Sparse operator products y = F x in the host's row-compressed layout (counts, 1-based columns).
#include "layout.hpp"
#include "quorvel.h"

#include <cstddef>

using quorvel::cplx;

extern "C" {

/* y = F x, F row-compressed; each row one running sum in stored order */
void real_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                            const double *vals, const double *x, double *y) {
    if (n <= 0) return;
    std::size_t k = 0; // running position over the stored entries
    for (int32_t j = 0; j < n; ++j) {
        y[j] = 0.0;
        for (int32_t e = 0; e < counts[j]; ++e, ++k) y[j] = y[j] + x[cols[k] - 1] * vals[k];
    }
}

/* y = F x for interleaved complex x, y; each term formed in full, then added, in stored order */
void complex_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                               const double *vals_re, const double *vals_im, const double *xd,
                               double *yd) {
    if (n <= 0) return;
    const cplx *x = quorvel::as_cplx(xd);
    cplx *y = quorvel::as_cplx(yd);
    std::size_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        y[j] = cplx{0.0, 0.0};
        for (int32_t e = 0; e < counts[j]; ++e, ++k) {
            const cplx z = x[cols[k] - 1];
            const double a = vals_re[k], b = vals_im[k];
            y[j].re = (z.re * a - z.im * b) + y[j].re;
            y[j].im = (z.re * b + z.im * a) + y[j].im;
        }
    }
}

}
