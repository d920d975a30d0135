// The generalized Schur recursion for p = q = 1 under the shift by one, by divide and conquer.
#pragma once

#include "products.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::superfast {

// What the steps leave, accumulated in step order.  Step k's J-norm is
// jn = (|a| - |b|)(|a| + |b|) of its pivot row (a, b) = (u_k, v_k) of the generator as the
// earlier steps left it; d(k) = sign(jn), pivot pi(k) = |jn| = |L(k,k)|^2.
struct step_log {
    double logdet = 0.0;          // sum_k log pi(k) in step order, compensated (Neumaier):
    double logdet_carry = 0.0;    // n equal terms would otherwise lose n eps / 2 of the sum
    bool negative_det = false;    // an odd number of negative steps
    std::uint32_t positive = 0, negative = 0;
    double growth = 1.0;          // max_k (|a|^2 + |b|^2) / |jn|
    double top = 0.0;             // max pi(j), j < the next step
    double weak_pivot = 1.0;      // min_{k >= 1} pi(k) / top(k)
    std::uint32_t weak_step = 0;
    std::uint32_t singular_step = 0xFFFFFFFFu;
    double singular_level = 0.0;  // n eps
    double last_jnorm = 0.0;      // the last completed step's jn
    std::uint32_t done = 0;       // steps completed
    std::uint32_t detail = 0;     // a breakdown's QUORVEL_DETAIL_*; 0 where none
};

// What the call wants beside the step log: the first column of R^-1 through the last column of
// the transformation, for a Toeplitz R whose generator rows 1..n-1 are multiples of w (w J w^H
// = 0).
struct first_column_request {
    cpx w0, w1;
    cpx *x; // n coefficients out: w Theta(:, j), j the column the last step left unshifted
};

// Runs the n steps on [u v] = uv[0], uv[1] (n coefficients each, given back once read) and,
// where x is wanted, forms it.  Returns false at a breakdown (log.detail says which; log.done
// is the step that stopped).  Memory O(n): about 10 n complex values at the peak.
bool run_steps(fft_plans &fft, cvec *uv, std::uint32_t n, step_log &log,
               first_column_request *want);

} // namespace quorvel::superfast
