// The drivers' sparse product: rows i..n-1 of F times the pivot column, written back into the
// pivot column.  The products of rows 0..i-1 are dropped by the recursion, so they are not formed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// How the driver applies F, decided once per call from its pattern.
struct product_plan {
    enum class form {
        general, // some entry on or above the diagonal: through the scratch vector
        lower,   // strictly lower triangular: in place, from the last row up
        shift    // row j holds one entry in column j - delta from row delta on, none above
    } how = form::general;
    std::size_t nnz = 0;      // stored entries in use: the sum of the positive counts
    std::uint32_t delta = 0;  // for shift
};

product_plan plan_product(std::uint32_t n, const std::int32_t *counts, const std::int32_t *cols);

// x(i..n-1) <- (F x)(i..n-1), each row's sum as real_sparse_matvecmult forms it; `first` is the
// running position of row i's first entry, y a scratch vector of n doubles
void real_advance(const product_plan &plan, std::uint32_t n, const std::int32_t *counts,
                  const std::int32_t *cols, const double *vals, std::uint32_t i,
                  std::size_t first, double *x, double *y);

// the same for interleaved complex x, as complex_sparse_matvecmult forms each row
void complex_advance(const product_plan &plan, std::uint32_t n, const std::int32_t *counts,
                     const std::int32_t *cols, const double *re, const double *im, std::uint32_t i,
                     std::size_t first, double *x, double *y);

} // namespace quorvel
