// The factorization identity L diag(d) L^H = R, R = sum_k F^k G J G^H (F^H)^k formed densely here,
// judged by the scaled residual (for indefinite data scaled by the element growth as well); the prefix identity of m < n runs; exact zeros above the
// diagonal; and the complex driver on real data against the real driver.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace {

using qt::vec;

enum class op { shift, lower };

struct shape {
    std::uint32_t p, q, n;
    op f;
};

// definite (q = 0, p = 0), indefinite, one-column and wide (p or q > n) generators
const shape kShapes[] = {
    {1, 0, 1, op::shift},  {0, 1, 1, op::shift},  {1, 0, 10, op::shift}, {0, 1, 10, op::lower},
    {1, 0, 50, op::lower}, {0, 1, 50, op::shift}, {2, 0, 5, op::shift},  {3, 0, 50, op::lower},
    {0, 2, 10, op::lower}, {0, 3, 50, op::shift}, {1, 1, 2, op::shift},  {1, 1, 3, op::lower},
    {2, 1, 10, op::shift}, {1, 2, 10, op::lower}, {2, 2, 50, op::shift}, {3, 2, 50, op::lower},
    {2, 3, 50, op::lower}, {4, 4, 50, op::shift}, {5, 2, 3, op::shift},  {2, 5, 3, op::lower},
    {7, 0, 2, op::lower},  {0, 6, 5, op::shift},  {6, 6, 5, op::lower},
};

std::string describe(const shape &s, bool cx) {
    return std::string(cx ? "complex" : "real") + " p=" + std::to_string(s.p) + " q=" +
           std::to_string(s.q) + " n=" + std::to_string(s.n) +
           (s.f == op::shift ? " down-shift" : " random lower");
}

qt::sparse make_op(const shape &s, qt::source &src, bool cx) {
    return s.f == op::shift ? qt::down_shift(s.n) : qt::random_lower(s.n, src, cx);
}

TEST(Factorization, ReproducesRFromItsGenerator) {
    qt::source src(31);
    for (bool cx : {false, true})
        for (const shape &s : kShapes) {
            const std::string where = describe(s, cx);
            const qt::sparse F = make_op(s, src, cx);
            const std::uint32_t w = s.p + s.q;
            const vec G = src.values((cx ? 2 : 1) * std::size_t{s.n} * w);
            const qt::factor_run run = qt::run_driver(F, G, s.p, s.q, s.n, cx, s.n);
            ASSERT_EQ(run.code, 0) << where;

            const qt::dense R = qt::reference_R(F, qt::generator(G, s.n, w, cx), s.p, s.q);
            const bool indefinite = s.p > 0 && s.q > 0;
            EXPECT_LT(qt::scaled_residual(R, run.L_re, cx ? &run.L_im : nullptr, run.d, indefinite), 30.0)
                << where;

            for (std::uint32_t i = 0; i < s.n; ++i) {
                ASSERT_TRUE(run.d[i] == 1.0 || run.d[i] == -1.0) << where;
                if (s.q == 0) {
                    EXPECT_EQ(run.d[i], 1.0) << where;
                }
                if (s.p == 0) {
                    EXPECT_EQ(run.d[i], -1.0) << where;
                }
                for (std::uint32_t r = 0; r < i; ++r) { // +0.0 above the diagonal, both arrays
                    ASSERT_TRUE(qt::is_plus_zero(run.L_re[r + std::size_t{i} * s.n])) << where;
                    if (cx) {
                        ASSERT_TRUE(qt::is_plus_zero(run.L_im[r + std::size_t{i} * s.n])) << where;
                    }
                }
            }
        }
}

// Indefinite data must exercise both kinds of step; otherwise the cases above would not test
// the negative path of the driver.
TEST(Factorization, IndefiniteGeneratorsTakeStepsOfBothSigns) {
    qt::source src(32);
    for (bool cx : {false, true}) {
        const shape s{2, 2, 50, op::lower};
        const qt::sparse F = make_op(s, src, cx);
        const vec G = src.values((cx ? 2 : 1) * std::size_t{s.n} * 4);
        const qt::factor_run run = qt::run_driver(F, G, 2, 2, s.n, cx, s.n);
        ASSERT_EQ(run.code, 0);
        EXPECT_GT(std::count(run.d.begin(), run.d.end(), 1.0), 0);
        EXPECT_GT(std::count(run.d.begin(), run.d.end(), -1.0), 0);
        const qt::dense R = qt::reference_R(F, qt::generator(G, s.n, 4, cx), 2, 2);
        EXPECT_LT(qt::scaled_residual(R, run.L_re, cx ? &run.L_im : nullptr, run.d, true), 30.0);
    }
}

