// The generator of a block Toeplitz matrix from the eigen-decomposition of its first block.
#include "quorvel.h"

#include "hermitian_eigen.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

using cplx = std::complex<double>;

// An eigenvalue at most this many K eps of the largest in size makes T_0 singular: below it the
// Jacobi method's own rounding could have given it either sign.
constexpr double singular_slack = 16.0;

// T(i, c) of the first block row: real, or the interleaved pair
struct block_row {
    const double *T;
    std::size_t ldt;
    bool complex;
    cplx operator()(std::size_t i, std::size_t c) const {
        const std::size_t k = i + c * ldt;
        return complex ? cplx(T[2 * k], T[2 * k + 1]) : cplx(T[k], 0.0);
    }
};

// the largest max(|re|, |im|) of columns [c0, c1) of T, or -1 when one is inf or NaN
double largest_part(const block_row &T, std::size_t K, std::size_t c0, std::size_t c1) {
    double m = 0.0;
    for (std::size_t c = c0; c < c1; ++c)
        for (std::size_t i = 0; i < K; ++i) {
            const cplx t = T(i, c);
            if (!std::isfinite(t.real()) || !std::isfinite(t.imag())) return -1.0;
            m = std::fmax(m, std::fmax(std::fabs(t.real()), std::fabs(t.imag())));
        }
    return m;
}

// A and V (K x K), T's column scaled, lambda, |lambda|^-1/2 and G's column of each row of X
// and Y, in one block of the C heap (no library type's code is instantiated here, so none is
// exported)
struct scratch {
    void *block = nullptr;
    cplx *A, *V, *scaled;
    double *lambda, *root;
    std::size_t *column;
    explicit scratch(std::size_t K) {
        if (K > SIZE_MAX / 64 / K) return; // then the bytes below would not fit a size_t
        block = std::malloc(2 * K * K * sizeof(cplx) + K * sizeof(cplx) +
                            2 * K * sizeof(double) + 2 * K * sizeof(std::size_t));
        if (block == nullptr) return;
        A = static_cast<cplx *>(block);
        V = A + K * K;
        scaled = V + K * K;
        lambda = reinterpret_cast<double *>(scaled + K);
        root = lambda + K;
        column = reinterpret_cast<std::size_t *>(root + K);
    }
    ~scratch() { std::free(block); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
};

// |z| for a z of size at most about 1: its squares neither overflow nor lose what matters
double modulus(cplx z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

} // namespace

// T_0 = V diag(lambda) V^H, X = |Lambda|^-1/2 V^H T and Y = X with its first block zeroed; G's
// columns are the conjugated rows of X and Y, each in the part its eigenvalue's sign (X) or the
// opposite sign (Y) puts it in.  The decomposition is made on 2^-2k T_0 with 2^2k near T_0's
// largest entry, and V^H T on 2^-f T with 2^f near T's, so that the squares of the stopping test
// and of the moduli stay finite and nonzero; X = 2^(f-k) |lambda'|^-1/2 V^H (2^-f T), lambda'
// the eigenvalues of the scaled block, and every power of two is exact.
extern "C" QUORVEL_API int32_t quorvel_block_toeplitz_generator(const double *Tdata, uint32_t K32,
                                                                uint32_t N32, uint64_t ldt,
                                                                uint32_t complex, double *G) {
    if (Tdata == nullptr || G == nullptr || K32 == 0 || N32 == 0 || ldt < K32)
        return QUORVEL_INVALID;
    const std::size_t K = K32, n = static_cast<std::size_t>(K32) * N32;
    const block_row T{Tdata, static_cast<std::size_t>(ldt), complex != 0};
    const double largest_T0 = largest_part(T, K, 0, K);
    const double largest_T = largest_part(T, K, 0, n);
    if (!(largest_T0 > 0.0) || !(largest_T > 0.0)) return QUORVEL_INVALID; // zero, inf or NaN

    int e0 = 0, f = 0;
    std::frexp(largest_T0, &e0);
    std::frexp(largest_T, &f);
    const int k = (e0 + (e0 & 1)) / 2; // 2^-2k T_0 has its largest part in [1/4, 1)

    scratch work(K);
    if (work.block == nullptr) return QUORVEL_NO_MEMORY;
    cplx *const A = work.A, *const V = work.V, *const scaled = work.scaled;
    double *const lambda = work.lambda, *const root = work.root;
    std::size_t *const column = work.column;

    // Hermitian within the slack of the largest modulus, A its Hermitian part (exactly so)
    const double eps = std::numeric_limits<double>::epsilon();
    double most = 0.0;
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i) {
            const cplx t = T(i, j);
            most = std::fmax(most, modulus(cplx(std::ldexp(t.real(), -2 * k),
                                                std::ldexp(t.imag(), -2 * k))));
        }
    const double slack = QUORVEL_HERMITIAN_SLACK * static_cast<double>(K) * eps * most;
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i) {
            const cplx a = T(i, j), b = std::conj(T(j, i));
            const cplx as(std::ldexp(a.real(), -2 * k), std::ldexp(a.imag(), -2 * k));
            const cplx bs(std::ldexp(b.real(), -2 * k), std::ldexp(b.imag(), -2 * k));
            if (!(modulus(as - bs) <= slack)) return QUORVEL_INVALID;
            A[i + j * K] = 0.5 * (as + bs);
        }
    if (!quorvel::hermitian_jacobi(A, V, K)) return QUORVEL_INVALID;

    double top = 0.0;
    for (std::size_t j = 0; j < K; ++j) {
        lambda[j] = A[j + j * K].real();
        top = std::fmax(top, std::fabs(lambda[j]));
    }
    std::size_t positive = 0;
    for (std::size_t j = 0; j < K; ++j) {
        if (!(std::fabs(lambda[j]) > singular_slack * static_cast<double>(K) * eps * top))
            return QUORVEL_INVALID;
        positive += lambda[j] > 0.0;
    }
    // G's columns of X's row j and Y's row j: [X_+^H Y_-^H] positive, [Y_+^H X_-^H] negative
    for (std::size_t j = 0, pos = 0, neg = 0; j < K; ++j)
        if (lambda[j] > 0.0) {
            column[j] = pos;
            column[K + j] = K + pos++;
        } else {
            column[j] = K + positive + neg;
            column[K + j] = positive + neg++;
        }

    for (std::size_t j = 0; j < K; ++j) root[j] = 1.0 / std::sqrt(std::fabs(lambda[j]));
    const std::size_t w = complex ? 2 : 1;
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < K; ++i) {
            const cplx t = T(i, c);
            scaled[i] = cplx(std::ldexp(t.real(), -f), std::ldexp(t.imag(), -f));
        }
        const bool first = c < K; // Y's first block is zero
        for (std::size_t j = 0; j < K; ++j) {
            // conj(X(j, c)) = |lambda_j|^-1/2 sum_i V(i, j) conj(T(i, c)), in the order of i
            cplx s = 0.0;
            for (std::size_t i = 0; i < K; ++i) s += V[i + j * K] * std::conj(scaled[i]);
            const double re = std::ldexp(root[j] * s.real(), f - k);
            const double im = std::ldexp(root[j] * s.imag(), f - k);
            if (!std::isfinite(re) || !std::isfinite(im)) return QUORVEL_INVALID;
            double *x = G + w * (c + n * column[j]), *y = G + w * (c + n * column[K + j]);
            x[0] = re;
            y[0] = first ? 0.0 : re;
            if (complex) {
                x[1] = im;
                y[1] = first ? 0.0 : im;
            }
        }
    }
    return QUORVEL_OK;
}
