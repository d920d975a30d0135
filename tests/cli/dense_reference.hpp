// Dense reference forms for small cases: the host variables as full complex matrices, R from the
// displacement equation by its series, and the exact scaled residual.
#pragma once

#include "matrix.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace reference {

using cplx = std::complex<double>;

// n x n (or rows x cols) column-major complex matrix.
struct Dense {
    std::size_t rows = 0, cols = 0;
    std::vector<cplx> a;
    Dense(std::size_t r, std::size_t c) : rows(r), cols(c), a(r * c) {}
    cplx &operator()(std::size_t i, std::size_t j) { return a[i + j * rows]; }
    cplx operator()(std::size_t i, std::size_t j) const { return a[i + j * rows]; }
};

inline Dense dense(const ldlgs::Matrix &M) {
    Dense D(static_cast<std::size_t>(M.rows), static_cast<std::size_t>(M.cols));
    for (std::size_t k = 0; k < D.a.size(); ++k) D.a[k] = cplx(M.re[k], M.complex ? M.im[k] : 0.0);
    return D;
}

inline Dense dense(const ldlgs::Sparse &S) {
    Dense D(static_cast<std::size_t>(S.rows), static_cast<std::size_t>(S.cols));
    std::size_t k = 0;
    for (std::size_t i = 0; i < D.rows; ++i)
        for (int e = 0; e < S.counts[i]; ++e, ++k)
            D(i, static_cast<std::size_t>(S.columns[k] - 1)) += cplx(S.re[k], S.complex ? S.im[k] : 0.0);
    return D;
}

inline Dense dense(const ldlgs::Variable &v) {
    return std::visit([](const auto &x) { return dense(x); }, v);
}

inline Dense product(const Dense &A, const Dense &B) {
    Dense C(A.rows, B.cols);
    for (std::size_t j = 0; j < B.cols; ++j)
        for (std::size_t k = 0; k < A.cols; ++k)
            for (std::size_t i = 0; i < A.rows; ++i) C(i, j) += A(i, k) * B(k, j);
    return C;
}

// R = sum_k F^k G J G^H (F^H)^k, for a nilpotent F (n terms at most).
inline Dense displacement_solution(const Dense &F, const Dense &G, std::size_t p) {
    const std::size_t n = F.rows;
    Dense R(n, n), X = G;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t c = 0; c < G.cols; ++c)
                for (std::size_t i = 0; i < n; ++i)
                    R(i, j) += (c < p ? 1.0 : -1.0) * X(i, c) * std::conj(X(j, c));
        X = product(F, X);
    }
    return R;
}

// T(i, j) = c(i - j), c(j - i)^* above the diagonal.
inline Dense toeplitz(const Dense &c) {
    const std::size_t n = c.rows;
    Dense T(n, n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) T(i, j) = i >= j ? c(i - j, 0) : std::conj(c(j - i, 0));
    return T;
}

// The block Toeplitz matrix with first block row T = [T_0 ... T_{N-1}] (K x N*K):
// R_ij = T_{j-i} on and above the block diagonal, T_{i-j}^H below it.
inline Dense block_toeplitz(const Dense &T) {
    const std::size_t K = T.rows, n = T.cols;
    Dense R(n, n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t bi = i / K, bj = j / K, ri = i % K, rj = j % K;
            R(i, j) = bi <= bj ? T(ri, (bj - bi) * K + rj) : std::conj(T(rj, (bi - bj) * K + ri));
        }
    return R;
}

// ||(L diag(d) L^H - R)(:, 0:m)||_F / (n ||R(:, 0:m)||_F eps), m = columns of L.
inline double scaled_residual(const Dense &R, const Dense &L, const std::vector<double> &d) {
    const std::size_t n = R.rows, m = L.cols;
    double e2 = 0.0, r2 = 0.0;
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            cplx s = 0.0;
            for (std::size_t c = 0; c < m; ++c) s += L(i, c) * d[c] * std::conj(L(j, c));
            e2 += std::norm(s - R(i, j));
            r2 += std::norm(R(i, j));
        }
    return std::sqrt(e2) / (double(n) * std::sqrt(r2) * std::numeric_limits<double>::epsilon());
}

} // namespace reference
