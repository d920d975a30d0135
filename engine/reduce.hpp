// The proper-form reductions as the drivers call them: the exported reductions, plus the copy of
// the pivot column into column i of L made in the same pass over the rows.
#pragma once

#include "layout.hpp"

#include <cstdint>

namespace quorvel {

// Row i of the real G to proper form (positive: pivot column 0, else p+q-1), rows i..n-1
// transformed.  With Lcol, also Lcol[0..i) = 0.0 and Lcol[i..n) = the pivot column afterwards,
// streamed when `stream`.  With fvals, F is the shift by delta <= row_block rows with these values
// (row j >= delta: one entry, column j - delta), and the pivot column's rows i..n-1 are replaced by
// those of F times it in the same pass.  v: max(p, q, 1) doubles of scratch; with `keep_scratch`
// it ends as the exported reduction leaves it.
void real_reduce(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                 double *v, bool positive, double *Lcol, bool stream, const double *fvals,
                 std::uint32_t delta, bool keep_scratch);

// The same for the interleaved complex G; the pivot column goes to two separate arrays, and the
// shift's values are fre + i fim.
void complex_reduce(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                    double *v, bool positive, double *Lre, double *Lim, bool stream,
                    const double *fre, const double *fim, std::uint32_t delta, bool keep_scratch);

// Steps 0..m-1 a phase at a time on up to `threads` threads (see phases.hpp), for F the shift by
// delta <= phase_max_delta rows with these values and p + q <= phase_max_width: the results of
// the step loop, bit for bit, and its return code; -1, with nothing touched, when the team's
// state could not be allocated.
std::int32_t real_phases(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                         std::uint32_t m, double *L, double *d, const double *fvals,
                         std::uint32_t delta, bool stream, unsigned threads);
std::int32_t complex_phases(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                            std::uint32_t m, double *Lre, double *Lim, double *d,
                            const double *fre, const double *fim, std::uint32_t delta,
                            bool stream, unsigned threads);

// J-norm of row i: one running sum, + G(i,k)^2 over the positive part, - over the negative part
inline double real_jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                         std::uint32_t i) {
    double s = 0.0;
    const std::size_t w = static_cast<std::size_t>(p) + q;
    for (std::size_t k = 0; k < p; ++k) s = s + G[at(i, k, n)] * G[at(i, k, n)];
    for (std::size_t k = p; k < w; ++k) s = s - G[at(i, k, n)] * G[at(i, k, n)];
    return s;
}

// the same with squared moduli (re*re + im*im) of the interleaved complex G
inline double complex_jnorm(const double *Gd, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                            std::uint32_t i) {
    const cplx *G = as_cplx(Gd);
    double s = 0.0;
    const std::size_t w = static_cast<std::size_t>(p) + q;
    for (std::size_t k = 0; k < p; ++k) {
        const cplx g = G[at(i, k, n)];
        s = s + (g.re * g.re + g.im * g.im);
    }
    for (std::size_t k = p; k < w; ++k) {
        const cplx g = G[at(i, k, n)];
        s = s - (g.re * g.re + g.im * g.im);
    }
    return s;
}

} // namespace quorvel
