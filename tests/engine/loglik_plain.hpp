// The plain transcription of the log-likelihood's gradient per slice, for the tests to hold the
// engine's vectorised sweep against.
#pragma once

#include "loglik_adjoint.hpp"

namespace quorvel::loglik_plain {

// As quorvel::loglik::gradient_slice, row by row in the order of the formulas.
loglik::slice_result gradient_slice(const loglik::rows_of_F &F, bool complex, const double *G,
                                    uint32_t n, uint32_t p, uint32_t q, const double *Y,
                                    uint32_t k, uint64_t ldy, double *ll, double *logdet,
                                    double *dG, double *dY, double *pivots);

uint32_t segment_length(uint32_t n);

} // namespace quorvel::loglik_plain
