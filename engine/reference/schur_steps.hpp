// The step loop of the generalized Schur recursion, shared by both number kinds.  A Kind supplies
// the element width, the J-norm, the two reductions, the copy of the pivot column into L and the
// sparse product; the loop only orders them.
#pragma once

#include "layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace quorvel::reference {

// a proper-form reduction of row i, as exported
using reduce_fn = void (*)(double *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          double *);

// m steps on G: column i of L and d(i) from row i, or 2 at the first step with a zero/NaN J-norm
template <class Kind>
std::int32_t schur_steps(const typename Kind::op &F, double *G, std::uint32_t p, std::uint32_t q,
                         std::uint32_t n, std::uint32_t m, const typename Kind::factor &L,
                         double *d) {
    const std::size_t len = std::max({p, q, n});
    // one allocation for the whole call; at least one element, so that p = q = n = 0 succeeds
    double *scratch =
        static_cast<double *>(std::malloc(std::max<std::size_t>(len, 1) * Kind::width * sizeof(double)));
    if (scratch == nullptr) return 1;
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    for (std::uint32_t i = 0; i < m; ++i) {
        const double s = Kind::jnorm(G, p, q, n, i);
        std::size_t c;
        double sign;
        if (s > 0.0) {
            Kind::reduce_pos(G, p, q, n, i, scratch);
            c = 0;
            sign = 1.0;
        } else if (s < 0.0) {
            Kind::reduce_neg(G, p, q, n, i, scratch);
            c = last;
            sign = -1.0;
        } else { // +0, -0 or NaN: a zero leading minor
            std::free(scratch);
            return 2;
        }
        double *pivot = G + Kind::width * at(0, c, n);
        Kind::emit(L, pivot, n, i);              // L(:, i) = [0; pivot(i..n-1)]
        Kind::product(F, n, pivot, scratch);     // scratch = F * pivot, all n rows
        for (std::size_t r = Kind::width * std::size_t{i}; r < Kind::width * std::size_t{n}; ++r)
            pivot[r] = scratch[r];               // rows 0..i-1 of the product are dropped
        d[i] = sign;
    }
    std::free(scratch);
    return 0;
}

} // namespace quorvel::reference
