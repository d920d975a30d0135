// The arguments of [L, d] = ldl_gs(F, G, p, q [, m] [, 'threads', N] [, 'chol']) as the MEX API
// hands them over, checked in the plug-in's order: the counts, then every kind before any shape,
// then every shape before any range.  Nothing is allocated here.
#pragma once

#include "failure.hpp"

#include <mex.h>

#include <cstdint>

namespace quorvel_mex {

// Which engine runs: the complex one as soon as F or G is complex.
enum class number_kind { real, complex };

struct arguments {
    const mxArray *F = nullptr, *G = nullptr;
    bool F_complex = false, G_complex = false;
    number_kind kind = number_kind::real;
    uint32_t n = 0, p = 0, q = 0, m = 0;
    uint32_t threads = 0; // 0: the processors the caller may run on; 1: the caller's thread alone
    bool cholesky = false; // 'chol': L scaled to L*L' = R, for a positive definite R
};

// Reads and checks the inputs prhs[0..nrhs-1] and the output count nlhs; false, with `why`
// filled, when the call is refused.
bool read_arguments(int nlhs, int nrhs, const mxArray *const prhs[], arguments &a, failure &why);

} // namespace quorvel_mex
