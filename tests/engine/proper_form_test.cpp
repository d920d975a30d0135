// Proper-form reduction of one generator row, real and complex: the 2x3 worked examples, and on
// random rows the properties the driver relies on (row i in proper form with the stated pivot,
// the J-product of rows i..n-1 kept, rows above i untouched bit for bit), plus the parts that the
// reflection handles exactly (width 1, a zero part, a one-column generator).
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

namespace {

using qt::cd;
using qt::vec;
using reduction = void (*)(double *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           double *);
constexpr double eps = std::numeric_limits<double>::epsilon();

// One kind of number and one sign of step: which reduction, and how G is stored.
struct variant {
    const char *name;
    reduction fn;
    bool complex_layout;
    bool positive;
};
const variant kVariants[] = {{"real_hyperbol_pos", real_hyperbol_pos, false, true},
                             {"real_hyperbol_neg", real_hyperbol_neg, false, false},
                             {"complex_hyperbol_pos", complex_hyperbol_pos, true, true},
                             {"complex_hyperbol_neg", complex_hyperbol_neg, true, false}};

// the engine layout of an n x w matrix of complex values (real layout drops the imaginary parts)
vec pack(const std::vector<cd> &colmajor, bool complex_layout) {
    vec G;
    for (cd z : colmajor) {
        G.push_back(z.real());
        if (complex_layout) G.push_back(z.imag());
    }
    return G;
}

cd element(const vec &G, std::uint32_t r, std::uint32_t c, std::uint32_t n, bool complex_layout) {
    const std::size_t k = r + std::size_t{c} * n;
    return complex_layout ? cd(G[2 * k], G[2 * k + 1]) : cd(G[k], 0.0);
}

// (row r) J (row s)^H
cd jproduct(const vec &G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t r,
            std::uint32_t s, bool cl) {
    cd sum = 0.0;
    for (std::uint32_t c = 0; c < p + q; ++c)
        sum += (c < p ? 1.0 : -1.0) * element(G, r, c, n, cl) * std::conj(element(G, s, c, n, cl));
    return sum;
}

TEST(ProperForm, WorkedExamples) {
    const cd i(0, 1);
    const struct {
        const variant &v;
        std::uint32_t p, q;
        std::vector<cd> in, out; // column-major, n = 2 rows
        cd cross;                // row 0 J row 1^H, kept
    } cases[] = {
        {kVariants[0], 2, 1, {3, 1, 4, 0, 3, 0}, {-4, -0.75, 0, -0.8, 0, 0.45}, 3.0},
        {kVariants[1], 1, 2, {3, 1, 4, 0, 3, 0}, {0, -1.25, 0, 0, -4, 0.75}, 3.0},
        {kVariants[2], 2, 1, {3.0 * i, 1, 4, 0, 3, 0}, {-4.0 * i, -0.75, 0, 0.8 * i, 0, -0.45 * i},
         3.0 * i},
        {kVariants[3], 1, 2, {3, 1, 4, 0, 3.0 * i, 0}, {0, -1.25, 0, 0, -4.0 * i, 0.75 * i}, 3.0},
    };
    for (const auto &c : cases) {
        vec G = pack(c.in, c.v.complex_layout);
        vec v(2 * 2, qt::kSentinel);
        c.v.fn(G.data(), c.p, c.q, 2, 0, v.data());
        for (std::uint32_t k = 0; k < c.out.size(); ++k) {
            const cd got = element(G, k % 2, k / 2, 2, c.v.complex_layout);
            EXPECT_NEAR(got.real(), c.out[k].real(), 1e-15 * 4) << c.v.name << " element " << k;
            EXPECT_NEAR(got.imag(), c.out[k].imag(), 1e-15 * 4) << c.v.name << " element " << k;
        }
        EXPECT_NEAR(jproduct(G, c.p, c.q, 2, 1, 1, c.v.complex_layout).real(), 1.0, 1e-15) << c.v.name;
        EXPECT_NEAR(std::abs(jproduct(G, c.p, c.q, 2, 0, 1, c.v.complex_layout) - c.cross), 0.0, 1e-14)
            << c.v.name;
    }
}

// Random rows over sizes and signatures: row i ends as (delta, 0, ..., 0) or (0, ..., 0, delta)
// with delta = -phase(pivot entry before) * sqrt|J|, the J-products of rows i..n-1 stay, and rows
// 0..i-1 are not touched.
TEST(ProperForm, RandomRowsReachProperForm) {
    qt::source src(21);
    const std::pair<std::uint32_t, std::uint32_t> signatures[] = {
        {1, 0}, {0, 1}, {2, 0}, {0, 3}, {1, 1}, {2, 1}, {1, 2}, {3, 3}, {5, 2}, {6, 7}};
    for (const variant &var : kVariants)
        for (auto [p, q] : signatures) {
            if ((var.positive ? p : q) == 0) continue;
            const std::uint32_t w = p + q, last = w - 1, pivot = var.positive ? 0 : last;
            for (std::uint32_t n : {1u, 2u, 3u, 5u, 10u, 50u})
                for (std::uint32_t i : {0u, n / 2, n - 1}) {
                    const std::size_t width = var.complex_layout ? 2 : 1;
                    vec G = src.values(width * n * w);
                    // redraw row i until the wanted part dominates it clearly: |J| >= ||row||^2 / 4
                    double J = 0.0;
                    for (;;) {
                        double norm2 = 0.0;
                        for (std::uint32_t c = 0; c < w; ++c)
                            for (std::size_t e = 0; e < width; ++e) {
                                double &g = G[width * (i + std::size_t{c} * n) + e];
                                g = src.value();
                                norm2 += g * g;
                            }
                        J = jproduct(G, p, q, n, i, i, var.complex_layout).real();
                        if ((var.positive ? J : -J) >= norm2 / 4) break;
                    }
                    const vec before = G;
                    const cd old_pivot = element(G, i, pivot, n, var.complex_layout);
                    vec v = src.values(width * std::max({p, q, 1u}));
                    var.fn(G.data(), p, q, n, i, v.data());
                    const std::string where = std::string(var.name) + " p=" + std::to_string(p) +
                                              " q=" + std::to_string(q) + " n=" + std::to_string(n) +
                                              " i=" + std::to_string(i);

                    for (std::uint32_t c = 0; c < w; ++c) // rows above i: untouched
                        for (std::uint32_t r = 0; r < i; ++r)
                            for (std::size_t e = 0; e < width; ++e) {
                                const std::size_t k = width * (r + std::size_t{c} * n) + e;
                                ASSERT_TRUE(qt::same(before[k], G[k])) << where;
                            }

                    const double scale = std::sqrt(std::abs(J)) * 4;
                    for (std::uint32_t c = 0; c < w; ++c)
                        if (c != pivot) {
                            EXPECT_LT(std::abs(element(G, i, c, n, var.complex_layout)), 30 * w * eps * scale)
                                << where << " column " << c;
                        }
                    const cd phase = std::abs(old_pivot) > 0 ? old_pivot / std::abs(old_pivot) : 1.0;
                    const cd delta = -phase * std::sqrt(std::abs(J));
                    EXPECT_LT(std::abs(element(G, i, pivot, n, var.complex_layout) - delta),
                              30 * w * eps * scale)
                        << where;

                    for (std::uint32_t r = i; r < n; ++r)
                        for (std::uint32_t s = i; s <= r; ++s) {
                            const cd want = jproduct(before, p, q, n, r, s, var.complex_layout);
                            const cd got = jproduct(G, p, q, n, r, s, var.complex_layout);
                            EXPECT_LT(std::abs(got - want), 200 * w * eps * 16 * 16) << where << " rows " << r << ", " << s;
                        }
                }
        }
}

// One column (p + q = 1): no rotation; the width-1 reflection negates rows i..n-1 of the column,
// exactly in the real case, whether row i's entry is zero or not below.
TEST(ProperForm, OneColumnGeneratorIsNegatedExactly) {
    qt::source src(22);
    for (std::uint32_t n : {1u, 2u, 3u, 5u, 10u, 50u})
        for (std::uint32_t i : {0u, n / 2, n - 1})
            for (auto [fn, p, q] : {std::tuple<reduction, std::uint32_t, std::uint32_t>{real_hyperbol_pos, 1, 0},
                                    std::tuple<reduction, std::uint32_t, std::uint32_t>{real_hyperbol_neg, 0, 1}}) {
                vec G = src.values(n);
                const vec before = G;
                vec v(1);
                fn(G.data(), p, q, n, i, v.data());
                for (std::uint32_t r = 0; r < n; ++r)
                    ASSERT_TRUE(qt::same(r < i ? before[r] : -before[r], G[r])) << "n=" << n << " i=" << i;
            }
}

// A part of width >= 2 that is zero in row i: first unit vector, s = 1; the part's first column is
// negated exactly over rows i..n-1 and every other column of the part is left bit for bit; the
// rotation then finds its entry zero (the part is the negative one of a positive step, or the
// positive one of a negative step) and writes nothing.
TEST(ProperForm, ZeroPartNegatesItsFirstColumnOnly) {
    qt::source src(23);
    for (const variant &var : kVariants) {
        const std::uint32_t n = 6, i = 2, p = 3, q = 3, w = p + q;
        const std::size_t width = var.complex_layout ? 2 : 1;
        vec G = src.values(width * n * w);
        const std::uint32_t zero_first = var.positive ? p : 0; // the part that is zero in row i
        for (std::uint32_t c = zero_first; c < zero_first + 3; ++c)
            for (std::size_t e = 0; e < width; ++e) G[width * (i + std::size_t{c} * n) + e] = 0.0;
        const vec before = G;
        vec v(width * 3);
        var.fn(G.data(), p, q, n, i, v.data());
        // in a positive step the zero part's first column is column p, which is not rotated; in a
        // negative step it is column 0, which is rotated against the pivot but with a zero entry
        // to annihilate, so nothing is written
        for (std::uint32_t c = zero_first; c < zero_first + 3; ++c)
            for (std::uint32_t r = 0; r < n; ++r)
                for (std::size_t e = 0; e < width; ++e) {
                    const std::size_t k = width * (r + std::size_t{c} * n) + e;
                    if (r == i) { // stays zero (0 - 0*1 is +0, so no bit check here)
                        ASSERT_EQ(G[k], 0.0) << var.name << " column " << c;
                        continue;
                    }
                    const double want = (c == zero_first && r > i) ? -before[k] : before[k];
                    ASSERT_TRUE(qt::same(want, G[k])) << var.name << " column " << c << " row " << r;
                }
    }
}

} // namespace
