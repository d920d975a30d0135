// Down-shift, Toeplitz generator, demo matrix.
#include "structure.hpp"

#include "quorvel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace ldlgs {

// Builds structured matrices and recognises a shift among sparse ones. A Sparse keeps a count per
// row and flat lists of 1-based columns and values; down_shift writes that layout and shift_of
// walks it, so both must change together. Dense results are column-major.
Sparse down_shift(int n) {
    Sparse Z;
    Z.rows = Z.cols = n;
    Z.counts.assign(static_cast<std::size_t>(n), 1);
    if (n > 0) Z.counts[0] = 0;
    for (int j = 1; j < n; ++j) {
        Z.columns.push_back(j); // row j, 1-based column j: Z(j, j-1) = 1
        Z.re.push_back(1.0);
    }
    return Z;
}

Matrix toeplitz_generator(const Matrix &c) {
    // Two columns of c.rows values, doubled for interleaved complex: 3 complex rows need 12
    // doubles.
    std::vector<double> G(2 * static_cast<std::size_t>(c.rows) * (c.complex ? 2 : 1));
    if (quorvel_toeplitz_generator(interleaved(c, c.complex).data(), static_cast<std::uint32_t>(c.rows),
                                   c.complex ? 1u : 0u, G.data()) != 0)
        throw std::invalid_argument("c(0) is not real, or C is empty");
    return from_values(c.rows, 2, c.complex, G);
}

std::vector<double> demo_column(int n) {
    std::vector<double> t(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) t[static_cast<std::size_t>(k)] = std::ldexp(1.0, -k);
    // For n = 4 the column becomes 1, 0.5, 4.25, 0.125; for n = 1 the spike lands on the diagonal.
    if (n > 0) t[static_cast<std::size_t>(n / 2)] += 4.0;
    return t;
}

std::vector<double> dense_toeplitz(const std::vector<double> &c) {
    const std::size_t n = c.size();
    std::vector<double> T(n * n);
    // The larger index comes first in the subtraction because an unsigned difference would wrap.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) T[i + j * n] = c[i > j ? i - j : j - i];
    return T;
}

std::optional<std::uint32_t> shift_of(const Sparse &F) {
    if (F.complex || F.rows < 2) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(F.rows);
    std::size_t first = 0; // rows before the first entry: b
    while (first < n && F.counts[first] == 0) ++first;
    // An entry in row 0 leaves no shift, and a matrix without entries has no first row to measure
    // from.
    if (first == 0 || first == n) return std::nullopt;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int want = i >= first ? 1 : 0;
        if (F.counts[i] != want) return std::nullopt;
        if (want == 0) continue;
        // With b = 2, row 5 must hold 1-based column 4. The count check above ensures that entry k
        // belongs to this row.
        if (static_cast<std::size_t>(F.columns[k]) != i - first + 1 || F.re[k] != 1.0) return std::nullopt;
        ++k;
    }
    return static_cast<std::uint32_t>(first);
}

} // namespace ldlgs
