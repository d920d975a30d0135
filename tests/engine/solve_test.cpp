// quorvel_solve: the recursion's solve (the shift path, no L stored) against a dense solve and
// against the stored-factor solve, the determinant's parts and the trust, the dispatch rules of
// the methods, batches, errors and the refused arguments.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qt::cd;
using qt::vec;
const double nan = std::numeric_limits<double>::quiet_NaN();

// one problem: R - Z_b R Z_b^H = G J G^H (n x (p+q), column-major, complex interleaved)
struct problem {
    std::string name;
    uint32_t n, p, q, b;
    bool complex;
    vec G;
};

// gtest prints a case by its name (its padding bytes are no value)
void PrintTo(const problem &P, std::ostream *os) { *os << P.name; }

cd at(const problem &P, uint32_t r, uint32_t c) {
    const std::size_t e = r + std::size_t{c} * P.n;
    return P.complex ? cd(P.G[2 * e], P.G[2 * e + 1]) : cd(P.G[e], 0.0);
}

// R from its displacement under the shift: R(i,j) = (G J G^H)(i,j) + R(i-b, j-b)
qt::dense dense_R(const problem &P) {
    qt::dense R(P.n, P.n);
    for (uint32_t j = 0; j < P.n; ++j)
        for (uint32_t i = 0; i < P.n; ++i) {
            cd s = 0.0;
            for (uint32_t c = 0; c < P.p + P.q; ++c)
                s += (c < P.p ? 1.0 : -1.0) * at(P, i, c) * std::conj(at(P, j, c));
            R(i, j) = s + (i >= P.b && j >= P.b ? R(i - P.b, j - P.b) : cd(0.0));
        }
    return R;
}

// X = R^-1 B by Gaussian elimination with partial pivoting (B: n x k, complex)
std::vector<cd> dense_solve(qt::dense R, std::vector<cd> B, uint32_t k) {
    const uint32_t n = R.rows;
    for (uint32_t c = 0; c < n; ++c) {
        uint32_t best = c;
        for (uint32_t r = c + 1; r < n; ++r)
            if (std::abs(R(r, c)) > std::abs(R(best, c))) best = r;
        for (uint32_t j = 0; j < n; ++j) std::swap(R(c, j), R(best, j));
        for (uint32_t j = 0; j < k; ++j) std::swap(B[c + j * n], B[best + j * n]);
        for (uint32_t r = c + 1; r < n; ++r) {
            const cd f = R(r, c) / R(c, c);
            for (uint32_t j = c; j < n; ++j) R(r, j) -= f * R(c, j);
            for (uint32_t j = 0; j < k; ++j) B[r + j * n] -= f * B[c + j * n];
        }
    }
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t r = n; r-- > 0;) {
            cd s = B[r + j * n];
            for (uint32_t c = r + 1; c < n; ++c) s -= R(r, c) * B[c + j * n];
            B[r + j * n] = s / R(r, r);
        }
    return B;
}

problem toeplitz(const std::string &name, std::vector<cd> c, bool complex) {
    const uint32_t n = static_cast<uint32_t>(c.size());
    vec col;
    for (cd v : c) {
        col.push_back(v.real());
        if (complex) col.push_back(v.imag());
    }
    problem P{name, n, 1, 1, 1, complex, vec(std::size_t{n} * 2 * (complex ? 2 : 1))};
    EXPECT_EQ(quorvel_toeplitz_generator(col.data(), n, complex ? 1 : 0, P.G.data()), 0);
    return P;
}

