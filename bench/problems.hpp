// Test matrices for the benchmarks, each given both ways: by its displacement generator (F, G, p, q)
// for the engine, and by its first (block) column for the Toeplitz peer and the dense peers.
#pragma once

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

using vec = std::vector<double>;
using cplx = std::complex<double>;

// F in the row-compressed layout the engine reads (1-based column numbers)
struct sparse {
    std::vector<std::int32_t> counts, cols;
    vec re, im;
};

// F = Z^k: row j holds one entry 1.0 in column j - k (k = 1 is the down-shift)
inline sparse shift(std::uint32_t n, std::uint32_t k = 1) {
    sparse F;
    F.counts.assign(n, 0);
    for (std::uint32_t j = k; j < n; ++j) {
        F.counts[j] = 1;
        F.cols.push_back(static_cast<std::int32_t>(j - k + 1));
        F.re.push_back(1.0);
        F.im.push_back(0.0);
    }
    return F;
}

// F = Z + e (Z^2 + Z^3), e = 2^-14: banded strictly lower triangular, three entries a row.  F^k
// stays within a factor (1 + 2e)^k of a shift, so the generated matrices keep pivots of order one
// up to n = 16000.
inline sparse band(std::uint32_t n) {
    sparse F;
    F.counts.assign(n, 0);
    for (std::uint32_t j = 1; j < n; ++j)
        for (std::uint32_t b = std::min<std::uint32_t>(j, 3); b >= 1; --b) {
            ++F.counts[j];
            F.cols.push_back(static_cast<std::int32_t>(j - b + 1));
            F.re.push_back(b == 1 ? 1.0 : 0x1p-14);
            F.im.push_back(0.0);
        }
    return F;
}

// A matrix for the engine: R - F R F^H = G J G^H.  G is interleaved when complex.
struct problem {
    std::string name;
    bool complex = false;
    std::uint32_t n = 0, p = 0, q = 0;
    sparse F;
    vec G;
    // block Toeplitz data for the peers: first block column, n x K, column-major (real only);
    // K = 0 when the matrix is not block Toeplitz
    std::uint32_t K = 0;
    vec first_column;
    vec t_re, t_im; // scalar Toeplitz symbol t_0..t_{n-1} (complex: real and imaginary parts)
};

// Toeplitz generator with p = q = 1: g+ = t / sqrt(t0), g- = (0, t1, ..., t_{n-1}) / sqrt(t0)
inline problem toeplitz(const std::string &name, const std::vector<cplx> &t, bool complex) {
    problem P;
    P.name = name;
    P.complex = complex;
    P.n = static_cast<std::uint32_t>(t.size());
    P.p = P.q = 1;
    P.F = shift(P.n);
    const std::size_t w = complex ? 2 : 1, n = P.n;
    P.G.assign(w * n * 2, 0.0);
    const double r = std::sqrt(t[0].real());
    for (std::size_t k = 0; k < n; ++k) {
        const cplx g = t[k] / r;
        P.G[w * k] = g.real();
        if (complex) P.G[w * k + 1] = g.imag();
        if (k > 0) {
            P.G[w * (n + k)] = g.real();
            if (complex) P.G[w * (n + k) + 1] = g.imag();
        }
        P.t_re.push_back(t[k].real());
        P.t_im.push_back(t[k].imag());
    }
    if (!complex) {
        P.K = 1;
        P.first_column = P.t_re;
    }
    return P;
}

// symmetric positive definite Toeplitz, t_k = 1/(k+1)
inline problem spd_toeplitz(std::uint32_t n) {
    std::vector<cplx> t(n);
    for (std::uint32_t k = 0; k < n; ++k) t[k] = 1.0 / (k + 1.0);
    return toeplitz("SPD Toeplitz 1/(k+1)", t, false);
}

