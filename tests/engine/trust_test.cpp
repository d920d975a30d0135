// The trust of quorvel_factor and quorvel_forward: the row-wise growth of the plain loop over L,
// the same figures from both calls where L is not kept, the pivots' weak and singular steps, and
// the log-determinant of pivots whose squares leave the range of doubles.
#include "quorvel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using vec = std::vector<double>;

// the Toeplitz generator of first column c (complex: interleaved pairs) and both calls' results
struct run {
    quorvel_status fs{}, ws{};
    quorvel_trust ft{}, wt{};
    vec L, d, diag;
    double logdet = 0.0;
    std::uint32_t n = 0;
};

run both_calls(const vec &c, bool cx, std::uint32_t threads = 1) {
    run r;
    r.n = static_cast<std::uint32_t>(cx ? c.size() / 2 : c.size());
    const std::uint32_t n = r.n, per = cx ? 2 : 1;
    vec G(2 * std::size_t{n} * per);
    EXPECT_EQ(quorvel_toeplitz_generator(c.data(), n, cx ? 1 : 0, G.data()), 0);
    const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator g{n, 1, 1, cx ? 1u : 0u, G.data(), n, 1, 0};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    r.L.assign(std::size_t{n} * n * per, 0.0);
    r.d.assign(n, 0.0);
    quorvel_factor_out fo{};
    fo.L = r.L.data();
    fo.d = r.d.data();
    fo.status = &r.fs;
    fo.trust = &r.ft;
    quorvel_factor(&F, &g, n, &fo, &o);
    r.diag.assign(std::size_t{n} * per, 0.0);
    vec dd(n);
    quorvel_forward_out wo{};
    wo.diag = r.diag.data();
    wo.d = dd.data();
    wo.logdet = &r.logdet;
    wo.status = &r.ws;
    wo.trust = &r.wt;
    quorvel_forward(&F, &g, n, &wo, &o);
    return r;
}

// max_r (P+N)(r) / |P-N|(r) over the completed columns of L, the plain loop
double plain_growth(const run &r, bool cx) {
    const std::uint32_t n = r.n;
    double most = 1.0;
    bool pos = false, neg = false;
    for (std::uint32_t j = 0; j < r.fs.step; ++j) (r.d[j] > 0 ? pos : neg) = true;
    if (!(pos && neg)) return 1.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        double P = 0.0, N = 0.0;
        for (std::uint32_t j = 0; j < r.fs.step; ++j) {
            const std::size_t e = i + std::size_t{j} * n;
            const double a2 = cx ? r.L[2 * e] * r.L[2 * e] + r.L[2 * e + 1] * r.L[2 * e + 1]
                                 : r.L[e] * r.L[e];
            (r.d[j] > 0 ? P : N) += a2;
        }
        if (P + N > 0) most = std::fmax(most, (P + N) / std::fabs(P - N));
    }
    return most;
}

void same_trust(const quorvel_trust &a, const quorvel_trust &b) {
    EXPECT_EQ(std::memcmp(&a.growth, &b.growth, sizeof(double)), 0) << a.growth << " " << b.growth;
    EXPECT_EQ(a.weak_step, b.weak_step);
    EXPECT_EQ(a.weak_pivot, b.weak_pivot);
    EXPECT_EQ(a.singular_step, b.singular_step);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(b.method, QUORVEL_METHOD_SCHUR);
}

struct toeplitz_case {
    const char *name;
    vec c;
    std::uint32_t flags;          // the flags the trust must carry
    std::uint32_t singular;       // singular_step (QUORVEL_NO_STEP: none)
};

// the weakest relative pivot |L(i,i)|^2 / max_{j<i} |L(j,j)|^2 of a real factor and its step
std::pair<double, std::uint32_t> plain_weak(const run &r) {
    double top = 0.0, weak = 1.0;
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < r.fs.step; ++i) {
        const double pi = r.L[i + std::size_t{i} * r.n] * r.L[i + std::size_t{i} * r.n];
        if (i > 0 && (i == 1 || pi / top < weak)) weak = pi / top, at = i;
        top = std::fmax(top, pi);
    }
    return {weak, at};
}