// m < n: exactly the first m columns and entries of the full run; nothing written beyond them.
TEST(Factorization, FewerStepsGiveThePrefixOfTheFullRun) {
    qt::source src(33);
    for (bool cx : {false, true})
        for (const shape &s : {shape{2, 1, 10, op::lower}, shape{1, 2, 50, op::shift},
                               shape{3, 3, 5, op::lower}, shape{1, 0, 3, op::shift},
                               shape{2, 5, 3, op::lower}}) { // the last one wider than tall
            const qt::sparse F = make_op(s, src, cx);
            const vec G = src.values((cx ? 2 : 1) * std::size_t{s.n} * (s.p + s.q));
            const qt::factor_run full = qt::run_driver(F, G, s.p, s.q, s.n, cx, s.n);
            ASSERT_EQ(full.code, 0);
            for (std::uint32_t m : {0u, 1u, s.n / 2, s.n - 1}) {
                const std::string where = describe(s, cx) + " m=" + std::to_string(m);
                const qt::factor_run part = qt::run_driver(F, G, s.p, s.q, m, cx, s.n);
                ASSERT_EQ(part.code, 0) << where;
                const std::size_t cut = std::size_t{s.n} * m;
                auto head = [cut](const vec &v) { return vec(v.begin(), v.begin() + cut); };
                auto tail = [cut](const vec &v) { return vec(v.begin() + cut, v.end()); };
                EXPECT_TRUE(qt::same_bits(head(full.L_re), head(part.L_re))) << where;
                EXPECT_TRUE(qt::same_bits(vec(full.d.begin(), full.d.begin() + m),
                                          vec(part.d.begin(), part.d.begin() + m))) << where;
                const vec untouched_cols(std::size_t{s.n} * (s.n - m), qt::kSentinel);
                EXPECT_EQ(tail(part.L_re), untouched_cols) << where;
                EXPECT_EQ(vec(part.d.begin() + m, part.d.end()), vec(s.n - m, qt::kSentinel)) << where;
                if (cx) {
                    EXPECT_TRUE(qt::same_bits(head(full.L_im), head(part.L_im))) << where;
                    EXPECT_EQ(tail(part.L_im), untouched_cols) << where;
                }
                if (m == 0) {
                    EXPECT_TRUE(qt::same_bits(G, part.G)) << where << ": G touched";
                }
            }
        }
}

// Real data through the complex driver: the real driver's L to rounding, imaginary parts exactly
// zero, the same signs.
TEST(Factorization, ComplexDriverOnRealDataMatchesTheRealDriver) {
    qt::source src(34);
    for (const shape &s : kShapes) {
        const std::string where = describe(s, false);
        const qt::sparse F = make_op(s, src, false); // imaginary parts 0
        const std::uint32_t w = s.p + s.q;
        const vec G = src.values(std::size_t{s.n} * w);
        vec Gc(2 * G.size(), 0.0);
        for (std::size_t k = 0; k < G.size(); ++k) Gc[2 * k] = G[k];
        const qt::factor_run re = qt::run_driver(F, G, s.p, s.q, s.n, false, s.n);
        const qt::factor_run cx = qt::run_driver(F, Gc, s.p, s.q, s.n, true, s.n);
        ASSERT_EQ(re.code, 0) << where;
        ASSERT_EQ(cx.code, 0) << where;
        EXPECT_EQ(re.d, cx.d) << where;
        // two orders of rounding through one recursion differ by up to the run's element growth
        const qt::dense R = qt::reference_R(F, qt::generator(G, s.n, w, false), s.p, s.q);
        double scale = qt::growth_factor(R, re.L_re, nullptr);
        scale *= *std::max_element(re.L_re.begin(), re.L_re.end(),
                                   [](double a, double b) { return std::abs(a) < std::abs(b); });
        scale = std::abs(scale);
        for (std::size_t k = 0; k < re.L_re.size(); ++k) {
            ASSERT_NEAR(re.L_re[k], cx.L_re[k], 64 * s.n * 2.2e-16 * scale) << where << " entry " << k;
            ASSERT_EQ(cx.L_im[k], 0.0) << where << " entry " << k;
        }
    }
}

// Hermitian positive definite Toeplitz t_0 = 1, t_k = 0.45 e^i rho^k: its pivots fall as rho^k.
// Once the pivot a step annihilates is below about 1e-162, its squared magnitude underflows to
// zero although the pivot is not; the rotation then took 0/0 for its unit phase and turned both
// columns into NaN, and the next step reported a zero leading minor (n = 2000, rho = 0.5: step
// 1047).  A pivot whose squared magnitude is zero is annihilated already, to the last bit the
// rotation could change.
struct tiny_pivot_toeplitz {
    std::uint32_t n;
    double rho;
    std::vector<std::complex<double>> ts;

