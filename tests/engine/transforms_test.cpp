// Householder builders and OD rotations, real and complex: the worked examples as tables (exact
// where the arithmetic is exact), the degenerate cases, and the mirror rule of the negative
// rotations, bit for bit.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qt::vec;
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

using builder = void (*)(double *, std::uint32_t);

// (I - 2 v v^T / v^T v) x for real vectors
vec reflect(const vec &v, const vec &x) {
    double s = 0.0, t = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k) s += v[k] * v[k], t += v[k] * x[k];
    vec y = x;
    for (std::size_t k = 0; k < v.size(); ++k) y[k] -= 2.0 * v[k] * t / s;
    return y;
}

// (I - 2 v v^H / v^H v) z for interleaved complex vectors
vec reflect_complex(const vec &v, const vec &z) {
    const std::size_t n = v.size() / 2;
    double s = 0.0;
    qt::cd t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const qt::cd vk(v[2 * k], v[2 * k + 1]), zk(z[2 * k], z[2 * k + 1]);
        s += std::norm(vk);
        t += std::conj(vk) * zk;
    }
    vec y = z;
    for (std::size_t k = 0; k < n; ++k) {
        const qt::cd r = qt::cd(v[2 * k], v[2 * k + 1]) * (2.0 * t / s);
        y[2 * k] -= r.real();
        y[2 * k + 1] -= r.imag();
    }
    return y;
}

void expect_values(const vec &want, const vec &got, const char *what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (std::isnan(want[k]))
            EXPECT_TRUE(std::isnan(got[k])) << what << ", entry " << k;
        else
            EXPECT_EQ(want[k], got[k]) << what << ", entry " << k;
    }
}

void expect_near(const vec &want, const vec &got, double tol, const char *what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(want[k], got[k], tol) << what << ", entry " << k;
}

// ---------------------------------------------------------------------------------------------
// Householder builders
// ---------------------------------------------------------------------------------------------

struct householder_case {
    const char *name;
    builder fn;
    vec in, out;   // out is exact
    vec image;     // the reflection of `in`, to rounding; empty when not checked
};

TEST(RealHouseholder, WorkedExamples) {
    const householder_case cases[] = {
        {"onto e0", real_householder_1, {1, 1, 1, 1}, {1.5, 0.5, 0.5, 0.5}, {-2, 0, 0, 0}},
        {"onto e_last", real_householder_2, {1, 1, 1, -1}, {0.5, 0.5, 0.5, -1.5}, {0, 0, 0, 2}},
        {"zero chosen entry", real_householder_1, {0, 1, 1, 1, 1}, {1, 0.5, 0.5, 0.5, 0.5},
         {-2, 0, 0, 0, 0}},
        {"single entry", real_householder_1, {-3}, {-2}, {3}},
        {"zero vector, _1", real_householder_1, {0, 0, 0}, {1, 0, 0}, {}},
        {"zero vector, _2 also gives e0", real_householder_2, {0, 0, 0}, {1, 0, 0}, {}},
        {"NaN gives e0", real_householder_2, {1, nan, 2}, {1, 0, 0}, {}},
        {"squares underflow: e0", real_householder_2, {1e-170, -1e-170}, {1, 0}, {}},
        {"chosen entry's square underflows: 1.0", real_householder_1, {1e-170, 1}, {1, 1}, {}},
        // unscaled norm: it overflows, every finite entry becomes 0 and the chosen one 1.0
        {"norm overflows, _1", real_householder_1, {1e200, 1e200}, {1, 0}, {}},
        {"norm overflows, _2", real_householder_2, {1e200, 1e200}, {0, 1}, {}},
        {"infinite entry", real_householder_1, {1, inf}, {1, nan}, {}},
    };
    for (const auto &c : cases) {
        vec v = c.in;
        c.fn(v.data(), static_cast<std::uint32_t>(v.size()));
        expect_values(c.out, v, c.name);
        if (!c.image.empty()) expect_near(c.image, reflect(v, c.in), 1e-15, c.name);
    }
}