// Near-singular leading minors in definite and indefinite Toeplitz matrices: the figures of both
// calls agree bit for bit and with the plain loop, and the flags name what is wrong.
TEST(Trust, ToeplitzCasesAgreeAndFlag) {
    const std::vector<toeplitz_case> cases = {
        {"well conditioned", {2.0, 0.5, 0.25, 0.125, 0.0625}, 0u, QUORVEL_NO_STEP},
        {"indefinite, order 4 blamed wrongly", {1, 1 - 1e-15, -0.33, -0.7},
         QUORVEL_TRUST_INACCURATE, QUORVEL_NO_STEP},
        {"near-singular minor of order 2", {1, 1 - 1e-15, 0.5, 0.2}, QUORVEL_TRUST_INACCURATE,
         QUORVEL_NO_STEP},
        {"five, indefinite", {1, 1 - 1e-15, -0.74, -0.27, -0.24}, QUORVEL_TRUST_INACCURATE,
         QUORVEL_NO_STEP},
        {"six, indefinite",
         {1, 0.9999999999999982, -1.1707319757858579, -0.6131279592631117, 0.39718727745368554,
          1.6269680845754784},
         QUORVEL_TRUST_INACCURATE, QUORVEL_NO_STEP},
        {"singular to working precision", {1, 0.9999999999999998, 0.5, 0.2}, QUORVEL_TRUST_SINGULAR,
         1},
    };
    for (const toeplitz_case &t : cases) {
        SCOPED_TRACE(t.name);
        const run r = both_calls(t.c, false);
        EXPECT_EQ(r.fs.step, r.ws.step);
        same_trust(r.ft, r.wt);
        EXPECT_NEAR(r.ft.growth, plain_growth(r, false), 1e-9 * r.ft.growth);
        EXPECT_EQ(r.ft.bound, double(r.n) * DBL_EPSILON * r.ft.growth);
        EXPECT_EQ(r.ft.flags & t.flags, t.flags);
        if (t.flags == 0) {
            EXPECT_EQ(r.ft.flags & QUORVEL_TRUST_INACCURATE, 0u);
        }
        EXPECT_EQ(r.ft.singular_step, t.singular);
        const auto weak = plain_weak(r);
        EXPECT_EQ(r.ft.weak_step, weak.second);
        EXPECT_NEAR(r.ft.weak_pivot, weak.first, 1e-12 * weak.first);
    }
}

// A complex indefinite series and long real ones on threads: both calls agree bit for bit.
TEST(Trust, ComplexAndThreadedForwardGetTheFactorsGrowth) {
    vec cx = {1, 0, 0.999999999, 1e-6, -0.3, 0.2, -0.6, -0.1, 0.1, 0.05};
    const run c = both_calls(cx, true);
    same_trust(c.ft, c.wt);
    EXPECT_GT(c.ft.growth, 1.0);
    EXPECT_NEAR(c.ft.growth, plain_growth(c, true), 1e-9 * c.ft.growth);
    // 1500: the second run on the drivers (its factor fits in 64 MiB); 3000: the plain loop
    for (std::uint32_t n : {1500u, 3000u}) {
        vec t(n);
        for (std::uint32_t k = 0; k < n; ++k) t[k] = std::cos(0.37 * k) * std::exp(-0.001 * k);
        t[0] = 0.2; // indefinite
        const run r = both_calls(t, false, 4);
        same_trust(r.ft, r.wt);
        EXPECT_GT(r.ft.growth, 1.0);
    }
}

// Pivots of 1e160 and 3e-162, whose squares overflow and underflow: the log-determinant is
// 2 log |l| and the trust sees nothing wrong.
TEST(Trust, LogDeterminantOfExtremePivots) {
    for (double x : {1e160, 3e-162, -1e160}) {
        const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
        const bool neg = x < 0;
        const double a = std::fabs(x);
        const quorvel_generator g{1, neg ? 0u : 1u, neg ? 1u : 0u, 0, &a, 1, 1, 0};
        double logdet = 0.0, sign = 0.0;
        quorvel_trust t{};
        quorvel_forward_out wo{};
        wo.logdet = &logdet;
        wo.sign = &sign;
        wo.trust = &t;
        ASSERT_EQ(quorvel_forward(&F, &g, 1, &wo, nullptr), QUORVEL_OK);
        EXPECT_EQ(logdet, 2.0 * std::log(a)) << x;
        EXPECT_EQ(sign, neg ? -1.0 : 1.0);
        EXPECT_EQ(t.growth, 1.0);
        EXPECT_EQ(t.flags, 0u);
        // complex, the pivot's modulus by hypot
        const double z[2] = {a * 0.6, a * 0.8};
        const quorvel_generator gc{1, 1, 0, 1, z, 1, 1, 0};
        ASSERT_EQ(quorvel_forward(&F, &gc, 1, &wo, nullptr), QUORVEL_OK);
        EXPECT_EQ(logdet, 2.0 * std::log(std::hypot(z[0], z[1]))) << x;
    }
}

// A breakdown keeps the figures of the steps before it; QUORVEL_ERRORS_NAN makes them NaN.
TEST(Trust, BreakdownKeepsTheCompletedStepsFigures) {
    const run r = both_calls({1, 1, 0.5}, false);
    EXPECT_EQ(r.fs.code, QUORVEL_BREAKDOWN);
    EXPECT_EQ(r.fs.step, 1u);
    same_trust(r.ft, r.wt);
    EXPECT_EQ(r.ft.growth, 1.0);
    vec G(6);
    const vec c = {1, 1, 0.5};
    quorvel_toeplitz_generator(c.data(), 3, 0, G.data());
    const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator g{3, 1, 1, 0, G.data(), 3, 1, 0};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.errors = QUORVEL_ERRORS_NAN;
    quorvel_trust t{};
    quorvel_forward_out wo{};
    wo.trust = &t;
    EXPECT_EQ(quorvel_forward(&F, &g, 3, &wo, &o), QUORVEL_BREAKDOWN);
    EXPECT_TRUE(std::isnan(t.growth));
    EXPECT_EQ(t.flags & QUORVEL_TRUST_INACCURATE, QUORVEL_TRUST_INACCURATE);
}

} // namespace
