// The block Toeplitz generator through the library, the block shift, and why a T is refused.
#include "block_toeplitz.hpp"

#include "quorvel.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <complex>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

using cplx = std::complex<double>;

// M.im is read only for a complex matrix, as a real one need not have it filled.
cplx at(const Matrix &M, std::size_t k) { return cplx(M.re[k], M.complex ? M.im[k] : 0.0); }

// Why the library refused T: its shape, values that are not finite, a T_0 that is not
// Hermitian (the library's slack), else a singular T_0.
std::string refusal(const Matrix &T) {
    // Runs only after the library has refused T, and tests the causes in order. Later steps lean
    // on earlier ones: the Hermitian test assumes finite entries.
    const std::size_t K = static_cast<std::size_t>(T.rows);
    for (std::size_t k = 0; k < T.re.size(); ++k)
        if (!std::isfinite(T.re[k]) || (T.complex && !std::isfinite(T.im[k])))
            return "T holds inf or NaN at (" + std::to_string(k % K + 1) + ", " + std::to_string(k / K + 1) + ")";
    double largest = 0.0;
    for (std::size_t k = 0; k < K * K; ++k) largest = std::fmax(largest, std::abs(at(T, k)));
    // The slack grows with K and with the largest entry of T_0, so scaling T does not change the
    // verdict.
    const double slack = QUORVEL_HERMITIAN_SLACK * double(K) * std::numeric_limits<double>::epsilon() * largest;
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i)
            if (!(std::abs(at(T, i + j * K) - std::conj(at(T, j + i * K))) <= slack))
                return "the first block T_0 is not Hermitian (symmetric): T_0(" + std::to_string(i + 1) +
                       ", " + std::to_string(j + 1) + ") differs from the conjugate of T_0(" +
                       std::to_string(j + 1) + ", " + std::to_string(i + 1) + ")";
    // Reached by elimination; singularity itself is not computed here.
    return "the first block T_0 is singular: the leading K x K block of R has no factorization";
}

} // namespace

Matrix conjugate_transpose(const Matrix &A) {
    Matrix B;
    B.rows = A.cols;
    B.cols = A.rows;
    B.complex = A.complex;
    B.re.resize(A.re.size());
    if (A.complex) B.im.resize(A.im.size());
    const std::size_t r = static_cast<std::size_t>(A.rows), c = static_cast<std::size_t>(A.cols);
    for (std::size_t j = 0; j < c; ++j)
        for (std::size_t i = 0; i < r; ++i) {
            // Both matrices are column-major: in a 2 x 3 A, entry (0, 1) sits at 0 + 1 * 2 = 2 and
            // moves to 1 + 0 * 3 = 1.
            B.re[j + i * c] = A.re[i + j * r];
            if (A.complex) B.im[j + i * c] = -A.im[i + j * r];
        }
    return B;
}

BlockToeplitz block_toeplitz_generator(const Matrix &T) {
    const std::size_t K = static_cast<std::size_t>(T.rows), NK = static_cast<std::size_t>(T.cols);
    // K = 0 has to be tested first, since NK % K would otherwise divide by zero.
    if (K == 0 || NK % K != 0)
        throw std::invalid_argument("the first block row must be K x N*K, with K >= 1; this is " +
                                    std::to_string(T.rows) + " x " + std::to_string(T.cols));
    std::vector<double> G(NK * 2 * K * (T.complex ? 2 : 1));
    // The temporary from interleaved() lives until the end of this statement, so its pointer holds
    // for the whole call.
    const std::int32_t code = quorvel_block_toeplitz_generator(
        interleaved(T, T.complex).data(), static_cast<std::uint32_t>(K), static_cast<std::uint32_t>(NK / K),
        K, T.complex ? 1u : 0u, G.data());
    // Memory failure is split off first; refusal() would otherwise end up blaming a singular T_0.
    if (code == QUORVEL_NO_MEMORY) throw std::bad_alloc();
    if (code != 0) throw std::invalid_argument(refusal(T));
    BlockToeplitz out;
    out.p = out.q = static_cast<int>(K);
    const std::size_t n = NK;
    out.F.rows = out.F.cols = static_cast<int>(n);
    // The first K rows of the shift are empty and every later row has a single 1. For K = 2 and n
    // = 6 the counts are 0 0 1 1 1 1 and the columns 1 2 3 4.
    out.F.counts.assign(n, 0);
    for (std::size_t j = K; j < n; ++j) {
        out.F.counts[j] = 1;
        out.F.columns.push_back(static_cast<int>(j - K + 1)); // 1-based column j - K
        out.F.re.push_back(1.0);
    }
    out.G = from_values(static_cast<int>(n), static_cast<int>(2 * K), T.complex, G);
    return out;
}

} // namespace ldlgs
