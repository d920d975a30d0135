// The pivoted path of quorvel_solve against dense LAPACK: solves, log |det|, its sign or phase,
// the inertia and b^H R^-1 b, on Toeplitz, block Toeplitz and non-Hermitian Toeplitz data,
// where leading minors are near singular or singular and the recursion cannot go through.
#include "cauchy.hpp"
#include "interface/solve_paths.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cfloat>
#include <cstring>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;
using vec = std::vector<double>;

// One slice as the path reads it, and the dense R it stands for.
struct problem {
    uint32_t n = 0, p = 0, q = 0, b = 1;
    bool complex = false;
    vec G, H;               // the engine's layouts, n x (p+q)
    std::vector<cd> R;      // n x n column-major
};

cd at(const vec &X, uint32_t n, bool complex, uint32_t i, uint32_t t) {
    const std::size_t k = i + std::size_t{t} * n;
    return complex ? cd(X[2 * k], X[2 * k + 1]) : cd(X[k], 0.0);
}

// R(i,j) = (G S H^H)(i,j) + R(i-b, j-b), S = J where H is G's own (Hermitian R)
void make_dense(problem &P) {
    const uint32_t n = P.n, r = P.p + P.q;
    const bool herm = P.H.empty();
    P.R.assign(std::size_t{n} * n, 0.0);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            cd s = 0.0;
            for (uint32_t t = 0; t < r; ++t) {
                const double sg = herm && t >= P.p ? -1.0 : 1.0;
                s += at(P.G, n, P.complex, i, t) * sg *
                     std::conj(at(herm ? P.G : P.H, n, P.complex, j, t));
            }
            if (i >= P.b && j >= P.b) s += P.R[(i - P.b) + std::size_t{j - P.b} * n];
            P.R[i + std::size_t{j} * n] = s;
        }
}

problem toeplitz(const std::vector<cd> &c, bool complex) {
    problem P;
    P.n = static_cast<uint32_t>(c.size());
    P.p = P.q = 1;
    P.complex = complex;
    vec cc;
    for (const cd &x : c) {
        cc.push_back(x.real());
        if (complex) cc.push_back(x.imag());
    }
    P.G.resize(std::size_t{P.n} * 2 * (complex ? 2 : 1));
    EXPECT_EQ(quorvel_toeplitz_generator(cc.data(), P.n, complex, P.G.data()), QUORVEL_OK);
    make_dense(P);
    return P;
}

problem pair(const std::vector<cd> &c, const std::vector<cd> &r, bool complex) {
    problem P;
    P.n = static_cast<uint32_t>(c.size());
    P.p = 2;
    P.complex = complex;
    vec cc, rr;
    for (std::size_t i = 0; i < c.size(); ++i) {
        cc.push_back(c[i].real());
        rr.push_back(r[i].real());
        if (complex) cc.push_back(c[i].imag()), rr.push_back(r[i].imag());
    }
    const std::size_t len = std::size_t{P.n} * 2 * (complex ? 2 : 1);
    P.G.resize(len);
    P.H.resize(len);
    EXPECT_EQ(quorvel_toeplitz_pair_generator(cc.data(), rr.data(), P.n, complex, P.G.data(),
                                              P.H.data()),
              QUORVEL_OK);
    make_dense(P);
    return P;
}

// What the dense factorizations say: x = R^-1 B, log |det|, the phase, the inertia.
struct dense_answer {
    std::vector<cd> X;
    double logdet = 0.0;
    cd phase = 1.0;
    int pos = 0, neg = 0;
};

