// What becomes of the engine's factor before it is handed over: refused when it holds inf or
// NaN, and in the Cholesky form refused unless every step is positive, then scaled so that
// L*L' = R with a real, positive diagonal.
#pragma once

#include "arguments.hpp"
#include "failure.hpp"

#include <mex.h>

namespace quorvel_mex {

// L (n x m, complex when a.kind is) and d (m x 1) as the engine left them after success: false,
// with `why` filled, when they are not to be handed over.  Changes L only in the Cholesky form.
bool finish_factor(const arguments &a, mxArray *L, const mxArray *d, failure &why);

} // namespace quorvel_mex
