// Block Toeplitz generator: the eigen-decomposition of the first block, then the scaled rows.
#include "block_toeplitz.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

using cplx = std::complex<double>;

// Sweeps of the cyclic Jacobi method: each squares the off-diagonal part once it is small, so
// a K x K block converges in well under this many.
constexpr int max_sweeps = 64;
// T_0 is Hermitian when |T_0(i,j) - conj(T_0(j,i))| stays below this many eps of its largest entry.
constexpr double hermitian_slack = 64.0;
// An eigenvalue below this many eps of the largest in size makes T_0 singular.
constexpr double singular_slack = 16.0;

struct Square {
    std::size_t K;
    std::vector<cplx> a; // column-major
    cplx &operator()(std::size_t i, std::size_t j) { return a[i + j * K]; }
};

// A = V diag(lambda) V^H for Hermitian A, V unitary: each rotation first turns A(p,q) real by
// a phase on row and column q, then annihilates it with a real plane rotation.
void jacobi(Square &A, Square &V) {
    const std::size_t K = A.K;
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
        double off = 0.0, diag = 0.0;
        for (std::size_t j = 0; j < K; ++j) {
            diag += std::norm(A(j, j));
            for (std::size_t i = 0; i < j; ++i) off += std::norm(A(i, j));
        }
        if (off <= std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon() * diag)
            return;
        for (std::size_t p = 0; p < K; ++p)
            for (std::size_t q = p + 1; q < K; ++q) {
                const double b = std::abs(A(p, q));
                if (b == 0.0) continue;
                const cplx phase = std::conj(A(p, q)) / b; // A(p,q) * phase = |A(p,q)|
                for (std::size_t k = 0; k < K; ++k) {
                    A(k, q) *= phase;
                    A(q, k) *= std::conj(phase);
                    V(k, q) *= phase;
                }
                const double app = A(p, p).real(), aqq = A(q, q).real();
                const double theta = (aqq - app) / (2.0 * b);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (std::size_t k = 0; k < K; ++k) { // A P and V P
                    const cplx akp = A(k, p), akq = A(k, q);
                    A(k, p) = c * akp - s * akq;
                    A(k, q) = s * akp + c * akq;
                    const cplx vkp = V(k, p), vkq = V(k, q);
                    V(k, p) = c * vkp - s * vkq;
                    V(k, q) = s * vkp + c * vkq;
                }
                for (std::size_t k = 0; k < K; ++k) { // P^T (A P)
                    const cplx apk = A(p, k), aqk = A(q, k);
                    A(p, k) = c * apk - s * aqk;
                    A(q, k) = s * apk + c * aqk;
                }
                A(p, q) = A(q, p) = 0.0;
            }
    }
}

cplx at(const Matrix &M, std::size_t k) {
    return cplx(M.re[k], M.complex ? M.im[k] : 0.0);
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
            B.re[j + i * c] = A.re[i + j * r];
            if (A.complex) B.im[j + i * c] = -A.im[i + j * r];
        }
    return B;
}

BlockToeplitz block_toeplitz_generator(const Matrix &T) {
    const std::size_t K = static_cast<std::size_t>(T.rows), NK = static_cast<std::size_t>(T.cols);
    if (K == 0 || NK % K != 0)
        throw std::invalid_argument("the first block row must be K x N*K, with K >= 1; this is " +
                                    std::to_string(T.rows) + " x " + std::to_string(T.cols));
    Square A{K, std::vector<cplx>(K * K)}, V{K, std::vector<cplx>(K * K, 0.0)};
    double largest = 0.0;
    for (std::size_t k = 0; k < K * K; ++k) largest = std::fmax(largest, std::abs(at(T, k)));
    const double eps = std::numeric_limits<double>::epsilon();
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i) {
            const cplx a = at(T, i + j * K), b = std::conj(at(T, j + i * K));
            if (!(std::abs(a - b) <= hermitian_slack * eps * largest))
                throw std::invalid_argument("the first block T_0 is not Hermitian (symmetric): T_0(" +
                                            std::to_string(i + 1) + ", " + std::to_string(j + 1) +
                                            ") differs from the conjugate of T_0(" + std::to_string(j + 1) +
                                            ", " + std::to_string(i + 1) + ")");
            A(i, j) = 0.5 * (a + b);
        }
    for (std::size_t k = 0; k < K; ++k) V(k, k) = 1.0;
    jacobi(A, V);

    std::vector<double> lambda(K);
    double most = 0.0;
    for (std::size_t k = 0; k < K; ++k) most = std::fmax(most, std::fabs(lambda[k] = A(k, k).real()));
    for (std::size_t k = 0; k < K; ++k)
        if (!(std::fabs(lambda[k]) > singular_slack * eps * most * static_cast<double>(K)))
            throw std::invalid_argument("the first block T_0 is singular (eigenvalue " +
                                        std::to_string(lambda[k]) +
                                        "): the leading K x K block of R has no factorization");

    BlockToeplitz out;
    out.p = out.q = static_cast<int>(K);
    const std::size_t n = NK;
    out.F.rows = out.F.cols = static_cast<int>(n);
    out.F.counts.assign(n, 0);
    for (std::size_t j = K; j < n; ++j) {
        out.F.counts[j] = 1;
        out.F.columns.push_back(static_cast<int>(j - K + 1)); // 1-based column j - K
        out.F.re.push_back(1.0);
    }
    Matrix &G = out.G;
    G.rows = static_cast<int>(n);
    G.cols = static_cast<int>(2 * K);
    G.complex = T.complex;
    G.re.assign(n * 2 * K, 0.0);
    if (G.complex) G.im.assign(n * 2 * K, 0.0);
    std::size_t positive = 0, negative = K; // next free column of each part
    std::vector<std::size_t> w_column(K), y_column(K);
    for (std::size_t k = 0; k < K; ++k) {
        if (lambda[k] > 0) w_column[k] = positive++, y_column[k] = negative++;
        else w_column[k] = negative++, y_column[k] = positive++;
    }
    for (std::size_t k = 0; k < K; ++k) {
        const double scale = 1.0 / std::sqrt(std::fabs(lambda[k]));
        for (std::size_t c = 0; c < n; ++c) {
            cplx w = 0.0; // W(k, c) = |lambda_k|^(-1/2) (U^H T)(k, c)
            for (std::size_t i = 0; i < K; ++i) w += std::conj(V(i, k)) * at(T, i + c * K);
            const cplx g = std::conj(w * scale); // a row of W, as a column of G: its conjugate
            for (const std::size_t col : {w_column[k], y_column[k]}) {
                if (col == y_column[k] && c < K) continue; // Y: W with its first block zeroed
                G.re[c + col * n] = g.real();
                if (G.complex) G.im[c + col * n] = g.imag();
            }
        }
    }
    return out;
}

} // namespace ldlgs