// a block Toeplitz R of K x K blocks T_0 + diag shift, T_k random for k >= 1
problem block_toeplitz(const std::string &name, uint32_t K, uint32_t N, double shift, bool complex,
                       uint64_t seed) {
    qt::source src(seed);
    const std::size_t per = complex ? 2 : 1;
    vec T(per * K * K * N);
    for (double &v : T) v = 0.3 * src.value();
    for (uint32_t i = 0; i < K; ++i)
        for (uint32_t j = 0; j < K; ++j) {
            const std::size_t a = per * (i + std::size_t{j} * K), t = per * (j + std::size_t{i} * K);
            if (i == j) {
                T[a] = i % 2 == 0 ? 2.0 : shift;
                if (complex) T[a + 1] = 0.0;
            } else if (i < j) {
                T[t] = T[a];
                if (complex) T[t + 1] = -T[a + 1];
            }
        }
    problem P{name, K * N, K, K, K, complex, vec(per * K * N * 2 * K)};
    EXPECT_EQ(quorvel_block_toeplitz_generator(T.data(), K, N, K, complex ? 1 : 0, P.G.data()), 0);
    return P;
}

std::vector<problem> problems() {
    std::vector<problem> all;
    std::vector<cd> spd, indefinite, cspd, cindefinite;
    for (int k = 0; k < 24; ++k) {
        spd.push_back(k == 0 ? 2.0 : std::pow(0.6, k));
        indefinite.push_back(k == 0 ? 0.4 : std::cos(1.3 * k) / (1.0 + k));
        cspd.push_back(k == 0 ? cd(2.0) : std::pow(0.6, k) * std::polar(1.0, 0.7 * k));
        cindefinite.push_back(k == 0 ? cd(-0.3) : std::polar(1.0 / (1.0 + k), 1.1 * k));
    }
    all.push_back(toeplitz("spd", spd, false));
    all.push_back(toeplitz("indefinite", indefinite, false));
    all.push_back(toeplitz("complex_spd", cspd, true));
    all.push_back(toeplitz("complex_indefinite", cindefinite, true));
    all.push_back(block_toeplitz("block_spd", 3, 7, 2.0, false, 11));
    all.push_back(block_toeplitz("block_indefinite", 2, 9, -1.5, false, 12));
    all.push_back(block_toeplitz("block_complex_indefinite", 2, 8, -1.0, true, 13));
    // no columns that pair up: the extended generator takes E's columns
    for (bool complex : {false, true}) {
        qt::source src(complex ? 15 : 14);
        problem P{complex ? "complex_unpaired" : "unpaired", 16, 2, 1, 2, complex, {}};
        P.G = src.values(std::size_t{P.n} * 3 * (complex ? 2 : 1));
        for (uint32_t r = 0; r < P.n; ++r) P.G[(complex ? 2 : 1) * r] += 2.5;
        all.push_back(P);
    }
    return all;
}

// F of a problem: the shift itself, or the same shift as CSR (the stored-factor solve)
struct shift_csr {
    std::vector<int64_t> rowptr;
    std::vector<int32_t> col;
    vec re;
    quorvel_operator desc{};
    shift_csr(uint32_t n, uint32_t b) {
        rowptr.push_back(0);
        for (uint32_t j = 0; j < n; ++j) {
            if (j >= b) {
                col.push_back(static_cast<int32_t>(j - b));
                re.push_back(1.0);
            }
            rowptr.push_back(static_cast<int64_t>(col.size()));
        }
        desc = quorvel_operator{QUORVEL_OPERATOR_CSR, 0, rowptr.data(), col.data(), re.data(), nullptr};
    }
};

// one solve's results
struct solved {
    int32_t code = -1;
    vec B;
    double logdet = nan, sign = nan;
    uint32_t inertia[2] = {9, 9};
    vec quad;
    quorvel_trust trust{};
    quorvel_status status{};
};

vec right_hand_sides(uint32_t n, uint32_t k, bool complex, uint64_t seed) {
    qt::source src(seed);
    return src.values(std::size_t{n} * k * (complex ? 2 : 1));
}

solved run(const quorvel_operator &F, const problem &P, const vec &B, uint32_t k,
           uint32_t method = QUORVEL_METHOD_SCHUR) {
    solved s;
    s.B = B;
    s.quad.assign(k, nan);
    const quorvel_generator G{P.n, P.p, P.q, P.complex ? 1u : 0u, P.G.data(), P.n, 1, 0};
    quorvel_solve_out out{};
    out.B = k > 0 ? s.B.data() : nullptr;
    out.k = k;
    out.ldb = P.n;
    out.logdet = &s.logdet;
    out.sign = &s.sign;
    out.inertia = s.inertia;
    out.quad = s.quad.data();
    out.trust = &s.trust;
    out.status = &s.status;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.method = method;
    s.code = quorvel_solve(&F, &G, nullptr, &out, &o);
    return s;
}