TEST(ComplexHouseholder, WorkedExamples) {
    // interleaved (re, im)
    const householder_case cases[] = {
        {"(i, 1, 1, 1) onto e0", complex_householder_1, {0, 1, 1, 0, 1, 0, 1, 0},
         {0, 1.5, 0.5, 0, 0.5, 0, 0.5, 0}, {0, -2, 0, 0, 0, 0, 0, 0}},
        {"(1, 1, 1, -i) onto e_last", complex_householder_2, {1, 0, 1, 0, 1, 0, 0, -1},
         {0.5, 0, 0.5, 0, 0.5, 0, 0, -1.5}, {0, 0, 0, 0, 0, 0, 0, 2}},
        {"zero chosen entry", complex_householder_1, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0},
         {1, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0}, {-2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero vector, _1", complex_householder_1, {0, 0, 0, 0}, {1, 0, 0, 0}, {}},
        {"zero vector, _2 also gives e0", complex_householder_2, {0, 0, 0, 0}, {1, 0, 0, 0}, {}},
        {"NaN gives e0", complex_householder_2, {1, 2, 0, nan}, {1, 0, 0, 0}, {}},
        {"norm overflows, _2", complex_householder_2, {1e200, 0, 0, 1e200}, {0, 0, 1, 0}, {}},
        {"chosen entry's |w|^2 underflows: 1 + 0i", complex_householder_1, {1e-170, 1e-170, 1, 0},
         {1, 0, 1, 0}, {}},
    };
    for (const auto &c : cases) {
        vec v = c.in;
        c.fn(v.data(), static_cast<std::uint32_t>(v.size() / 2));
        expect_values(c.out, v, c.name);
        if (!c.image.empty()) expect_near(c.image, reflect_complex(v, c.in), 1e-15, c.name);
    }
}

// Length 0: the norm is 0, so entry 0 is written (real part only in the complex case) and
// nothing else.
TEST(Householder, LengthZeroWritesOnlyEntryZero) {
    for (builder fn : {real_householder_1, real_householder_2}) {
        vec x = {qt::kSentinel, qt::kSentinel};
        fn(x.data(), 0);
        EXPECT_EQ(x, (vec{1.0, qt::kSentinel}));
    }
    for (builder fn : {complex_householder_1, complex_householder_2}) {
        vec z = {qt::kSentinel, qt::kSentinel, qt::kSentinel};
        fn(z.data(), 0);
        EXPECT_EQ(z, (vec{1.0, qt::kSentinel, qt::kSentinel}));
    }
}

// ---------------------------------------------------------------------------------------------
// OD rotations
// ---------------------------------------------------------------------------------------------

TEST(RealOdRotation, WorkedExamples) {
    using od = void (*)(double *, double *, double, double, std::uint32_t);
    const struct {
        const char *name;
        od fn;
        vec x, y, x_out, y_out; // exact
    } cases[] = {
        {"pos, d = 2", real_od_method_pos, {5, 1}, {3, 2}, {4, -0.25}, {0, 1.75}},
        {"neg", real_od_method_neg, {3, 1}, {5, 2}, {0, -0.25}, {4, 1.75}},
        {"pos keeps the sign of a, d = 0.5", real_od_method_pos, {-5}, {3}, {-4}, {0}},
        {"pos, b = +0: nothing written", real_od_method_pos, {5, 1}, {0.0, 2}, {5, 1}, {0.0, 2}},
        {"pos, b = -0: nothing written", real_od_method_pos, {5, 1}, {-0.0, 2}, {5, 1}, {-0.0, 2}},
        {"neg, a = 0: nothing written", real_od_method_neg, {0.0, 7}, {5, 2}, {0.0, 7}, {5, 2}},
        {"neg, a = -0: nothing written", real_od_method_neg, {-0.0, 7}, {5, 2}, {-0.0, 7}, {5, 2}},
        {"pos on the wrong side: NaN", real_od_method_pos, {3, 1}, {5, 2}, {nan, nan}, {nan, nan}},
    };
    for (const auto &c : cases) {
        vec x = c.x, y = c.y;
        c.fn(x.data(), y.data(), c.x[0], c.y[0], static_cast<std::uint32_t>(x.size()));
        EXPECT_TRUE(qt::same_bits(c.x_out, x)) << c.name;
        EXPECT_TRUE(qt::same_bits(c.y_out, y)) << c.name;
    }
    // x^2 - y^2 of the second pair is kept: 1 - 4 = 0.0625 - 3.0625
    EXPECT_EQ(-0.25 * -0.25 - 1.75 * 1.75, -3.0);
}

// Length 0 writes nothing, with either pivot pair.
TEST(OdRotation, LengthZeroWritesNothing) {
    vec x = {qt::kSentinel}, y = {qt::kSentinel};
    real_od_method_pos(x.data(), y.data(), 5, 3, 0);
    real_od_method_neg(x.data(), y.data(), 3, 5, 0);
    EXPECT_EQ(x[0], qt::kSentinel);
    EXPECT_EQ(y[0], qt::kSentinel);
    vec X = {qt::kSentinel, qt::kSentinel}, Y = X;
    for (auto fn : {complex_od_method_pos, complex_od_method_neg}) {
        vec A = {5, 0}, B = {0, 3};
        fn(X.data(), Y.data(), A.data(), B.data(), 0);
        EXPECT_EQ(X, (vec{qt::kSentinel, qt::kSentinel}));
        EXPECT_EQ(Y, (vec{qt::kSentinel, qt::kSentinel}));
    }
}

TEST(ComplexOdRotation, WorkedExamplesWithPivotCells) {
    using od = void (*)(double *, double *, double *, double *, std::uint32_t);
    const struct {
        const char *name;
        od fn;
        vec X, Y, A, B;                 // interleaved
        vec X_out, Y_out, A_out, B_out; // exact
    } cases[] = {
        {"pos, c = i, d = 2", complex_od_method_pos, {5, 0, 1, 0}, {0, 3, 0, 2}, {5, 0}, {0, 3},
         {4, 0, -0.25, 0}, {0, 0, 0, 1.75}, {0, -1}, {0, -0.75}},
        // mirror of the above: B holds g, A holds f of the last pair
        {"neg", complex_od_method_neg, {0, 3, 0, 2}, {5, 0, 1, 0}, {0, 3}, {5, 0},
         {0, 0, 0, 1.75}, {4, 0, -0.25, 0}, {0, -0.75}, {0, -1}},
        // n = 0: the cells end as the conjugate phases alpha, beta; the columns stay
        {"pos, n = 0", complex_od_method_pos, {}, {}, {3, 4}, {0, 1}, {}, {}, {0.6, -0.8}, {0, -1}},
        {"neg, n = 0", complex_od_method_neg, {}, {}, {3, 4}, {0, 1}, {}, {}, {0.6, -0.8}, {0, -1}},
        {"pos, B = +0 +0i: nothing written", complex_od_method_pos, {5, 1}, {0, 0}, {5, 1}, {0, 0},
         {5, 1}, {0, 0}, {5, 1}, {0, 0}},
        {"pos, B = -0 -0i: nothing written", complex_od_method_pos, {5, 1, 2, 2}, {-0.0, -0.0, 3, 3},
         {5, 1}, {-0.0, -0.0}, {5, 1, 2, 2}, {-0.0, -0.0, 3, 3}, {5, 1}, {-0.0, -0.0}},
        {"neg, A = 0: nothing written", complex_od_method_neg, {0, -0.0, 2, 2}, {5, 1, 3, 3},
         {0, -0.0}, {5, 1}, {0, -0.0, 2, 2}, {5, 1, 3, 3}, {0, -0.0}, {5, 1}},
    };
    for (const auto &c : cases) {
        vec X = c.X, Y = c.Y, A = c.A, B = c.B;
        X.resize(std::max<std::size_t>(X.size(), 2), qt::kSentinel);
        Y.resize(std::max<std::size_t>(Y.size(), 2), qt::kSentinel);
        vec X_out = c.X_out, Y_out = c.Y_out;
        X_out.resize(X.size(), qt::kSentinel);
        Y_out.resize(Y.size(), qt::kSentinel);
        c.fn(X.data(), Y.data(), A.data(), B.data(), static_cast<std::uint32_t>(c.X.size() / 2));
        expect_values(X_out, X, c.name);
        expect_values(Y_out, Y, c.name);
        expect_values(c.A_out, A, c.name);
        expect_values(c.B_out, B, c.name);
    }
}

// A pivot to annihilate whose squared magnitude re*re + im*im underflows to zero, though the
// pivot is not zero: its unit phase was 0/0, and every entry of both columns became NaN.  Such a
// pivot counts as the zero pivot: nothing is written, the cells included; one whose square does
// not underflow is still rotated.
TEST(ComplexOdRotation, TinyPivotWhoseSquareUnderflowsWritesNothing) {
    using od = void (*)(double *, double *, double *, double *, std::uint32_t);
    const double sub = 4.9e-324;
    const struct {
        const char *name;
        od fn;
        bool pos; // which cell holds the pivot to annihilate: B for pos, A for neg
        vec tiny; // that pivot
    } cases[] = {
        {"pos, B = 1e-170 + 1e-170i", complex_od_method_pos, true, {1e-170, 1e-170}},
        {"pos, B = -1e-163 + 0i", complex_od_method_pos, true, {-1e-163, 0.0}},
        {"pos, B subnormal", complex_od_method_pos, true, {0.0, sub}},
        {"pos, B = 3e-310 - 3e-310i", complex_od_method_pos, true, {3e-310, -3e-310}},
        {"neg, A = 1e-170 - 1e-170i", complex_od_method_neg, false, {1e-170, -1e-170}},
        {"neg, A subnormal", complex_od_method_neg, false, {-sub, 0.0}},
    };
    for (const auto &c : cases) {
        const vec big = {0.6, 0.8}, rest = {0.25, -0.5};
        // the column whose pivot survives, and the one whose tiny pivot would be annihilated
        const vec keep = {big[0], big[1], rest[0], rest[1]}, lose = {c.tiny[0], c.tiny[1], 1.0, 2.0};
        vec X = c.pos ? keep : lose, Y = c.pos ? lose : keep;
        vec A = {X[0], X[1]}, B = {Y[0], Y[1]};
        const vec X0 = X, Y0 = Y, A0 = A, B0 = B;
        c.fn(X.data(), Y.data(), A.data(), B.data(), 2);
        EXPECT_TRUE(qt::same_bits(X0, X) && qt::same_bits(Y0, Y)) << c.name << ": columns";
        EXPECT_TRUE(qt::same_bits(A0, A) && qt::same_bits(B0, B)) << c.name << ": cells";
    }
    // 1e-150: its square is a normal double, so the rotation goes on: the cells end as g and f
    // of the last pair, and no entry is NaN
    vec X = {0.6, 0.8, 0.25, -0.5}, Y = {1e-150, 0.0, 1.0, 2.0}, A = {0.6, 0.8}, B = {1e-150, 0.0};
    const vec B0 = B;
    complex_od_method_pos(X.data(), Y.data(), A.data(), B.data(), 2);
    EXPECT_FALSE(qt::same_bits(B0, B));
    for (double v : {X[0], X[1], X[2], X[3], Y[0], Y[1], Y[2], Y[3]}) EXPECT_FALSE(std::isnan(v));
    EXPECT_LT(std::abs(Y[0]) + std::abs(Y[1]), 1e-15); // annihilated to rounding
}

// The surviving pivot keeps the phase of A: 3+4i against 3i gives 2.4+3.2i and 0 (to rounding).
TEST(ComplexOdRotation, SurvivorKeepsPhaseOfA) {
    vec X = {3, 4}, Y = {0, 3}, A = X, B = Y;
    complex_od_method_pos(X.data(), Y.data(), A.data(), B.data(), 1);
    expect_near({2.4, 3.2}, X, 4e-15, "X");
    expect_near({0, 0}, Y, 4e-15, "Y");
}

// Zero imaginary parts: the real rotation's values to rounding, imaginary parts exactly zero.
TEST(ComplexOdRotation, ZeroImaginaryPartsGiveTheRealRotation) {
    qt::source src(11);
    for (std::uint32_t n : {1u, 2u, 3u, 5u, 10u, 50u})
        for (bool pos : {true, false}) {
            vec x = src.values(n), y = src.values(n);
            // the surviving pivot the larger one, of either sign
            double &big = pos ? x[0] : y[0];
            big = (big < 0 ? -1.5 : 1.5) + big;
            vec X(2 * n), Y(2 * n);
            for (std::uint32_t k = 0; k < n; ++k) X[2 * k] = x[k], Y[2 * k] = y[k];
            vec A = {X[0], X[1]}, B = {Y[0], Y[1]};
            (pos ? complex_od_method_pos : complex_od_method_neg)(X.data(), Y.data(), A.data(),
                                                                  B.data(), n);
            (pos ? real_od_method_pos : real_od_method_neg)(x.data(), y.data(), x[0], y[0], n);
            for (std::uint32_t k = 0; k < n; ++k) {
                EXPECT_NEAR(X[2 * k], x[k], 8e-16 * (1 + std::abs(x[k])));
                EXPECT_NEAR(Y[2 * k], y[k], 8e-16 * (1 + std::abs(y[k])));
                EXPECT_EQ(X[2 * k + 1], 0.0);
                EXPECT_EQ(Y[2 * k + 1], 0.0);
            }
        }
}

// The negative rotations are the positive ones with columns and pivots (cells) exchanged, bit for
// bit, signed zeros and all; random pivots of either size, with NaN, +-inf, +-0 and subnormals.
TEST(OdRotation, MirrorRuleBitForBit) {
    qt::source src(12);
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 5u, 10u, 50u})
        for (unsigned rate : {0u, 3u, 9u})
            for (int rep = 0; rep < 20; ++rep) {
                // real
                const vec x = src.values(n, rate), y = src.values(n, rate);
                const double a = n && rep % 3 ? x[0] : src.values(1, rate)[0];
                const double b = n && rep % 3 ? y[0] : src.values(1, rate)[0];
                vec xn = x, yn = y, xp = x, yp = y;
                real_od_method_neg(xn.data(), yn.data(), a, b, n);
                real_od_method_pos(yp.data(), xp.data(), b, a, n);
                ASSERT_TRUE(qt::same_bits(xp, xn)) << "real x, n = " << n;
                ASSERT_TRUE(qt::same_bits(yp, yn)) << "real y, n = " << n;
                // complex, cells included
                const vec X = src.values(2 * n, rate), Y = src.values(2 * n, rate);
                const vec A = n && rep % 3 ? vec{X[0], X[1]} : src.values(2, rate);
                const vec B = n && rep % 3 ? vec{Y[0], Y[1]} : src.values(2, rate);
                vec Xn = X, Yn = Y, An = A, Bn = B, Xp = X, Yp = Y, Ap = A, Bp = B;
                complex_od_method_neg(Xn.data(), Yn.data(), An.data(), Bn.data(), n);
                complex_od_method_pos(Yp.data(), Xp.data(), Bp.data(), Ap.data(), n);
                ASSERT_TRUE(qt::same_bits(Xp, Xn)) << "complex X, n = " << n;
                ASSERT_TRUE(qt::same_bits(Yp, Yn)) << "complex Y, n = " << n;
                ASSERT_TRUE(qt::same_bits(Ap, An)) << "complex A, n = " << n;
                ASSERT_TRUE(qt::same_bits(Bp, Bn)) << "complex B, n = " << n;
            }
}

// Equal entries -0 in both columns: the pair the mirror rule decides by the sign of zero alone.
// (Running the update with x and y in their own roles, g = ((x-y)/2)d, x = g+f, y = f-g, would
// give x = +0, y = -0 here; the mirror rule gives x = -0, y = +0, and the mirror rule holds.)
TEST(OdRotation, MirrorRuleOnNegativeZeroPairs) {
    vec x = {3, -0.0, 0.0}, y = {5, -0.0, -0.0};
    vec xp = x, yp = y;
    real_od_method_neg(x.data(), y.data(), 3, 5, 3);
    real_od_method_pos(yp.data(), xp.data(), 5, 3, 3);
    EXPECT_TRUE(qt::same_bits(xp, x));
    EXPECT_TRUE(qt::same_bits(yp, y));
}

} // namespace