// symmetric positive definite Toeplitz, t_k = 0.5^k: the entries of the generator fall below the
// smallest subnormal from k = 1075 on, so each step has some thousand rows that are not exactly zero
inline problem geometric_toeplitz(std::uint32_t n) {
    std::vector<cplx> t(n);
    for (std::uint32_t k = 0; k < n; ++k) t[k] = std::ldexp(1.0, -static_cast<int>(k));
    return toeplitz("SPD Toeplitz 0.5^k", t, false);
}

// symmetric indefinite Toeplitz: t_0 = 1, t_k = 2 cos(3 k)/(k+1); the leading minors change
// sign often while the pivots stay of order one
inline problem indefinite_toeplitz(std::uint32_t n) {
    std::vector<cplx> t(n);
    t[0] = 1.0;
    for (std::uint32_t k = 1; k < n; ++k) t[k] = 2.0 * std::cos(3.0 * k) / (k + 1.0);
    return toeplitz("indefinite Toeplitz", t, false);
}

// Hermitian positive definite Toeplitz, t_k = exp(0.3 i k)/(k+1) (= D T D^H with T the SPD case)
inline problem hermitian_toeplitz(std::uint32_t n) {
    std::vector<cplx> t(n);
    for (std::uint32_t k = 0; k < n; ++k) t[k] = std::polar(1.0 / (k + 1.0), 0.3 * k);
    return toeplitz("Hermitian Toeplitz", t, true);
}

// Symmetric positive definite block Toeplitz with 2 x 2 blocks B_k = t_k S + u_k N, t_k = 1/(k+1),
// S = [1 .3; .3 1], N = [0 1; -1 0], u_k = 0.1/(k+1)^2 (u_0 = 0), B_{-k} = B_k^T.  Generator with
// F = Z^2 and p = q = 2: G+ = C S^{-1/2}, G- = (0; B_1; B_2; ...) S^{-1/2} with C the first block
// column and S^{1/2} = chol(S).
inline problem block_toeplitz(std::uint32_t n) {
    problem P;
    P.name = "SPD block Toeplitz 2x2";
    P.n = n - n % 2;
    n = P.n;
    P.p = P.q = 2;
    P.F = shift(n, 2);
    P.K = 2;
    const std::uint32_t N = n / 2;
    P.first_column.assign(std::size_t{n} * 2, 0.0);
    for (std::uint32_t b = 0; b < N; ++b) {
        const double t = 1.0 / (b + 1.0), u = b == 0 ? 0.0 : 0.1 / ((b + 1.0) * (b + 1.0));
        const double B[2][2] = {{t, 0.3 * t + u}, {0.3 * t - u, t}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) P.first_column[2 * b + r + static_cast<std::size_t>(c) * n] = B[r][c];
    }
    // chol(S) = [l00 0; l10 l11]; row x of C times inv(chol(S))^T solves y chol(S)^T = x
    const double l00 = 1.0, l10 = 0.3, l11 = std::sqrt(1.0 - 0.09);
    P.G.assign(std::size_t{n} * 4, 0.0);
    for (std::uint32_t r = 0; r < n; ++r) {
        const double x0 = P.first_column[r], x1 = P.first_column[r + std::size_t{n}];
        const double y0 = x0 / l00, y1 = (x1 - l10 * y0) / l11;
        P.G[r] = y0;
        P.G[r + std::size_t{n}] = y1;
        if (r >= 2) {
            P.G[r + 2 * std::size_t{n}] = y0;
            P.G[r + 3 * std::size_t{n}] = y1;
        }
    }
    return P;
}

