// The Toeplitz log-likelihood's identity route: Levinson, Gohberg-Semencul and FFT (one slice).
#pragma once

#include <complex>
#include <cstdint>

namespace quorvel::toeplitz {

// l of each of the k columns of Y (ld ldy) under the Hermitian Toeplitz R with first column c
// (n values, complex: interleaved pairs), log det R, and where given dl/dc (n values as c) and
// dl/dY (as Y); pivots[m] = sqrt of the m-th prediction error, the Cholesky pivots of R.
// Returns 0, or 2 with *step the first pivot that is not positive (R not positive definite).
int32_t levinson_loglik(const double *c, uint32_t n, bool complex, const double *Y, uint32_t k,
                        uint64_t ldy, double *ll, double *logdet, double *dc, double *dY,
                        double *pivots, uint32_t *step);

// The same l, dl/dc and dl/dY from v = R^-1 e_1 (n values, v_0 real and positive) and
// ld = log det R, found by any route: O(n log n) per column and for dl/dc.  Returns 0.
int32_t column_loglik(const std::complex<double> *v, uint32_t n, bool complex, double ld,
                      const double *Y, uint32_t k, uint64_t ldy, double *ll, double *dc,
                      double *dY);

} // namespace quorvel::toeplitz
