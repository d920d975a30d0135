// The superfast Toeplitz path against the O(n^2) recursion (quorvel_forward on the same G): the
// log-determinant, sign, inertia and quadratic forms to a stated tolerance, R^-1 B by its
// residual, on positive definite, indefinite and complex R at orders around the leaf, a power
// of two and not; breakdowns at the step the recursion stops; the refusals.
#include "interface/solve_paths.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using cpx = std::complex<double>;

enum class kind { kms, matern, fgn, complex_decay, indefinite, indefinite_complex, negative_c0 };

// First column c of the Toeplitz matrix (complex: interleaved pairs).
std::vector<double> column(kind k, std::uint32_t n, bool &complex) {
    complex = k == kind::complex_decay || k == kind::indefinite_complex;
    std::vector<double> c(complex ? 2 * n : n, 0.0);
    std::mt19937_64 rng(7 + n);
    std::normal_distribution<double> z;
    const auto put = [&](std::uint32_t j, cpx x) {
        if (complex) {
            c[2 * j] = x.real();
            c[2 * j + 1] = j == 0 ? 0.0 : x.imag();
        } else {
            c[j] = x.real();
        }
    };
    for (std::uint32_t j = 0; j < n; ++j) {
        const double t = j;
        switch (k) {
        case kind::kms: put(j, std::pow(0.9, t)); break;
        case kind::matern: {
            const double r = std::sqrt(3.0) * t / 10.0;
            put(j, (1.0 + r) * std::exp(-r) + (j == 0 ? 0.01 : 0.0));
            break;
        }
        case kind::fgn: {
            const double H2 = 2 * 0.8;
            put(j, 0.5 * (std::pow(t + 1, H2) - 2 * std::pow(t, H2) + std::pow(std::fabs(t - 1), H2)));
            break;
        }
        case kind::complex_decay: put(j, std::pow(0.8, t) * std::polar(1.0, 0.7 * t)); break;
        // random entries of slowly falling size: leading minors of both signs
        case kind::indefinite: put(j, j == 0 ? 1.0 : z(rng) / (1.0 + 0.1 * t)); break;
        case kind::indefinite_complex:
            put(j, j == 0 ? 1.0 : cpx{z(rng), z(rng)} / (1.0 + 0.1 * t));
            break;
        case kind::negative_c0: put(j, j == 0 ? -2.0 : 0.7 * z(rng) / (1.0 + t)); break;
        }
    }
    return c;
}

cpx entry(const std::vector<double> &c, bool complex, std::int64_t i, std::int64_t j) {
    const std::int64_t d = i >= j ? i - j : j - i;
    const cpx x = complex ? cpx{c[2 * d], c[2 * d + 1]} : cpx{c[d], 0.0};
    return i >= j ? x : std::conj(x);
}

struct result {
    int32_t code = -1;
    quorvel_status status{};
    quorvel_trust trust{};
    double logdet = NAN, sign = NAN, quad[3] = {NAN, NAN, NAN};
    uint32_t inertia[2] = {0, 0};
};

result superfast(std::vector<double> G, std::uint32_t n, bool complex, std::vector<double> *B,
                 std::uint32_t k) {
    static const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    result r;
    quorvel::solve::slice_in in{&F, n, 1, 1, complex ? 1u : 0u, G.data(), nullptr};
    quorvel::solve::slice_out out{B ? B->data() : nullptr, k, n, &r.logdet, &r.sign, r.inertia,
                                  r.quad, &r.trust, &r.status};
    r.code = quorvel::solve::superfast_slice(in, out, 1);
    return r;
}

result recursion(const std::vector<double> &G, std::uint32_t n, bool complex,
                 std::vector<double> *B, std::uint32_t k) {
    const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator gen{n, 1, 1, complex ? 1u : 0u, G.data(), n, 1, 0};
    result r;
    quorvel_forward_out out{};
    out.B = B ? B->data() : nullptr;
    out.k = k;
    out.ldb = n;
    out.logdet = &r.logdet;
    out.sign = &r.sign;
    out.inertia = r.inertia;
    out.quad = k ? r.quad : nullptr;
    out.status = &r.status;
    out.trust = &r.trust;
    const quorvel_options opt = QUORVEL_OPTIONS_INIT;
    r.code = quorvel_forward(&F, &gen, n, &out, &opt);
    return r;
}