// Positive definite block Toeplitz with b x b blocks B_k = t_k S + u_k N (B_{-k} = B_k^H), for
// the threaded table's wide generators: t_k = 1/(k+1) (complex: exp(0.3 i k)/(k+1)), S(r, c) =
// 0.5^|r-c|, N(r, c) = sign(c - r), u_k = 0.05/((k+1)^2 b) (u_0 = 0).  T (x) S has its eigenvalues
// above 0.386 / 3 (the symbol of t and the Kac-Murdock-Szego matrix S), and the u_k N terms add at
// most 2 * 0.05 * 0.645 in norm, so every step is positive.  F = Z^b, p = q = b: G+ = C chol(S)^-T,
// G- = (0; B_1; B_2; ...) chol(S)^-T with C the first block column.
inline problem wide_block_toeplitz(std::uint32_t n, std::uint32_t b, bool complex) {
    problem P;
    P.name = std::string(complex ? "Hermitian" : "SPD") + " block Toeplitz " +
             std::to_string(b) + "x" + std::to_string(b);
    P.complex = complex;
    P.n = n - n % b;
    n = P.n;
    P.p = P.q = b;
    P.F = shift(n, b);
    // chol(S), row-major, lower
    std::vector<double> C(std::size_t{b} * b, 0.0);
    for (std::uint32_t r = 0; r < b; ++r)
        for (std::uint32_t c = 0; c <= r; ++c) {
            double s = std::ldexp(1.0, -static_cast<int>(r - c));
            for (std::uint32_t k = 0; k < c; ++k) s -= C[r * b + k] * C[c * b + k];
            C[r * b + c] = r == c ? std::sqrt(s) : s / C[c * b + c];
        }
    const std::size_t w = complex ? 2 : 1, N = n;
    P.G.assign(w * N * 2 * b, 0.0);
    if (!complex) {
        P.K = b;
        P.first_column.assign(N * b, 0.0);
    }
    std::vector<cplx> x(b), y(b);
    for (std::uint32_t row = 0; row < n; ++row) {
        const std::uint32_t k = row / b, r = row % b;
        const cplx t = complex ? std::polar(1.0 / (k + 1.0), 0.3 * k) : cplx(1.0 / (k + 1.0));
        const double u = k == 0 ? 0.0 : 0.05 / ((k + 1.0) * (k + 1.0) * b);
        for (std::uint32_t c = 0; c < b; ++c) {
            const double sign = c > r ? 1.0 : c < r ? -1.0 : 0.0;
            x[c] = t * std::ldexp(1.0, -static_cast<int>(r > c ? r - c : c - r)) + u * sign;
            if (!complex) P.first_column[row + c * N] = x[c].real();
        }
        // y chol(S)^T = x, column by column
        for (std::uint32_t c = 0; c < b; ++c) {
            cplx s = x[c];
            for (std::uint32_t j = 0; j < c; ++j) s -= y[j] * C[c * b + j];
            y[c] = s / C[c * b + c];
        }
        for (std::uint32_t c = 0; c < b; ++c)
            for (std::uint32_t part = 0; part < 2 * b; part += b) {
                if (part == b && k == 0) continue; // G- starts with a zero block
                double *g = &P.G[w * (row + (part + c) * N)];
                g[0] = y[c].real();
                if (complex) g[1] = y[c].imag();
            }
    }
    return P;
}

// A generator of width p + q for the timing cases: a Toeplitz-like pair of order-one columns plus
// small random columns in both parts, so every step is positive and no value turns subnormal.
inline problem timing_case(std::uint32_t n, std::uint32_t w, bool banded, bool complex) {
    problem P;
    P.name = "timing";
    P.complex = complex;
    P.n = n;
    P.p = w / 2;
    P.q = w - P.p;
    P.F = banded ? band(n) : shift(n);
    const std::size_t c = complex ? 2 : 1;
    P.G.assign(c * std::size_t{n} * w, 0.0);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> small(-1e-3, 1e-3);
    for (std::size_t r = 0; r < n; ++r) {
        const double t = 1.0 / (r + 1.0);
        P.G[c * r] = t;
        if (r > 0) P.G[c * (r + std::size_t{n} * P.p)] = t;
        for (std::size_t k = 0; k < w; ++k)
            if (k != 0 && k != P.p)
                for (std::size_t part = 0; part < c; ++part) P.G[c * (r + k * n) + part] = small(rng);
    }
    if (complex)
        for (std::size_t r = 0; r < n; ++r) P.G[c * r + 1] = 0.25 / (r + 1.0);
    return P;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace bench