dense_answer dense_solve(const problem &P, const std::vector<cd> &B, uint32_t k) {
    const int n = static_cast<int>(P.n);
    dense_answer a;
    std::vector<cd> A = P.R;
    a.X = B;
    std::vector<lapack_int> ipiv(n);
    EXPECT_EQ(LAPACKE_zgetrf(LAPACK_COL_MAJOR, n, n, reinterpret_cast<lapack_complex_double *>(A.data()),
                             n, ipiv.data()),
              0);
    for (int i = 0; i < n; ++i) {
        const cd u = A[i + std::size_t(i) * n];
        a.logdet += std::log(std::abs(u));
        a.phase *= u / std::abs(u);
        if (ipiv[i] != i + 1) a.phase = -a.phase;
    }
    EXPECT_EQ(LAPACKE_zgetrs(LAPACK_COL_MAJOR, 'N', n, static_cast<int>(k),
                             reinterpret_cast<const lapack_complex_double *>(A.data()), n,
                             ipiv.data(), reinterpret_cast<lapack_complex_double *>(a.X.data()), n),
              0);
    if (P.H.empty()) {
        // packed storage: the full-storage driver's kernels of the installed library read
        // freed memory at some orders (seen by valgrind and AddressSanitizer)
        std::vector<cd> E;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) E.push_back(P.R[i + std::size_t(j) * n]);
        vec w(n);
        std::vector<cd> Zdummy(1);
        EXPECT_EQ(LAPACKE_zhpev(LAPACK_COL_MAJOR, 'N', 'U', n,
                                reinterpret_cast<lapack_complex_double *>(E.data()), w.data(),
                                reinterpret_cast<lapack_complex_double *>(Zdummy.data()), 1),
                  0);
        for (int i = 0; i < n; ++i) (w[i] > 0 ? a.pos : a.neg) += 1;
    }
    return a;
}

struct path_answer {
    int32_t code = -1;
    std::vector<cd> X;
    double logdet = 0.0, sign[2] = {0.0, 0.0};
    uint32_t inertia[2] = {0, 0};
    vec quad;
    quorvel_trust trust{};
    quorvel_status status{};
};

path_answer run(const problem &P, const std::vector<cd> &B, uint32_t k, bool hermitian_outputs) {
    path_answer a;
    quorvel_operator F{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
    vec G = P.G, H = P.H, Bx;
    for (const cd &x : B) {
        Bx.push_back(x.real());
        if (P.complex) Bx.push_back(x.imag());
    }
    a.quad.assign(k, 0.0);
    quorvel::solve::slice_in in{&F, P.n, P.p, P.q, P.complex, G.data(), H.empty() ? nullptr : H.data()};
    quorvel::solve::slice_out out{Bx.data(), k, P.n, &a.logdet, a.sign,
                                  hermitian_outputs ? a.inertia : nullptr,
                                  hermitian_outputs ? a.quad.data() : nullptr, &a.trust, &a.status};
    a.code = quorvel::solve::pivoted_slice(in, out, 1);
    for (std::size_t i = 0; i < B.size(); ++i)
        a.X.push_back(P.complex ? cd(Bx[2 * i], Bx[2 * i + 1]) : cd(Bx[i], 0.0));
    return a;
}

double rel_diff(const std::vector<cd> &x, const std::vector<cd> &y) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) num += std::norm(x[i] - y[i]), den += std::norm(y[i]);
    return std::sqrt(num / den);
}

std::vector<cd> rhs(uint32_t n, uint32_t k, bool complex, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cd> B(std::size_t{n} * k);
    for (cd &x : B) x = complex ? cd(u(rng), u(rng)) : cd(u(rng), 0.0);
    return B;
}