std::vector<double> rhs(std::uint32_t n, std::uint32_t k, bool complex) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> z;
    std::vector<double> B(std::size_t{n} * k * (complex ? 2 : 1));
    for (auto &x : B)
        x = z(rng);
    return B;
}

// max_i |R x - b|_i / (max |R| * max |x| * n): a backward error, in multiples of nothing
double residual(const std::vector<double> &c, bool complex, std::uint32_t n,
                const std::vector<double> &X, const std::vector<double> &B, std::uint32_t col) {
    const std::size_t w = complex ? 2 : 1, off = std::size_t{col} * n * w;
    const auto get = [&](const std::vector<double> &V, std::uint32_t i) {
        return complex ? cpx{V[off + 2 * i], V[off + 2 * i + 1]} : cpx{V[off + i], 0.0};
    };
    double worst = 0.0, xmax = 0.0, rmax = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        xmax = std::max(xmax, std::abs(get(X, i)));
        rmax = std::max(rmax, std::abs(entry(c, complex, i, 0)));
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        cpx s = 0.0;
        for (std::uint32_t j = 0; j < n; ++j)
            s += entry(c, complex, i, j) * get(X, j);
        worst = std::max(worst, std::abs(s - get(B, i)));
    }
    return worst / (rmax * xmax * n);
}

struct agreement_case {
    kind k;
    std::uint32_t n;
    std::uint32_t columns;
    double logdet_tol; // relative to max(1, |log det|)
};

// named, not printed byte by byte (the struct's padding is never written)
void PrintTo(const agreement_case &c, std::ostream *os) {
    *os << "kind " << static_cast<int>(c.k) << ", n " << c.n << ", k " << c.columns;
}

class SuperfastAgreement : public ::testing::TestWithParam<agreement_case> {};

TEST_P(SuperfastAgreement, MatchesTheRecursion) {
    const auto p = GetParam();
    bool complex = false;
    const auto c = column(p.k, p.n, complex);
    std::vector<double> G(std::size_t{p.n} * 2 * (complex ? 2 : 1));
    ASSERT_EQ(quorvel_toeplitz_generator(c.data(), p.n, complex, G.data()), 0);
    const auto B0 = rhs(p.n, p.columns, complex);
    auto Bs = B0, Bf = B0;
    const result s = superfast(G, p.n, complex, p.columns ? &Bs : nullptr, p.columns);
    const result f = recursion(G, p.n, complex, p.columns ? &Bf : nullptr, p.columns);
    ASSERT_EQ(f.code, QUORVEL_OK);
    ASSERT_EQ(s.code, QUORVEL_OK);
    EXPECT_EQ(s.status.step, p.n);
    EXPECT_NEAR(s.logdet, f.logdet, p.logdet_tol * std::max(1.0, std::fabs(f.logdet)));
    EXPECT_EQ(s.sign, f.sign);
    EXPECT_EQ(s.inertia[0], f.inertia[0]);
    EXPECT_EQ(s.inertia[1], f.inertia[1]);
    EXPECT_EQ(s.trust.method, QUORVEL_METHOD_SUPERFAST);
    EXPECT_GE(s.trust.growth, 1.0);
    for (std::uint32_t j = 0; j < p.columns; ++j) {
        // the residual within the trust figure's reach (errors grow with the worst rotation's
        // condition); b^H R^-1 b to rounding times a condition, growth over the weakest pivot
        const double cond = s.trust.growth / s.trust.weak_pivot;
        EXPECT_NEAR(s.quad[j], f.quad[j], 1e-13 * cond * std::fabs(f.quad[j]))
            << "column " << j;
        EXPECT_LT(residual(c, complex, p.n, Bs, B0, j), 1e-14 * s.trust.growth) << "column " << j;
    }
}

