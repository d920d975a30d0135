// Real generalized Schur recursion: R - F R F' = G J G'  ->  L diag(d) L' = R.
#include "real_steps.hpp"
#include "schur_steps.hpp"

namespace quorvel::reference {

int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
                    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d) {
    return schur_steps<real_steps>(real_steps::op{counts, cols, vals}, G, p, q, n, m, L, d);
}

} // namespace quorvel::reference