// every output of the path against the dense answer; tol bounds the solve's relative difference
void check(const problem &P, double tol, const char *what) {
    SCOPED_TRACE(what);
    const uint32_t k = 2;
    const bool herm = P.H.empty();
    const auto B = rhs(P.n, k, P.complex, P.n * 7 + P.b);
    const dense_answer want = dense_solve(P, B, k);
    const path_answer got = run(P, B, k, herm);
    ASSERT_EQ(got.code, QUORVEL_OK);
    EXPECT_EQ(got.status.code, QUORVEL_OK);
    EXPECT_EQ(got.trust.method, QUORVEL_METHOD_PIVOTED);
    EXPECT_LE(rel_diff(got.X, want.X), tol);
    // the refined solve's backward error, max |b - R x| / (n max |R| max |x|), at rounding level
    for (uint32_t q = 0; q < k; ++q) {
        double res = 0.0, rmax = 0.0, xmax = 0.0;
        for (uint32_t i = 0; i < P.n; ++i) {
            cd s = B[i + q * P.n];
            for (uint32_t j = 0; j < P.n; ++j) {
                const cd a = P.R[i + std::size_t{j} * P.n];
                s -= a * got.X[j + q * P.n];
                rmax = std::fmax(rmax, std::abs(a));
            }
            res = std::fmax(res, std::abs(s));
            xmax = std::fmax(xmax, std::abs(got.X[i + q * P.n]));
        }
        EXPECT_LE(res / (P.n * rmax * xmax), 2 * DBL_EPSILON) << "column " << q;
    }
    EXPECT_NEAR(got.logdet, want.logdet, 1e-9 * P.n);
    if (P.complex && !herm) {
        EXPECT_NEAR(got.sign[0], want.phase.real(), 1e-8);
        EXPECT_NEAR(got.sign[1], want.phase.imag(), 1e-8);
    } else {
        EXPECT_EQ(got.sign[0], want.phase.real() > 0 ? 1.0 : -1.0);
    }
    if (herm) {
        EXPECT_EQ(got.inertia[0], static_cast<uint32_t>(want.pos));
        EXPECT_EQ(got.inertia[1], static_cast<uint32_t>(want.neg));
        for (uint32_t q = 0; q < k; ++q) {
            double s = 0.0, scale = 0.0;
            for (uint32_t i = 0; i < P.n; ++i) {
                const cd t = std::conj(B[i + q * P.n]) * want.X[i + q * P.n];
                s += t.real();
                scale += std::abs(t);
            }
            EXPECT_NEAR(got.quad[q], s, tol * scale) << "column " << q;
        }
    }
    EXPECT_TRUE(std::isfinite(got.trust.growth));
    EXPECT_EQ(got.trust.bound, P.n * DBL_EPSILON * got.trust.growth);
    // nonsingular, modest growth, and (Hermitian) an inertia whose parity is the sign's
    EXPECT_EQ(got.trust.flags, 0u);
    EXPECT_EQ(got.trust.singular_step, QUORVEL_NO_STEP);
}

std::vector<cd> random_column(uint32_t n, bool complex, uint64_t seed, double lead) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cd> c(n);
    for (cd &x : c) x = complex ? cd(u(rng), u(rng)) : cd(u(rng), 0.0);
    c[0] = lead;
    return c;
}

TEST(Pivoted, RandomIndefiniteToeplitz) {
    for (uint32_t n : {50u, 137u, 256u, 400u})
        for (bool complex : {false, true}) {
            const problem P = toeplitz(random_column(n, complex, n + complex, 0.3), complex);
            check(P, 1e-8, complex ? "complex" : "real");
        }
}

TEST(Pivoted, LeadingMinorsTheRecursionCannotTake) {
    // near singular (the second minor is 2e-15), increasing, exactly singular (c0 = 0, and a
    // singular second minor), a definite matrix for contrast
    const std::vector<std::vector<cd>> cases = {
        {1.0, 1.0 - 1e-15, 0.5, 0.2}, {1.0, 2.0, 3.0, 4.0}, {0.0, 1.0, 0.5, -0.25, 0.125},
        {1.0, 1.0, 0.5, 0.2, -0.3, 0.1}, {4.0, 1.0, 0.5, 0.25}};
    for (const auto &c : cases) {
        const problem P = toeplitz(c, false);
        check(P, 1e-12, "toeplitz");
    }
}