std::string case_name(const ::testing::TestParamInfo<agreement_case> &i) {
    static const char *names[] = {"kms", "matern", "fgn", "complex", "indefinite",
                                  "indefinite_complex", "negative_c0"};
    return std::string(names[static_cast<int>(i.param.k)]) + "_n" + std::to_string(i.param.n) +
           "_k" + std::to_string(i.param.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuperfastAgreement,
    ::testing::Values(agreement_case{kind::kms, 1, 1, 1e-14}, agreement_case{kind::kms, 64, 0, 1e-13},
                      agreement_case{kind::kms, 1024, 3, 1e-12},
                      agreement_case{kind::matern, 1000, 1, 1e-12},
                      agreement_case{kind::fgn, 777, 3, 1e-12},
                      agreement_case{kind::complex_decay, 512, 3, 1e-12},
                      agreement_case{kind::complex_decay, 333, 0, 1e-12},
                      agreement_case{kind::indefinite, 256, 3, 1e-9},
                      agreement_case{kind::indefinite, 301, 1, 1e-9},
                      agreement_case{kind::indefinite_complex, 200, 3, 1e-9},
                      agreement_case{kind::negative_c0, 129, 1, 1e-9}),
    case_name);

// A zero leading minor stops both paths at the same step, with the steps before it standing.
TEST(Superfast, BreakdownAtTheRecursionsStep) {
    for (const std::uint32_t n : {3u, 200u}) {
        std::vector<double> c(n, 0.0);
        for (std::uint32_t j = 0; j < n; ++j)
            c[j] = std::pow(0.5, j);
        // (1, 1; 1, 1) is the leading minor of order 2 where c1 = c0
        c[1] = 1.0;
        std::vector<double> G(2 * n);
        ASSERT_EQ(quorvel_toeplitz_generator(c.data(), n, 0, G.data()), 0);
        auto B = rhs(n, 1, false);
        const auto B0 = B;
        const result s = superfast(G, n, false, &B, 1);
        const result f = recursion(G, n, false, nullptr, 0);
        EXPECT_EQ(s.code, QUORVEL_BREAKDOWN);
        EXPECT_EQ(s.code, f.code);
        EXPECT_EQ(s.status.step, 1u);
        EXPECT_EQ(s.status.step, f.status.step);
        EXPECT_EQ(s.status.detail, QUORVEL_DETAIL_ZERO_PIVOT);
        EXPECT_EQ(s.inertia[0], 1u);
        EXPECT_EQ(s.logdet, 0.0);
        EXPECT_EQ(B, B0); // nothing solved
    }
    // a NaN reaching a pivot row, with and without a right-hand side
    std::vector<double> c{1.0, 0.5, NAN, 0.1};
    std::vector<double> G(8);
    ASSERT_EQ(quorvel_toeplitz_generator(c.data(), 4, 0, G.data()), 0);
    for (const std::uint32_t k : {0u, 1u}) {
        auto B = rhs(4, k, false);
        const result s = superfast(G, 4, false, k ? &B : nullptr, k);
        EXPECT_EQ(s.code, QUORVEL_BREAKDOWN);
        EXPECT_EQ(s.status.step, 2u);
        EXPECT_EQ(s.status.detail, QUORVEL_DETAIL_NAN_PIVOT);
    }
}

// The same Toeplitz R from a generator turned by a J-unitary matrix (a hyperbolic rotation and
// phases): rows 1..n-1 then lie on another isotropic line, and R^-1 B must come out the same.
TEST(Superfast, TurnedToeplitzGenerator) {
    for (const bool complex : {false, true}) {
        const std::uint32_t n = 700;
        bool cx = false;
        const auto c = column(complex ? kind::complex_decay : kind::matern, n, cx);
        std::vector<double> G(std::size_t{n} * 2 * (cx ? 2 : 1));
        ASSERT_EQ(quorvel_toeplitz_generator(c.data(), n, cx, G.data()), 0);
        const double ch = std::cosh(0.7), sh = std::sinh(0.7);
        const cpx p0 = cx ? std::polar(1.0, 0.4) : 1.0, p1 = cx ? std::polar(1.0, -1.1) : -1.0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const cpx a = cx ? cpx{G[2 * i], G[2 * i + 1]} : cpx{G[i], 0.0};
            const cpx b = cx ? cpx{G[2 * (n + i)], G[2 * (n + i) + 1]} : cpx{G[n + i], 0.0};
            const cpx x = (ch * a + sh * b) * p0, y = (sh * a + ch * b) * p1;
            if (cx) {
                G[2 * i] = x.real(), G[2 * i + 1] = x.imag();
                G[2 * (n + i)] = y.real(), G[2 * (n + i) + 1] = y.imag();
            } else {
                G[i] = x.real(), G[n + i] = y.real();
            }
        }
        const auto B0 = rhs(n, 3, cx);
        auto B = B0;
        const result s = superfast(G, n, cx, &B, 3);
        const result f = recursion(G, n, cx, nullptr, 0);
        ASSERT_EQ(s.code, QUORVEL_OK);
        EXPECT_NEAR(s.logdet, f.logdet, 1e-12 * std::fabs(f.logdet));
        for (std::uint32_t j = 0; j < 3; ++j)
            EXPECT_LT(residual(c, cx, n, B, B0, j), 1e-14 * s.trust.growth) << "column " << j;
    }
}

