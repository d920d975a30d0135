// The step loop of the generalized Schur recursion, shared by both number kinds.  A Kind supplies
// the element width, the J-norm, the reduction that also writes column i of L, and the sparse
// product; the loop only orders them.
#pragma once

#include "layout.hpp"
#include "phases.hpp"
#include "products.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <xmmintrin.h>

namespace quorvel {

// A factor of at least this many doubles is streamed past the caches: it is far larger than they
// are, and the engine never reads it back.
constexpr std::size_t stream_from = std::size_t{1} << 20;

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
    const bool stream = std::size_t{n} * m * Kind::width >= stream_from;
    const product_plan plan = plan_product(n, F.counts, F.cols);
    std::int32_t code = 0;
    if (Kind::phased(plan, F, G, p, q, n, m, L, d, stream, team_budget(), &code)) {
        std::free(scratch);
        return code;
    }
    std::size_t first = 0; // running position of row i's first entry of F
    for (std::uint32_t i = 0; i < m; ++i) {
        const double s = Kind::jnorm(G, p, q, n, i);
        if (!(s > 0.0) && !(s < 0.0)) { // +0, -0 or NaN: a zero leading minor
            code = 2;
            break;
        }
        const bool positive = s > 0.0;
        // L(:, i) = [0; pivot(i..n-1)] in the same pass as the reduction of rows i..n-1
        Kind::reduce(plan, F, G, p, q, n, i, scratch, positive, L, stream);
        double *pivot = G + Kind::width * at(0, positive ? 0 : last, n);
        Kind::advance(plan, F, n, i, first, pivot, scratch); // rows i..n-1 of F * pivot
        d[i] = positive ? 1.0 : -1.0;
        first += F.counts[i] > 0 ? static_cast<std::size_t>(F.counts[i]) : 0;
    }
    if (stream) _mm_sfence(); // the streamed stores reach memory before the caller reads L
    std::free(scratch);
    return code;
}

} // namespace quorvel