TEST(Pivoted, BlockToeplitz) {
    for (uint32_t K : {2u, 3u})
        for (bool complex : {false, true}) {
            const uint32_t N = 40, n = N * K, w = complex ? 2 : 1;
            std::mt19937_64 rng(K * 10 + complex);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            vec T(std::size_t{K} * n * w);
            for (double &x : T) x = u(rng);
            // T_0 Hermitian and indefinite
            for (uint32_t i = 0; i < K; ++i)
                for (uint32_t j = 0; j <= i; ++j)
                    for (uint32_t s = 0; s < w; ++s) {
                        const double v = i == j ? (s ? 0.0 : (i % 2 ? -2.0 : 2.0)) : T[w * (i + j * K) + s];
                        T[w * (i + j * K) + s] = v;
                        T[w * (j + i * K) + s] = s ? -v : v;
                    }
            problem P;
            P.n = n;
            P.p = P.q = K;
            P.b = K;
            P.complex = complex;
            P.G.resize(std::size_t{n} * 2 * K * w);
            ASSERT_EQ(quorvel_block_toeplitz_generator(T.data(), K, N, K, complex, P.G.data()),
                      QUORVEL_OK);
            make_dense(P);
            check(P, 1e-8, complex ? "complex block" : "real block");
        }
}

TEST(Pivoted, NonHermitianToeplitz) {
    for (uint32_t n : {2u, 50u, 300u})
        for (bool complex : {false, true}) {
            auto c = random_column(n, complex, 3 * n + complex, 0.1);
            auto r = random_column(n, complex, 5 * n + complex, 0.1);
            const problem P = pair(c, r, complex);
            check(P, 1e-8, complex ? "complex pair" : "real pair");
        }
}

// R(i,j) = T(i mod b, j mod b, (i - j) div b)-like: a random matrix with R(i,j) = R(i-b, j-b),
// cut to n rows whatever b divides, Hermitian or not; its generator from its first b rows and
// columns: R - Z R Z^H = X E^T + E Y (X the first b columns, Y the first b rows less their first
// block), as G = [X E], H = [E Y^H], or Hermitian G = [X' + E, X' - E]/sqrt 2, X' = X - E R_00/2
problem shift_invariant(uint32_t n, uint32_t b, bool complex, bool hermitian, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    problem P;
    P.n = n;
    P.b = b;
    P.complex = complex;
    std::vector<cd> R(std::size_t{n} * n);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            cd &x = R[i + std::size_t{j} * n];
            if (i >= b && j >= b) x = R[(i - b) + std::size_t{j - b} * n];
            else if (hermitian && i < j) x = std::conj(R[j + std::size_t{i} * n]);
            else x = cd(u(rng), complex && !(hermitian && i == j) ? u(rng) : 0.0) * (i == j ? 3.0 : 1.0);
        }
    const uint32_t w = complex ? 2 : 1;
    auto put = [&](vec &M, uint32_t i, uint32_t t, cd v) {
        const std::size_t k = i + std::size_t{t} * n;
        if (complex) M[2 * k] = v.real(), M[2 * k + 1] = v.imag();
        else M[k] = v.real();
    };
    P.G.assign(std::size_t{n} * 2 * b * w, 0.0);
    if (hermitian) {
        P.p = P.q = b;
        const double h = std::sqrt(0.5);
        for (uint32_t t = 0; t < b; ++t)
            for (uint32_t i = 0; i < n; ++i) {
                // a class with no index (b > n) has no column
                cd x = t < n ? R[i + std::size_t{t} * n] : 0.0;
                if (i < b) x *= 0.5;
                const cd e = i == t ? 1.0 : 0.0;
                put(P.G, i, t, (x + e) * h);
                put(P.G, i, b + t, (x - e) * h);
            }
    } else {
        P.p = 2 * b;
        P.H.assign(P.G.size(), 0.0);
        for (uint32_t t = 0; t < b; ++t)
            for (uint32_t i = 0; i < n; ++i) {
                const cd e = i == t ? 1.0 : 0.0;
                put(P.G, i, t, t < n ? R[i + std::size_t{t} * n] : 0.0);
                put(P.G, i, b + t, e);
                put(P.H, i, t, e);
                put(P.H, i, b + t, i < b || t >= n ? 0.0 : std::conj(R[t + std::size_t{i} * n]));
            }
    }
    make_dense(P);
    double err = 0.0;
    for (std::size_t k = 0; k < R.size(); ++k) err = std::fmax(err, std::abs(R[k] - P.R[k]));
    EXPECT_LT(err, 1e-13) << "the generator's R";
    return P;
}

