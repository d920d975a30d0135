// The Gaussian log-likelihood of one slice and its gradient with respect to G and y, by a plain
// recursion of its own and reverse mode through it, recomputing steps from checkpoints.
#pragma once

#include "quorvel.h"

#include <cstdint>

namespace quorvel::loglik {

// F as the recursion reads it: row r holds entries rowptr[r]..rowptr[r+1]-1, 0-based columns,
// values re (and im, or null: real).
struct rows_of_F {
    const int64_t *rowptr;
    const int32_t *col;
    const double *re, *im;
    uint32_t shift; // b > 0: F is exactly the down-shift by b (its ones), taken without the arrays
};

// One slice.  G: n x (p+q), column-major, ld n (complex: interleaved); Y: k columns, ld ldy.
// Writes per column c the log-likelihood ll[c] (k values), the log-determinant, and where
// given dG (n x (p+q), column-major, ld n) and dY (k columns, ld ldy): the gradient of the sum
// of the k log-likelihoods (k = 0: of -1/2 log det R, complex -log det R).  pivots[i] = L(i,i).
struct slice_result {
    int32_t code;      // QUORVEL_OK, QUORVEL_NO_MEMORY or QUORVEL_BREAKDOWN
    uint32_t step;     // breakdown: the step; else n
    uint32_t detail;   // breakdown: QUORVEL_DETAIL_ZERO_PIVOT, _NAN_PIVOT or _INDEFINITE
};
slice_result gradient_slice(const rows_of_F &F, bool complex, const double *G, uint32_t n,
                            uint32_t p, uint32_t q, const double *Y, uint32_t k, uint64_t ldy,
                            double *ll, double *logdet, double *dG, double *dY, double *pivots);

// the segment length of the checkpoint schedule for order n (about sqrt(n / 2))
uint32_t segment_length(uint32_t n);

} // namespace quorvel::loglik