std::vector<cd> as_complex(const vec &B, bool complex) {
    std::vector<cd> z;
    for (std::size_t e = 0; e < B.size(); e += complex ? 2 : 1)
        z.emplace_back(B[e], complex ? B[e + 1] : 0.0);
    return z;
}

// max |x - y| / max |y|
double relative_error(const std::vector<cd> &x, const std::vector<cd> &y) {
    double top = 0.0, err = 0.0;
    for (std::size_t e = 0; e < y.size(); ++e) {
        top = std::max(top, std::abs(y[e]));
        err = std::max(err, std::abs(x[e] - y[e]));
    }
    return err / top;
}

class SolveProblems : public ::testing::TestWithParam<problem> {};

// The shift path against a dense solve and against the stored-factor path (the same F as CSR):
// x to rounding, the same signs and inertia, logdet and quad to rounding, the trust's pivots
// the same steps.
TEST_P(SolveProblems, ShiftPathAgreesWithStoredFactorAndDenseSolve) {
    const problem &P = GetParam();
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
    const shift_csr csr(P.n, P.b);
    const qt::dense R = dense_R(P);
    for (uint32_t k : {1u, 3u}) {
        const vec B = right_hand_sides(P.n, k, P.complex, 40 + k);
        const solved a = run(shift, P, B, k), s = run(csr.desc, P, B, k);
        ASSERT_EQ(a.code, QUORVEL_OK) << P.name;
        ASSERT_EQ(s.code, QUORVEL_OK) << P.name;
        const auto x = as_complex(a.B, P.complex), y = as_complex(s.B, P.complex);
        const auto ref = dense_solve(R, as_complex(B, P.complex), k);
        EXPECT_LT(relative_error(x, y), 1e-11) << P.name << " k " << k;
        EXPECT_LT(relative_error(x, ref), 1e-10) << P.name << " k " << k;
        EXPECT_EQ(a.sign, s.sign);
        EXPECT_EQ(a.inertia[0], s.inertia[0]);
        EXPECT_EQ(a.inertia[1], s.inertia[1]);
        EXPECT_EQ(a.inertia[0] + a.inertia[1], P.n);
        EXPECT_NEAR(a.logdet, s.logdet, 1e-12 * (1.0 + std::fabs(s.logdet)));
        for (uint32_t c = 0; c < k; ++c) EXPECT_NEAR(a.quad[c], s.quad[c], 1e-11 * (1.0 + std::fabs(s.quad[c])));
        EXPECT_EQ(a.trust.method, QUORVEL_METHOD_SCHUR);
        EXPECT_NEAR(a.trust.weak_pivot, s.trust.weak_pivot, 1e-10 * s.trust.weak_pivot);
        EXPECT_NEAR(a.trust.growth, s.trust.growth, 1e-10 * s.trust.growth);
        EXPECT_EQ(a.trust.flags, s.trust.flags);
        // the quadratic form is b^H x
        for (uint32_t c = 0; c < k; ++c) {
            cd bx = 0.0;
            const auto b = as_complex(B, P.complex);
            for (uint32_t i = 0; i < P.n; ++i) bx += std::conj(b[c * P.n + i]) * ref[c * P.n + i];
            EXPECT_NEAR(a.quad[c], bx.real(), 1e-10 * (1.0 + std::abs(bx)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SolveProblems, ::testing::ValuesIn(problems()),
                         [](const auto &info) { return info.param.name; });

// Orders past one phase of the extended run (512 steps): the phases' copies of the rows they
// reach give the stored factor's solve to rounding, for the shift by one and by two.
TEST(SolveStored, LongRunsInPhasesAgreeWithTheStoredFactor) {
    std::vector<cd> c(1500), cc(1500);
    for (int k = 0; k < 1500; ++k) {
        c[k] = k == 0 ? 0.7 : std::cos(0.9 * k) / (1.0 + 0.2 * k);
        cc[k] = k == 0 ? cd(2.5) : std::polar(1.0 / (1.0 + k), 0.3 * k);
    }
    for (const problem &P : {toeplitz("long_indefinite", c, false), toeplitz("long_complex", cc, true),
                             block_toeplitz("long_block", 2, 700, -1.2, false, 31)}) {
        const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
        const shift_csr csr(P.n, P.b);
        const vec B = right_hand_sides(P.n, 2, P.complex, 8);
        const solved a = run(shift, P, B, 2), s = run(csr.desc, P, B, 2);
        ASSERT_EQ(a.code, QUORVEL_OK) << P.name;
        ASSERT_EQ(s.code, QUORVEL_OK) << P.name;
        // to rounding as the trust bounds it (the block case grows to about 7e4)
        const double bound = std::max(s.trust.bound, 1e-13);
        EXPECT_LT(relative_error(as_complex(a.B, P.complex), as_complex(s.B, P.complex)), 10 * bound)
            << P.name << " growth " << s.trust.growth;
        EXPECT_EQ(a.inertia[1], s.inertia[1]) << P.name;
        EXPECT_NEAR(a.logdet, s.logdet, 10 * bound * std::fabs(s.logdet)) << P.name;
        EXPECT_NEAR(a.trust.growth, s.trust.growth, 10 * bound * s.trust.growth) << P.name;
    }
}

// The trust as quorvel.h defines it: growth exactly 1.0 for a one-signed d; else the row-wise
// ratio of the factor's row sums (from quorvel_factor's P and N); the weak pivot from its
// diagonal; bound n eps growth.
TEST(SolveTrust, FollowsTheFactorsRowSumsAndPivots) {
    for (const problem &P : problems()) {
        const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
        const solved a = run(shift, P, {}, 0);
        ASSERT_EQ(a.code, QUORVEL_OK) << P.name;
        const quorvel_generator G{P.n, P.p, P.q, P.complex ? 1u : 0u, P.G.data(), P.n, 1, 0};
        const std::size_t per = P.complex ? 2 : 1;
        vec L(per * P.n * P.n), d(P.n), Ps(P.n), Ns(P.n);
        quorvel_factor_out fo{};
        fo.L = L.data();
        fo.d = d.data();
        fo.P = Ps.data();
        fo.N = Ns.data();
        quorvel_status st{};
        fo.status = &st;
        ASSERT_EQ(quorvel_factor(&shift, &G, P.n, &fo, nullptr), QUORVEL_OK);
        double growth = 0.0, weak = 1.0, top = 0.0;
        vec relative(P.n, 1.0);
        bool mixed = false;
        for (uint32_t r = 0; r < P.n; ++r) {
            growth = std::max(growth, (Ps[r] + Ns[r]) / std::fabs(Ps[r] - Ns[r]));
            const std::size_t e = per * (r + std::size_t{r} * P.n);
            const double pi = P.complex ? L[e] * L[e] + L[e + 1] * L[e + 1] : L[e] * L[e];
            if (r >= 1) relative[r] = pi / top;
            if (r == 1 || (r > 1 && pi / top < weak)) weak = pi / top;
            top = std::max(top, pi);
            mixed = mixed || d[r] != d[0];
        }
        if (!mixed) {
            EXPECT_EQ(a.trust.growth, 1.0) << P.name;
        }
        EXPECT_NEAR(a.trust.growth, growth, 1e-12 * growth) << P.name;
        EXPECT_EQ(a.trust.bound, P.n * DBL_EPSILON * a.trust.growth);
        // near-equal relative pivots may put the smallest at a neighbouring step
        EXPECT_NEAR(relative[a.trust.weak_step], weak, 1e-10 * weak) << P.name;
        EXPECT_NEAR(a.trust.weak_pivot, weak, 1e-10 * weak) << P.name;
        EXPECT_EQ(a.trust.singular_step, QUORVEL_NO_STEP);
        EXPECT_EQ(a.trust.flags, 0u) << P.name;
    }
}

// R = delta I + (1 - delta) 1 1^T, positive definite with every pivot after the first about
// delta, below n eps: the trust names step 1 singular, and AUTO asks for the pivoted path,
// keeping the recursion's answer where that path fails.
TEST(SolveTrust, SingularStepOfANearlyRankOneMatrix) {
    const double delta = 1e-14;
    std::vector<cd> c(200, cd(1.0 - delta));
    c[0] = 1.0;
    const problem P = toeplitz("nearly_ones", c, false);
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const solved a = run(shift, P, {}, 0);
    ASSERT_EQ(a.code, QUORVEL_OK);
    EXPECT_EQ(a.inertia[1], 0u);
    EXPECT_EQ(a.trust.singular_step, 1u);
    EXPECT_EQ(a.trust.flags & QUORVEL_TRUST_SINGULAR, QUORVEL_TRUST_SINGULAR);
    const vec B = right_hand_sides(P.n, 1, false, 2);
    const solved s = run(shift, P, B, 1), z = run(shift, P, B, 1, QUORVEL_METHOD_AUTO);
    ASSERT_EQ(z.code, QUORVEL_OK);
    if (z.trust.method == QUORVEL_METHOD_SCHUR) { // the pivoted path warned too, or failed
        EXPECT_TRUE(qt::same_bits(s.B, z.B));
    } else {
        EXPECT_EQ(z.trust.method, QUORVEL_METHOD_PIVOTED);
    }
}

// A general F (CSR, not a shift) goes through the stored factor: x against a dense solve.
TEST(SolveStored, GeneralOperatorAgainstDenseSolve) {
    for (bool complex : {false, true}) {
        qt::source src(7);
        const uint32_t n = 12, p = 2, q = 1;
        qt::sparse host;
        host.n = n;
        host.counts.assign(n, 0);
        std::vector<int64_t> rowptr{0};
        std::vector<int32_t> col;
        vec re, im;
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t c = j >= 2 ? j - 2 : 0; c < j; ++c) {
                const double a = 0.4 * src.value(), b = complex ? 0.4 * src.value() : 0.0;
                host.add(j, static_cast<int32_t>(c + 1), a, b);
                col.push_back(static_cast<int32_t>(c));
                re.push_back(a);
                im.push_back(b);
            }
            rowptr.push_back(static_cast<int64_t>(col.size()));
        }
        const quorvel_operator F{QUORVEL_OPERATOR_CSR, 0, rowptr.data(), col.data(), re.data(),
                                 complex ? im.data() : nullptr};
        problem P{"csr", n, p, q, 1, complex, src.values(std::size_t{n} * (p + q) * (complex ? 2 : 1))};
        for (uint32_t r = 0; r < n; ++r) P.G[(complex ? 2 : 1) * r] += 3.0; // a strong positive part
        const qt::dense R = qt::reference_R(host, qt::generator(P.G, n, p + q, complex), p, q);
        const vec B = right_hand_sides(n, 3, complex, 5);
        const solved s = run(F, P, B, 3);
        ASSERT_EQ(s.code, QUORVEL_OK);
        EXPECT_LT(relative_error(as_complex(s.B, complex), dense_solve(R, as_complex(B, complex), 3)), 1e-9);
        EXPECT_EQ(s.trust.method, QUORVEL_METHOD_SCHUR);
    }
}

// AUTO on a definite R is the recursion, bit for bit; on a breakdown it goes to the pivoted
// path, which solves from the right-hand sides as they came.
TEST(SolveDispatch, AutoIsTheRecursionWhereItIsTrusted) {
    const problem P = problems()[0];
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const vec B = right_hand_sides(P.n, 2, false, 3);
    const solved a = run(shift, P, B, 2, QUORVEL_METHOD_AUTO), s = run(shift, P, B, 2);
    ASSERT_EQ(a.code, QUORVEL_OK);
    EXPECT_TRUE(qt::same_bits(s.B, a.B));
    EXPECT_TRUE(qt::same(s.logdet, a.logdet));
    EXPECT_EQ(a.trust.method, QUORVEL_METHOD_SCHUR);

    // c0 = 0: the recursion stops at step 0
    std::vector<cd> c{0.0, 1.0, 0.5, 0.25, 0.125};
    const problem Z = toeplitz("zero_corner", c, false);
    const vec b = right_hand_sides(Z.n, 1, false, 4);
    const solved r = run(shift, Z, b, 1);
    EXPECT_EQ(r.code, QUORVEL_BREAKDOWN);
    EXPECT_EQ(r.status.step, 0u);
    EXPECT_TRUE(qt::same_bits(b, r.B));
    const solved z = run(shift, Z, b, 1, QUORVEL_METHOD_AUTO);
    ASSERT_EQ(z.code, QUORVEL_OK);
    EXPECT_EQ(z.trust.method, QUORVEL_METHOD_PIVOTED);
    EXPECT_LT(relative_error(as_complex(z.B, false), dense_solve(dense_R(Z), as_complex(b, false), 1)), 1e-10);
    EXPECT_EQ(z.inertia[0] + z.inertia[1], Z.n);
}

// Without right-hand sides the recursion runs on G itself: logdet and sign are quorvel_forward's
// bits.
TEST(SolveDispatch, DeterminantAloneHasTheForwardPassBits) {
    for (const problem &P : problems()) {
        const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
        const solved a = run(shift, P, {}, 0, QUORVEL_METHOD_AUTO);
        const quorvel_generator G{P.n, P.p, P.q, P.complex ? 1u : 0u, P.G.data(), P.n, 1, 0};
        double logdet = nan, sign = nan;
        quorvel_forward_out fo{};
        fo.logdet = &logdet;
        fo.sign = &sign;
        ASSERT_EQ(quorvel_forward(&shift, &G, P.n, &fo, nullptr), QUORVEL_OK);
        EXPECT_TRUE(qt::same(a.logdet, logdet)) << P.name;
        EXPECT_EQ(a.sign, sign) << P.name;
    }
}

// AUTO on a Toeplitz slice from the superfast crossover on: the superfast path where its trust
// raises no flag, agreeing with the recursion to rounding; below it, and for the method SCHUR,
// the recursion.
TEST(SolveDispatch, AutoTakesTheSuperfastPathForLargeToeplitzSlices) {
    const uint32_t n = 12000;
    std::vector<cd> c(n);
    for (uint32_t k = 0; k < n; ++k) c[k] = k == 0 ? 2.0 : std::pow(0.6, k) + 0.05 / (double(k) * k);
    const problem P = toeplitz("large_spd", c, false);
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const vec B = right_hand_sides(n, 1, false, 21);
    const solved a = run(shift, P, B, 1, QUORVEL_METHOD_AUTO), s = run(shift, P, B, 1);
    ASSERT_EQ(a.code, QUORVEL_OK);
    ASSERT_EQ(s.code, QUORVEL_OK);
    EXPECT_EQ(a.trust.method, QUORVEL_METHOD_SUPERFAST);
    EXPECT_EQ(s.trust.method, QUORVEL_METHOD_SCHUR);
    EXPECT_LT(relative_error(as_complex(a.B, false), as_complex(s.B, false)), 1e-10);
    EXPECT_NEAR(a.logdet, s.logdet, 1e-9 * std::fabs(s.logdet));
    const problem small = toeplitz("small", std::vector<cd>(c.begin(), c.begin() + 500), false);
    EXPECT_EQ(run(shift, small, {}, 0, QUORVEL_METHOD_AUTO).trust.method, QUORVEL_METHOD_SCHUR);
}

// A batch: each slice the single call's bits; under QUORVEL_ERRORS_NAN a failing slice is NaN
// and the others stand; the cancel flag set runs nothing.
TEST(SolveDispatch, BatchesErrorsAndCancel) {
    const std::vector<problem> all = problems();
    const problem &A = all[0], &Bp = all[1];
    const uint32_t n = A.n, k = 2;
    std::vector<cd> c(n, 0.0);
    c[1] = 1.0; // c0 = 0: breaks down at once
    const problem Z = toeplitz("zero", c, false);
    vec G;
    for (const problem *P : {&A, &Z, &Bp}) G.insert(G.end(), P->G.begin(), P->G.end());
    const quorvel_generator gen{n, 1, 1, 0, G.data(), n, 3, std::size_t{n} * 2};
    const vec B0 = right_hand_sides(n, k, false, 9);
    vec B;
    for (int s = 0; s < 3; ++s) B.insert(B.end(), B0.begin(), B0.end());
    double logdet[3], sign[3], quad[6];
    uint32_t inertia[6];
    quorvel_trust trust[3];
    quorvel_status status[3];
    quorvel_solve_out out{B.data(), k, 0, n, std::size_t{n} * k, logdet, sign, inertia, quad, trust, status};
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.method = QUORVEL_METHOD_SCHUR;
    o.errors = QUORVEL_ERRORS_NAN;
    o.threads = 2;
    EXPECT_EQ(quorvel_solve(&shift, &gen, nullptr, &out, &o), QUORVEL_BREAKDOWN);
    EXPECT_EQ(status[0].code, QUORVEL_OK);
    EXPECT_EQ(status[1].code, QUORVEL_BREAKDOWN);
    EXPECT_EQ(status[1].slice, 1u);
    EXPECT_EQ(status[2].code, QUORVEL_OK);
    const problem *slices[3] = {&A, &Z, &Bp};
    for (int s : {0, 2}) {
        const solved one = run(shift, *slices[s], B0, k);
        EXPECT_TRUE(qt::same_bits(one.B, vec(B.begin() + s * n * k, B.begin() + (s + 1) * n * k)));
        EXPECT_TRUE(qt::same(one.logdet, logdet[s]));
        EXPECT_TRUE(qt::same(one.quad[1], quad[2 * s + 1]));
    }
    EXPECT_TRUE(std::isnan(B[n * k]) && std::isnan(logdet[1]) && std::isnan(quad[2]));
    EXPECT_EQ(inertia[2] + inertia[3], 0u);

    volatile int32_t flag = 1;
    o.cancel = &flag;
    EXPECT_EQ(quorvel_solve(&shift, &gen, nullptr, &out, &o), QUORVEL_CANCELLED);
    EXPECT_EQ(status[2].code, QUORVEL_CANCELLED);
}

// Values not finite: a NaN in G stops the recursion where it reaches a J-norm (B as it came), an
// inf in B is NOT_FINITE at step n; the stored path alike.
TEST(SolveDispatch, ValuesNotFinite) {
    const problem P = problems()[0];
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const shift_csr csr(P.n, 1);
    for (const quorvel_operator *F : {&shift, &csr.desc}) {
        problem bad = P;
        bad.G[5] = nan; // row 5 of the positive column
        const vec B = right_hand_sides(P.n, 1, false, 6);
        const solved a = run(*F, bad, B, 1);
        EXPECT_EQ(a.code, QUORVEL_BREAKDOWN);
        // the rotations of steps 0..4 carry the NaN into the other column of row 5 and the
        // shift down the pivot column: a J-norm from step 5 on is NaN
        EXPECT_GE(a.status.step, 5u);
        EXPECT_LE(a.status.step, 6u);
        EXPECT_EQ(a.status.detail, QUORVEL_DETAIL_NAN_PIVOT);
        EXPECT_TRUE(qt::same_bits(B, a.B));
        vec Binf = B;
        Binf[3] = std::numeric_limits<double>::infinity();
        const solved b = run(*F, P, Binf, 1);
        EXPECT_EQ(b.code, QUORVEL_NOT_FINITE);
        EXPECT_EQ(b.status.step, P.n);
    }
}

// Arguments refused, with the argument named in status[0]: 1 F, 2 G, 3 H, 6 the outputs, 7 the
// options and the method.
TEST(SolveDispatch, RefusedArguments) {
    const problem P = problems()[0];
    vec B(P.n, 1.0), Hd = P.G;
    quorvel_status st{};
    const quorvel_operator shift{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_operator bad_shift{QUORVEL_OPERATOR_SHIFT, 0, nullptr, nullptr, nullptr, nullptr};
    const shift_csr csr(P.n, 1);
    const quorvel_generator G{P.n, 1, 1, 0, P.G.data(), P.n, 1, 0};
    quorvel_generator Gwide = G, H = G, Hshort = G, Hcomplex = G;
    Gwide.ld = P.n - 1;
    H.data = Hd.data();
    Hshort.n = P.n - 1;
    Hshort.ld = P.n - 1;
    Hcomplex.complex = 1;
    const quorvel_solve_out good{B.data(), 1, 0, P.n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &st};
    quorvel_solve_out short_ldb = good, with_inertia = good, with_quad = good, no_B = good;
    short_ldb.ldb = P.n - 1;
    uint32_t inertia[2];
    double quad;
    with_inertia.inertia = inertia;
    with_quad.quad = &quad;
    no_B.B = nullptr;
    struct refusal {
        const char *what;
        const quorvel_operator *F;
        const quorvel_generator *G, *H;
        const quorvel_solve_out *out;
        uint32_t method;
        int32_t argument;
    } cases[] = {
        {"null F", nullptr, &G, nullptr, &good, QUORVEL_METHOD_AUTO, 1},
        {"shift by 0", &bad_shift, &G, nullptr, &good, QUORVEL_METHOD_AUTO, 1},
        {"ld < n", &shift, &Gwide, nullptr, &good, QUORVEL_METHOD_AUTO, 2},
        {"H of another order", &shift, &G, &Hshort, &good, QUORVEL_METHOD_AUTO, 3},
        {"H of another kind", &shift, &G, &Hcomplex, &good, QUORVEL_METHOD_AUTO, 3},
        {"no outputs", &shift, &G, nullptr, nullptr, QUORVEL_METHOD_AUTO, 6},
        {"ldb < n", &shift, &G, nullptr, &short_ldb, QUORVEL_METHOD_AUTO, 6},
        {"k with no B", &shift, &G, nullptr, &no_B, QUORVEL_METHOD_AUTO, 6},
        {"inertia with H", &shift, &G, &H, &with_inertia, QUORVEL_METHOD_AUTO, 6},
        {"quad with H", &shift, &G, &H, &with_quad, QUORVEL_METHOD_AUTO, 6},
        {"recursion with H", &shift, &G, &H, &good, QUORVEL_METHOD_SCHUR, 7},
        {"pivoted, F not a shift", &csr.desc, &G, nullptr, &good, QUORVEL_METHOD_PIVOTED, 7},
        {"superfast, F not a shift", &csr.desc, &G, nullptr, &good, QUORVEL_METHOD_SUPERFAST, 7},
        {"superfast with H", &shift, &G, &H, &good, QUORVEL_METHOD_SUPERFAST, 7},
        {"H under a general F", &csr.desc, &G, &H, &good, QUORVEL_METHOD_AUTO, 7},
        {"no such method", &shift, &G, nullptr, &good, 9, 7},
    };
    for (const refusal &c : cases) {
        st = quorvel_status{};
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        o.method = c.method;
        EXPECT_EQ(quorvel_solve(c.F, c.G, c.H, c.out, &o), QUORVEL_INVALID) << c.what;
        if (c.out != nullptr) {
            EXPECT_EQ(st.code, QUORVEL_INVALID) << c.what;
            EXPECT_EQ(st.argument, c.argument) << c.what;
        }
    }
    // a batch whose slices' right-hand sides would overlap
    const quorvel_generator two{P.n, 1, 1, 0, P.G.data(), P.n, 2, 0};
    quorvel_solve_out overlapping = good;
    overlapping.B_stride = P.n - 1;
    EXPECT_EQ(quorvel_solve(&shift, &two, nullptr, &overlapping, nullptr), QUORVEL_INVALID);
    EXPECT_EQ(st.argument, 6);
    EXPECT_TRUE(std::all_of(B.begin(), B.end(), [](double v) { return v == 1.0; }));
}

} // namespace