// shifts by b of classes of one size (b divides n) and of two
TEST(Pivoted, ShiftInvariantPairs) {
    for (uint32_t b : {1u, 2u, 3u})
        for (uint32_t n : {48u, 50u})
            for (bool complex : {false, true}) {
                SCOPED_TRACE(testing::Message() << "b " << b << " n " << n);
                check(shift_invariant(n, b, complex, false, 100 * b + n + complex), 1e-8, "pair");
            }
}

// a Hermitian R under a shift whose classes differ in size goes the general way: no inertia
TEST(Pivoted, HermitianUnderAnUnevenShift) {
    for (bool complex : {false, true}) {
        problem P = shift_invariant(50, 3, complex, true, 7 + complex);
        const auto B = rhs(P.n, 1, complex, 5);
        const dense_answer want = dense_solve(P, B, 1);
        path_answer got = run(P, B, 1, false);
        ASSERT_EQ(got.code, QUORVEL_OK);
        EXPECT_LE(rel_diff(got.X, want.X), 1e-8);
        EXPECT_NEAR(got.logdet, want.logdet, 1e-8);
        EXPECT_EQ(got.sign[0], want.phase.real() > 0 ? 1.0 : -1.0);
        got = run(P, B, 1, true);
        EXPECT_EQ(got.code, QUORVEL_INVALID);
        EXPECT_EQ(got.status.argument, 6);
    }
    // b divides n: the Hermitian elimination, inertia and all
    for (bool complex : {false, true}) check(shift_invariant(48, 3, complex, true, 9), 1e-8, "even");
}

// the smallest orders: one entry; a shift longer than the matrix (every class of one entry)
TEST(Pivoted, SmallestOrders) {
    check(toeplitz({-3.0}, false), 1e-15, "n = 1");
    check(toeplitz({cd(2.0, 0.0)}, true), 1e-15, "complex n = 1");
    check(shift_invariant(2, 3, false, false, 3), 1e-14, "n = 2, b = 3");
    check(shift_invariant(2, 3, true, true, 4), 1e-14, "Hermitian n = 2, b = 3");
    check(shift_invariant(5, 3, false, false, 5), 1e-14, "n = 5, b = 3");
}

// singular to working precision (all ones but the corners, 1 - 2^-52): solved, and flagged
TEST(Pivoted, NearlySingularMatrixIsFlagged) {
    const problem P = toeplitz({1.0, 1.0, 1.0, 1.0 - DBL_EPSILON}, false);
    const auto B = rhs(4, 1, false, 1);
    const path_answer got = run(P, B, 1, true);
    ASSERT_EQ(got.code, QUORVEL_OK);
    EXPECT_TRUE(got.trust.flags & QUORVEL_TRUST_SINGULAR);
    EXPECT_NE(got.trust.singular_step, QUORVEL_NO_STEP);
}

// an inf or NaN in G stops the slice before any step; one in B gives a solution not finite
TEST(Pivoted, ValuesNotFinite) {
    problem P = toeplitz(random_column(20, false, 3, 2.0), false);
    const auto B = rhs(20, 1, false, 1);
    for (double bad : {std::nan(""), HUGE_VAL}) {
        problem Q = P;
        Q.G[7] = bad;
        const path_answer got = run(Q, B, 1, true);
        EXPECT_EQ(got.code, QUORVEL_BREAKDOWN);
        EXPECT_EQ(got.status.detail, QUORVEL_DETAIL_NAN_PIVOT);
        EXPECT_EQ(got.status.step, 0u);
        EXPECT_TRUE(std::isnan(got.logdet));
    }
    auto Bn = B;
    Bn[3] = std::nan("");
    const path_answer got = run(P, Bn, 1, true);
    EXPECT_EQ(got.code, QUORVEL_NOT_FINITE);
    EXPECT_EQ(got.status.code, QUORVEL_NOT_FINITE);
}

