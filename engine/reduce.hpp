// The proper-form reductions as the drivers call them: the exported reductions, plus the copy of
// the pivot column into column i of L made in the same pass over the rows.
#pragma once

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

} // namespace quorvel