    tiny_pivot_toeplitz(std::uint32_t n_, double rho_) : n(n_), rho(rho_), ts(n_) {
        for (std::uint32_t k = 0; k < n; ++k)
            ts[k] = k == 0 ? 1.0 : 0.45 * std::polar(1.0, 1.0) * std::pow(rho, static_cast<double>(k));
    }
    std::complex<double> t(std::uint32_t k) const { return ts[k]; }
    // the generator for F = down_shift(n), p = q = 1: columns t and (0, t_1, t_2, ...)
    qt::vec generator() const {
        qt::vec G(4 * std::size_t{n}, 0.0);
        for (std::uint32_t r = 0; r < n; ++r) {
            G[2 * r] = t(r).real();
            G[2 * r + 1] = t(r).imag();
            if (r > 0) {
                G[2 * (n + r)] = t(r).real();
                G[2 * (n + r) + 1] = t(r).imag();
            }
        }
        return G;
    }
    // R(r, c) = t_{r-c} below the diagonal, its conjugate above
    std::complex<double> R(std::uint32_t r, std::uint32_t c) const {
        return r >= c ? t(r - c) : std::conj(t(c - r));
    }
};

// || L diag(d) L^H x - R x ||_1 / (n ||R||_1 ||x||_1 eps) at its largest over a few random x: the
// scaled residual probed in O(n^2), where forming L diag(d) L^H would take O(n^3)
double probed_residual(const tiny_pivot_toeplitz &T, const qt::factor_run &run) {
    const std::uint32_t n = T.n;
    const auto L = [&](std::uint32_t r, std::uint32_t c) {
        return std::complex<double>(run.L_re[r + std::size_t{c} * n], run.L_im[r + std::size_t{c} * n]);
    };
    double normR = 0.0; // the largest column sum of |R|
    for (std::uint32_t c = 0; c < n; ++c) {
        double s = 0.0;
        for (std::uint32_t r = 0; r < n; ++r) s += std::abs(T.R(r, c));
        normR = std::max(normR, s);
    }
    qt::source src(31);
    double worst = 0.0;
    for (int probe = 0; probe < 3; ++probe) {
        std::vector<std::complex<double>> x(n), y(n), z(n, 0.0);
        double normx = 0.0;
        for (auto &v : x) {
            v = {src.value(), src.value()};
            normx += std::abs(v);
        }
        for (std::uint32_t c = 0; c < n; ++c) { // y = diag(d) L^H x
            std::complex<double> s = 0.0;
            for (std::uint32_t r = c; r < n; ++r) s += std::conj(L(r, c)) * x[r];
            y[c] = run.d[c] * s;
        }
        for (std::uint32_t c = 0; c < n; ++c) // z = L y
            for (std::uint32_t r = c; r < n; ++r) z[r] += L(r, c) * y[c];
        double err = 0.0;
        for (std::uint32_t r = 0; r < n; ++r) {
            std::complex<double> Rx = 0.0;
            for (std::uint32_t c = 0; c < n; ++c) Rx += T.R(r, c) * x[c];
            err += std::abs(z[r] - Rx);
        }
        worst = std::max(worst, err / (n * normR * normx * std::numeric_limits<double>::epsilon()));
    }
    return worst;
}

TEST(Factorization, TinyComplexPivotsWhoseSquaresUnderflowAreAnnihilatedAlready) {
    // rho = 0.5 reaches the underflow after about a thousand steps, rho = 0.01 after about 80;
    // n = 2100 is large enough for the steps on several threads (the threaded driver on 8)
    for (const tiny_pivot_toeplitz &T : {tiny_pivot_toeplitz(2000, 0.5), tiny_pivot_toeplitz(2100, 0.5),
                                         tiny_pivot_toeplitz(200, 0.01)})
        for (int count : {qt::parts_driver, 8}) {
            const qt::factor_run run =
                qt::run_driver(qt::down_shift(T.n), T.generator(), 1, 1, T.n, true, T.n, count);
            const std::string where = "n = " + std::to_string(T.n) + ", rho = " +
                                      std::to_string(T.rho) + ", threads " +
                                      (count == qt::parts_driver ? "1" : "8");
            ASSERT_EQ(run.code, 0) << where;
            EXPECT_TRUE(std::all_of(run.d.begin(), run.d.end(), [](double s) { return s == 1.0; }))
                << where;
            EXPECT_TRUE(std::none_of(run.L_re.begin(), run.L_re.end(), [](double v) { return std::isnan(v); }) &&
                        std::none_of(run.L_im.begin(), run.L_im.end(), [](double v) { return std::isnan(v); }))
                << where;
            EXPECT_LT(probed_residual(T, run), 30.0) << where;
        }
}

} // namespace