TEST(Pivoted, SingularMatrixBreaksDown) {
    // rank one: every column of the Cauchy-like form after the first is zero
    const problem P = toeplitz({1.0, 1.0, 1.0, 1.0}, false);
    const auto B = rhs(4, 1, false, 1);
    const path_answer got = run(P, B, 1, true);
    EXPECT_EQ(got.code, QUORVEL_BREAKDOWN);
    EXPECT_EQ(got.status.code, QUORVEL_BREAKDOWN);
    EXPECT_TRUE(got.trust.flags & QUORVEL_TRUST_SINGULAR);
}

TEST(Pivoted, PairGeneratorIdentity) {
    for (bool complex : {false, true}) {
        const uint32_t n = 7;
        auto c = random_column(n, complex, 1, 0.5), r = random_column(n, complex, 2, 0.5);
        const problem P = pair(c, r, complex);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                const cd want = i >= j ? c[i - j] : r[j - i];
                EXPECT_NEAR(std::abs(P.R[i + std::size_t{j} * n] - want), 0.0, 1e-15);
            }
    }
    double x = 0.0;
    EXPECT_EQ(quorvel_toeplitz_pair_generator(&x, &x, 0, 0, &x, &x), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_toeplitz_pair_generator(nullptr, &x, 1, 0, &x, &x), QUORVEL_INVALID);
}

} // namespace
namespace {
// the general form of a Toeplitz matrix, C = W^H T Q_phi (phi = -1), entry by entry against
// the dense product, its generators compressed to the displacement's rank 2
TEST(Pivoted, GeneralCauchyLikeFormOfAToeplitzMatrix) {
    for (bool complex : {false, true}) {
        const uint32_t n = 64;
        const problem P = pair(random_column(n, complex, 21, 0.4), random_column(n, complex, 22, 0.4), complex);
        quorvel::pivoted::stein_input si{n, 2, 2, {}, {}};
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t i = 0; i < n; ++i) {
                si.G.push_back(at(P.G, n, complex, i, t));
                si.H.push_back(at(P.H, n, complex, i, t));
            }
        quorvel::pivoted::frame f(n, 1);
        f.tr[0] = 0.5;
        quorvel::pivoted::cauchy_like C;
        quorvel::pivoted::general_form(si, f, C);
        EXPECT_EQ(C.r, 2u);
        const double tp = 6.283185307179586;
        // Q_phi = D^-1 W: Q(j,k) = e^{-i pi j/n} e^{-2 pi i jk/n}/sqrt n; W^H(i,a) = e^{2 pi i ai/n}/sqrt n
        std::vector<cd> RQ(std::size_t{n} * n, 0.0);
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t b = 0; b < n; ++b)
                    RQ[a + std::size_t{k} * n] += P.R[a + std::size_t{b} * n] *
                                                   std::polar(1.0 / std::sqrt(n), -tp * (0.5 * b + double(b) * k) / n);
        double err = 0.0, sc = 0.0;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < n; ++k) {
                cd s = 0.0;
                for (uint32_t a = 0; a < n; ++a)
                    s += std::polar(1.0 / std::sqrt(n), tp * a * i / n) * RQ[a + std::size_t{k} * n];
                cd g = 0.0;
                for (uint32_t t = 0; t < C.r; ++t) g += C.G[i * C.r + t] * std::conj(C.H[k * C.r + t]);
                err = std::fmax(err, std::abs(s - g / (C.a[i] - C.bn[k])));
                sc = std::fmax(sc, std::abs(s));
            }
        EXPECT_LT(err, 1e-13 * n * sc);
    }
}

