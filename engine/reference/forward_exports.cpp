// The exported one-pass forward substitution of a build whose engine is the reference transcription.
#include "forward.hpp"
#include "quorvel.h"

extern "C" {

/* L Y = B with each column of L as the recursion yields it; diag(L) and d kept, L not */
int32_t quorvel_real_forward(const int32_t *counts, const int32_t *cols, const double *vals,
                             double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *B,
                             uint32_t k, uint32_t ldb, double *diag, double *d, uint32_t) {
    return quorvel::reference::real_forward(counts, cols, vals, G, p, q, n, m, B, k, ldb, diag, d);
}

/* the same for the complex recursion; B and diag interleaved */
int32_t quorvel_complex_forward(const int32_t *counts, const int32_t *cols, const double *re,
                                const double *im, double *G, uint32_t p, uint32_t q, uint32_t n,
                                uint32_t m, double *B, uint32_t k, uint32_t ldb, double *diag,
                                double *d, uint32_t) {
    return quorvel::reference::complex_forward(counts, cols, re, im, G, p, q, n, m, B, k, ldb,
                                               diag, d);
}

}
