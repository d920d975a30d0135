// Complex generalized Schur recursion: R - F R F^H = G J G^H  ->  L diag(d) L^H = R.
#include "complex_steps.hpp"
#include "schur_steps.hpp"

namespace quorvel::reference {

int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
                       const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n,
                       uint32_t m, double *L_re, double *L_im, double *d) {
    return schur_steps<complex_steps>(complex_steps::op{counts, cols, vals_re, vals_im}, G,
                                               p, q, n, m, complex_steps::factor{L_re, L_im}, d);
}

} // namespace quorvel::reference
