// The drivers' sparse product: rows i..n-1 of F times the pivot column, written back into the
// pivot column.  The products of rows 0..i-1 are dropped by the recursion, so they are not formed.
#pragma once

#include "layout.hpp"
#include "sink.hpp"
#include "tuning.hpp"

#include <algorithm>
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
    // for lower: the diagonals below the main one that hold F's entries, max (j - column); 0
    // where F has none
    std::uint32_t band = 0;
};

product_plan plan_product(std::uint32_t n, const std::int32_t *counts, const std::int32_t *cols);

// F in the host's row-compressed layout; value[k] is plane k of the stored values (one array
// real, the real and the imaginary parts complex)
struct sparse_operator {
    const std::int32_t *counts = nullptr, *cols = nullptr;
    const double *value[2] = {nullptr, nullptr};
};

// F as the passes of a team's steps form it: the shift, or a banded F (product_plan's band,
// within the phases' window) with its rows' start positions, which this owns.  ready() is false
// where the positions could not be allocated.
class fused_operator {
  public:
    fused_operator(const product_plan &plan, const shift_product &shift, std::uint32_t n,
                   const sparse_operator &F);
    ~fused_operator();
    fused_operator(const fused_operator &) = delete;
    fused_operator &operator=(const fused_operator &) = delete;
    // a banded F without its positions has its band but no values
    bool ready() const { return product.active() || product.delta == 0; }
    shift_product product;

  private:
    std::size_t *start_ = nullptr;
};

// x(i..n-1) <- (F x)(i..n-1), each row's sum as the exported sparse product forms it; `first` is
// the running position of row i's first entry, y scratch of n elements
template <class K>
void advance(const product_plan &plan, std::uint32_t n, const sparse_operator &F, std::uint32_t i,
             std::size_t first, typename K::elem *x, typename K::elem *y) {
    using elem = typename K::elem;
    const auto used = [](std::int32_t count) {
        return count > 0 ? static_cast<std::size_t>(count) : std::size_t{0};
    };
    switch (plan.how) {
    case product_plan::form::shift: {
        // x(j) = 0 + x(j - delta) v(j - delta); descending chunks read only rows not yet written
        const std::uint32_t delta = plan.delta, from = std::max(i, std::min(delta, n));
        elem t[shift_chunk];
        for (std::uint32_t e = n; e > from;) {
            const std::uint32_t b = e - from > shift_chunk ? e - shift_chunk : from;
            const elem *xs = x + (b - delta);
            for (std::uint32_t r = 0; r < e - b; ++r) t[r] = K::shifted(xs[r], F.value, b - delta + r);
            std::copy(t, t + (e - b), x + b);
            e = b;
        }
        for (std::uint32_t j = i; j < from; ++j) x[j] = K::zero(); // the empty rows above delta
        break;
    }
    case product_plan::form::lower: {
        // row j reads only rows above it, which are still the input: go from the last row up
        std::size_t end = plan.nnz;
        for (std::uint32_t j = n; j-- > i;) {
            const std::size_t begin = end - used(F.counts[j]);
            elem s = K::zero();
            for (std::size_t k = begin; k < end; ++k) K::add_term(s, x[F.cols[k] - 1], F.value, k);
            x[j] = s;
            end = begin;
        }
        break;
    }
    case product_plan::form::general: {
        std::size_t k = first;
        for (std::uint32_t j = i; j < n; ++j) {
            elem s = K::zero();
            for (std::int32_t e = 0; e < F.counts[j]; ++e, ++k) K::add_term(s, x[F.cols[k] - 1], F.value, k);
            y[j] = s;
        }
        std::copy(y + i, y + n, x + i);
        break;
    }
    }
}

} // namespace quorvel
