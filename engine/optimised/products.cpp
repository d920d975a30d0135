// How the drivers apply F: its pattern read once per call.
#include "products.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorvel {

namespace {

// Negative counts become 0, since the cast alone would give a huge size.
inline std::size_t used(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

} // namespace

// Columns are 1-based and rows 0-based, so an entry is strictly below the diagonal when its column
// is at most j. Counts 0, 0, 1, 1 with cols 1, 2 give a shift with delta 2.
product_plan plan_product(std::uint32_t n, const std::int32_t *counts, const std::int32_t *cols) {
    product_plan plan;
    bool lower = true, shift = true;
    std::int64_t delta = -1, band = 0;
    std::size_t k = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::size_t c = used(counts[j]);
        for (std::size_t e = 0; e < c; ++e)
            if (cols[k + e] < 1 || static_cast<std::int64_t>(cols[k + e]) > j) lower = false;
            else band = std::max<std::int64_t>(band, std::int64_t{j} - (cols[k + e] - 1));
        if (c > 1) shift = false;
        if (c == 1) {
            const std::int64_t dj = static_cast<std::int64_t>(j) - (cols[k] - 1);
            if (delta < 0) delta = dj;
            // one entry a row from row delta on: the running position of row j is j - delta
            if (dj != delta || k != j - static_cast<std::size_t>(delta)) shift = false;
        } else if (delta >= 0 && j >= delta) {
            // In a shift, empty rows may come before the first entry but not after it.
            shift = false;
        }
        k += c;
    }
    plan.nnz = k;
    if (!lower) plan.how = product_plan::form::general;
    else if (shift && delta >= 1) {
        plan.how = product_plan::form::shift;
        plan.delta = static_cast<std::uint32_t>(delta);
    } else {
        // A pattern with no entries also ends here, with band 0.
        plan.how = product_plan::form::lower;
        plan.band = static_cast<std::uint32_t>(band);
    }
    return plan;
}

fused_operator::fused_operator(const product_plan &plan, const shift_product &shift,
                               std::uint32_t n, const sparse_operator &F)
    : product(shift) {
    // In these cases product stays as built from the given shift.
    if (plan.how != product_plan::form::lower || plan.band == 0) return;
    product.delta = plan.band; // not ready until the positions are there
    start_ = static_cast<std::size_t *>(std::malloc((std::size_t{n} + 1) * sizeof(std::size_t)));
    if (start_ == nullptr) return;
    start_[0] = 0;
    // Running sums: counts 0, 2, 1 give 0, 0, 2, 3, so row j ends where row j + 1 starts.
    for (std::uint32_t j = 0; j < n; ++j) start_[j + 1] = start_[j] + used(F.counts[j]);
    product.value[0] = F.value[0];
    product.value[1] = F.value[1];
    product.cols = F.cols;
    // The destructor frees this array, so product.start must not be read after this object is
    // gone.
    product.start = start_;
}

fused_operator::~fused_operator() { std::free(start_); }

} // namespace quorvel