// the congruent form's entries, free diagonal and all, against the dense W^H R W
TEST(Pivoted, HermitianCauchyLikeForm) {
    for (uint32_t n : {50u, 137u}) {
        const problem P = toeplitz(random_column(n, false, n, 0.3), false);
        quorvel::pivoted::stein_input si{n, 2, 1, {}, {}};
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t i = 0; i < n; ++i) si.G.push_back(at(P.G, n, false, i, t));
        quorvel::pivoted::frame f(n, 1);
        quorvel::pivoted::cauchy_like C;
        quorvel::pivoted::hermitian_form(si, f, C);
        // dense W^H R W
        const double tp = 6.283185307179586;
        std::vector<cd> W(n * n), RW(n * n);
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t k = 0; k < n; ++k) W[j + k * n] = std::polar(1.0 / std::sqrt(n), -tp * j * k / n);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < n; ++k) {
                cd s = 0;
                for (uint32_t j = 0; j < n; ++j) s += P.R[i + j * n] * W[j + k * n];
                RW[i + k * n] = s;
            }
        double ed = 0, eo = 0, sc = 0;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < n; ++k) {
                cd s = 0;
                for (uint32_t j = 0; j < n; ++j) s += std::conj(W[j + i * n]) * RW[j + k * n];
                sc = std::fmax(sc, std::abs(s));
                if (i == k) ed = std::fmax(ed, std::abs(s - C.diag[i]));
                else {
                    cd g = 0;
                    for (uint32_t t = 0; t < C.r; ++t) g += C.G[i * C.r + t] * std::conj(C.H[k * C.r + t]);
                    eo = std::fmax(eo, std::abs(s - g / (C.a[i] - C.bn[k])));
                }
            }
        EXPECT_LT(ed, 1e-14 * n * sc);
        EXPECT_LT(eo, 1e-14 * n * sc);
    }
}
}

#include "pivoted_plain.hpp"

namespace {

// the elimination on the generators column by column against its row-by-row transcription
TEST(Pivoted, EliminationSameBitsAsItsTranscription) {
    std::vector<problem> cases;
    cases.push_back(toeplitz(random_column(301, false, 1, 0.3), false));
    cases.push_back(toeplitz(random_column(128, true, 2, 0.3), true));
    cases.push_back(pair(random_column(77, false, 3, 0.1), random_column(77, false, 4, 0.1), false));
    cases.push_back(shift_invariant(50, 3, true, false, 5));
    for (const problem &P : cases) {
        quorvel::pivoted::stein_input si{P.n, P.p + P.q, P.p, {}, {}};
        for (uint32_t t = 0; t < P.p + P.q; ++t)
            for (uint32_t i = 0; i < P.n; ++i) {
                si.G.push_back(at(P.G, P.n, P.complex, i, t));
                if (!P.H.empty()) si.H.push_back(at(P.H, P.n, P.complex, i, t));
            }
        quorvel::pivoted::frame f(P.n, P.b);
        f.general_shifts();
        quorvel::pivoted::cauchy_like C;
        quorvel::pivoted::general_form(si, f, C);
        quorvel::pivoted::cauchy_like D = C;
        auto Y = rhs(P.n, 3, true, 8), Z = Y;
        const auto e = quorvel::pivoted::eliminate_general(C, Y.data(), 3);
        const auto g = quorvel::pivoted::plain::eliminate_general_plain(D, Z.data(), 3);
        ASSERT_EQ(e.code, g.code);
        EXPECT_EQ(std::memcmp(Y.data(), Z.data(), Y.size() * sizeof(cd)), 0);
        EXPECT_EQ(e.pivots, g.pivots);
        EXPECT_EQ(std::memcmp(&e.logdet, &g.logdet, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&e.phase, &g.phase, sizeof(cd)), 0);
        EXPECT_EQ(std::memcmp(&e.growth, &g.growth, sizeof(double)), 0);
        // the repeat in the pivot order kept, as the refinement runs it, against a fresh search
        auto V = rhs(P.n, 2, true, 9), W = V;
        quorvel::pivoted::eliminate_general(C, V.data(), 2, e.swap_with.data());
        quorvel::pivoted::eliminate_general(C, W.data(), 2);
        EXPECT_EQ(std::memcmp(V.data(), W.data(), V.size() * sizeof(cd)), 0);
    }
}

} // namespace
