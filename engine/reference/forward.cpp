// The stated step loop with each column of L used at its step for L Y = B instead of being kept:
// the loop hands the pivot column to its kind before the product, which is exactly column i.
#include "forward.hpp"

#include "complex_steps.hpp"
#include "forward_step.hpp"
#include "real_steps.hpp"
#include "schur_steps.hpp"

namespace quorvel::reference {

namespace {

// the real kind, column i sent to the substitution
struct real_forward_steps : real_steps {
    using factor = forward_target;
    static void emit(const factor &T, const double *pivot, std::uint32_t n, std::uint32_t i) {
        real_forward_step([pivot](std::uint32_t r) { return pivot[r]; }, n, i, T);
    }
};

// the complex kind, column i (interleaved, as the pivot column stands in G) sent to the substitution
struct complex_forward_steps : complex_steps {
    using factor = forward_target;
    static void emit(const factor &T, const double *pivot, std::uint32_t n, std::uint32_t i) {
        const cplx *z = as_cplx(pivot);
        complex_forward_step([z](std::uint32_t r) { return z[r]; }, n, i, T);
    }
};

} // namespace

std::int32_t real_forward(const std::int32_t *counts, const std::int32_t *cols, const double *vals,
                          double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                          std::uint32_t m, double *B, std::uint32_t k, std::uint32_t ldb,
                          double *diag, double *d) {
    return schur_steps<real_forward_steps>(real_steps::op{counts, cols, vals}, G, p, q, n, m,
                                           forward_target{B, k, ldb, diag}, d);
}

std::int32_t complex_forward(const std::int32_t *counts, const std::int32_t *cols, const double *re,
                             const double *im, double *G, std::uint32_t p, std::uint32_t q,
                             std::uint32_t n, std::uint32_t m, double *B, std::uint32_t k,
                             std::uint32_t ldb, double *diag, double *d) {
    return schur_steps<complex_forward_steps>(complex_steps::op{counts, cols, re, im}, G, p, q, n,
                                              m, forward_target{B, k, ldb, diag}, d);
}

} // namespace quorvel::reference