// A displacement-rank-2 R that is no Toeplitz matrix: its determinant comes from the steps all
// the same, but R^-1 B (which takes R Toeplitz) is refused, not answered wrong.
TEST(Superfast, ToeplitzLikeGenerator) {
    const std::uint32_t n = 300;
    std::mt19937_64 rng(3);
    std::normal_distribution<double> z;
    std::vector<double> G(2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        G[i] = (i == 0 ? 3.0 : 0.0) + 0.3 * z(rng) / (1 + i);
        G[n + i] = 0.3 * z(rng) / (1 + i);
    }
    const result f = recursion(G, n, false, nullptr, 0);
    const result s = superfast(G, n, false, nullptr, 0);
    ASSERT_EQ(s.code, QUORVEL_OK);
    EXPECT_NEAR(s.logdet, f.logdet, 1e-11 * std::fabs(f.logdet));
    auto B = rhs(n, 1, false);
    const result r = superfast(G, n, false, &B, 1);
    EXPECT_EQ(r.code, QUORVEL_INVALID);
    EXPECT_EQ(r.status.argument, 2);
}

TEST(Superfast, RefusesWhatItDoesNotTake) {
    std::vector<double> G(8, 0.0);
    G[0] = 1.0;
    result r;
    const quorvel_operator shift2{QUORVEL_OPERATOR_SHIFT, 2, nullptr, nullptr, nullptr, nullptr};
    const quorvel_operator shift1{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    quorvel::solve::slice_out out{nullptr, 0, 4, &r.logdet, nullptr, nullptr, nullptr, &r.trust,
                                  &r.status};
    EXPECT_EQ(quorvel::solve::superfast_slice({&shift2, 4, 1, 1, 0, G.data(), nullptr}, out, 1),
              QUORVEL_INVALID);
    EXPECT_EQ(r.status.argument, 1);
    EXPECT_EQ(quorvel::solve::superfast_slice({&shift1, 2, 2, 2, 0, G.data(), nullptr}, out, 1),
              QUORVEL_INVALID);
    EXPECT_EQ(r.status.argument, 3);
    EXPECT_EQ(quorvel::solve::superfast_slice({&shift1, 4, 1, 1, 0, G.data(), G.data()}, out, 1),
              QUORVEL_INVALID);
    EXPECT_EQ(r.status.argument, 2);
}

} // namespace
