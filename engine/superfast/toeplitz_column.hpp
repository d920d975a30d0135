// v = R^-1 e_1 and log det R of a Hermitian Toeplitz R from its first column, by the superfast steps.
#pragma once

#include "quorvel.h"
#include "recursion.hpp"

#include <complex>
#include <cstdint>

namespace quorvel::superfast {

// How far to trust n steps that left log: the worst rotation's condition times the
// log-determinant's own condition, flags INACCURATE / SINGULAR, method SUPERFAST.
quorvel_trust steps_trust(const step_log &log, std::uint32_t n);

// With c the first column of R (n values; complex: interleaved pairs, c_0 real): v (n values)
// = R^-1 e_1, *logdet = log det R and *t the steps' trust.  Returns 0; 1 out of memory; 2
// where R is not positive definite by the steps' inertia or the steps break down (c_0 <= 0
// included), v then unset.  O(n log^2 n) flops, memory about 10 n complex values at the peak.
int toeplitz_first_column(const double *c, std::uint32_t n, bool complex, std::complex<double> *v,
                          double *logdet, quorvel_trust *t);

} // namespace quorvel::superfast
