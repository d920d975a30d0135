// The Toeplitz and block Toeplitz generators: bits of the scale-free Toeplitz form against a
// plain transcription; L diag(d) L^H against the dense block Toeplitz R formed here, at tiny,
// unit and huge scales, for definite and indefinite first blocks; exact powers of two; refusals.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using qt::cd;
using qt::vec;

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

std::string str(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// the header's form, entry by entry: G = [a b] for c0 > 0, [b a] otherwise, a = c/s,
// b = (0, c1, ...)/s; c0 = 0: a = (1/2, c1, ...), b = (-1/2, c1, ...)
vec plain_toeplitz(const vec &c, std::uint32_t n, bool cx) {
    const std::size_t w = cx ? 2 : 1, len = w * n;
    vec a(len), b(len);
    const double c0 = c[0];
    const bool zero = c0 == 0.0;
    const double s = std::sqrt(std::fabs(c0));
    for (std::size_t k = 0; k < len; ++k) a[k] = b[k] = zero ? c[k] : c[k] / s;
    for (std::size_t k = 0; k < w; ++k) b[k] = 0.0;
    if (cx) a[1] = 0.0;
    if (zero) a[0] = 0.5, b[0] = -0.5;
    vec G = c0 > 0.0 || zero ? a : b;
    const vec &second = c0 > 0.0 || zero ? b : a;
    G.insert(G.end(), second.begin(), second.end());
    return G;
}

vec toeplitz(const vec &c, std::uint32_t n, bool cx, std::int32_t *code = nullptr) {
    vec G(2 * (cx ? 2 : 1) * std::size_t{n}, qt::kSentinel);
    const std::int32_t got = quorvel_toeplitz_generator(c.data(), n, cx ? 1 : 0, G.data());
    if (code != nullptr) *code = got;
    return G;
}

TEST(ToeplitzGenerator, ExactValuesOfEachSign) {
    struct fixture {
        vec c, G;
    };
    const fixture cases[] = {
        {{4.0, 2.0, -1.0}, {2.0, 1.0, -0.5, 0.0, 1.0, -0.5}},      // s = 2, [a b]
        {{-9.0, 3.0, 6.0}, {0.0, 1.0, 2.0, -3.0, 1.0, 2.0}},       // s = 3, [b a]
        {{0.0, 3.0, -2.0}, {0.5, 3.0, -2.0, -0.5, 3.0, -2.0}},     // unscaled
        {{-0.0, 7.0}, {0.5, 7.0, -0.5, 7.0}},
    };
    for (const fixture &f : cases) {
        const auto n = static_cast<std::uint32_t>(f.c.size());
        std::int32_t code = -1;
        const vec G = toeplitz(f.c, n, false, &code);
        ASSERT_EQ(code, QUORVEL_OK);
        EXPECT_TRUE(qt::same_bits(f.G, G)) << "c0 = " << f.c[0];
    }
    // complex: c0's imaginary part (either zero) becomes +0, the rest divided part by part
    std::int32_t code = -1;
    const vec G = toeplitz({4.0, -0.0, 2.0, -6.0}, 2, true, &code);
    ASSERT_EQ(code, QUORVEL_OK);
    EXPECT_TRUE(qt::same_bits({2.0, 0.0, 1.0, -3.0, 0.0, 0.0, 1.0, -3.0}, G));
}

TEST(ToeplitzGenerator, SameBitsAsThePlainFormAtEveryScale) {
    qt::source src(7);
    for (bool cx : {false, true})
        for (double scale : {1e-300, 1e-162, 3.0, 1e154, 1e300})
            for (std::uint32_t n : {1u, 2u, 9u})
                for (double sign : {1.0, -1.0}) {
                    vec c = src.values((cx ? 2 : 1) * std::size_t{n});
                    for (double &x : c) x *= scale;
                    c[0] = sign * (0.5 + std::fabs(c[0] / scale)) * scale;
                    if (cx) c[1] = 0.0;
                    std::int32_t code = -1;
                    const vec G = toeplitz(c, n, cx, &code);
                    ASSERT_EQ(code, QUORVEL_OK);
                    EXPECT_TRUE(qt::same_bits(plain_toeplitz(c, n, cx), G))
                        << (cx ? "complex" : "real") << " n=" << n << " scale=" << scale;
                }
}

// the dense Hermitian Toeplitz matrix of first column c
qt::dense dense_toeplitz(const vec &c, std::uint32_t n, bool cx) {
    qt::dense T(n, n);
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = j; i < n; ++i) {
            const cd t = cx ? cd(c[2 * (i - j)], c[2 * (i - j) + 1]) : cd(c[i - j], 0.0);
            T(i, j) = t;
            T(j, i) = std::conj(t);
        }
    return T;
}

TEST(ToeplitzGenerator, FactorReproducesT) {
    qt::source src(11);
    for (bool cx : {false, true})
        for (double scale : {1e-162, 1.0, 1e154})
            for (double sign : {1.0, -1.0})
                for (std::uint32_t n : {1u, 2u, 5u, 30u}) {
                    vec c = src.values((cx ? 2 : 1) * std::size_t{n});
                    c[0] = sign * 3.0 * n; // diagonally dominant (moduli up to sqrt 2): definite of c0's sign
                    if (cx) c[1] = 0.0;
                    for (double &x : c) x *= scale;
                    const qt::dense T = dense_toeplitz(c, n, cx);
                    const vec G = toeplitz(c, n, cx);
                    const qt::factor_run run = qt::run_driver(qt::down_shift(n), G, 1, 1, n, cx, n);
                    const std::string where = std::string(cx ? "complex" : "real") +
                                              " n=" + std::to_string(n) +
                                              " scale=" + str(scale * sign);
                    ASSERT_EQ(run.code, 0) << where;
                    EXPECT_LT(qt::scaled_residual(T, run.L_re, cx ? &run.L_im : nullptr, run.d), 30.0)
                        << where;
                    for (double d : run.d) EXPECT_EQ(d, sign) << where;
                }
}

TEST(ToeplitzGenerator, Refusals) {
    const vec c = {4.0, 1e-300, 1.0, 2.0};
    vec G(8, qt::kSentinel);
    EXPECT_EQ(quorvel_toeplitz_generator(c.data(), 0, 0, G.data()), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_toeplitz_generator(c.data(), 2, 1, G.data()), QUORVEL_INVALID);
    const vec c_nan = {4.0, nan_, 1.0, 2.0};
    EXPECT_EQ(quorvel_toeplitz_generator(c_nan.data(), 2, 1, G.data()), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_toeplitz_generator(nullptr, 2, 0, G.data()), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_toeplitz_generator(c.data(), 2, 0, nullptr), QUORVEL_INVALID);
    for (double g : G) EXPECT_EQ(g, qt::kSentinel); // nothing written by a refusal
    // the same c read as real: c0 = 4 is real, and its neighbour is just c1
    EXPECT_EQ(quorvel_toeplitz_generator(c.data(), 2, 0, G.data()), QUORVEL_OK);
}

// ---------------------------------------------------------------------------------------------

enum class signs { positive, negative, mixed };

// T = [T_0 ... T_{N-1}] (K x N*K, ld K, interleaved when complex): T_0 Hermitian with a
// diagonal of the given signs large enough that R is strictly diagonally dominant (so its
// inertia is its diagonal's and no leading minor comes near singular), the rest random in
// [-1, 1]; every entry times `scale`
vec block_row(qt::source &src, std::uint32_t K, std::uint32_t N, bool cx, signs sg, double scale) {
    const std::size_t w = cx ? 2 : 1, n = std::size_t{K} * N;
    vec T = src.values(w * K * n);
    const double dominant = 2.0 * (2.0 * n + 1.0);
    for (std::uint32_t j = 0; j < K; ++j) {
        for (std::uint32_t i = 0; i < j; ++i) { // the lower half of T_0 the conjugate of the upper
            T[w * (j + i * K)] = T[w * (i + j * K)];
            if (cx) T[w * (j + i * K) + 1] = -T[w * (i + j * K) + 1];
        }
        const double sign = sg == signs::positive ? 1.0 : sg == signs::negative ? -1.0
                                                                                : (j % 2 ? -1.0 : 1.0);
        T[w * (j + j * K)] = sign * (dominant + T[w * (j + j * K)]);
        if (cx) T[w * (j + j * K) + 1] = 0.0;
    }
    for (double &x : T) x *= scale;
    return T;
}

// R_ij = T_{j-i} for j >= i, T_{i-j}^H below, in blocks of K
qt::dense dense_block_toeplitz(const vec &T, std::uint32_t K, std::uint32_t N, bool cx) {
    const std::uint32_t n = K * N;
    auto t = [&](std::uint32_t r, std::uint32_t c) {
        const std::size_t k = r + std::size_t{c} * K;
        return cx ? cd(T[2 * k], T[2 * k + 1]) : cd(T[k], 0.0);
    };
    qt::dense R(n, n);
    for (std::uint32_t bj = 0; bj < N; ++bj)
        for (std::uint32_t bi = 0; bi < N; ++bi)
            for (std::uint32_t s = 0; s < K; ++s)
                for (std::uint32_t r = 0; r < K; ++r)
                    R(bi * K + r, bj * K + s) = bj >= bi ? t(r, (bj - bi) * K + s)
                                                         : std::conj(t(s, (bi - bj) * K + r));
    return R;
}

qt::sparse shift_by(std::uint32_t n, std::uint32_t K) {
    qt::sparse F;
    F.n = n;
    F.counts.assign(n, 0);
    for (std::uint32_t j = K; j < n; ++j) F.add(j, static_cast<std::int32_t>(j - K + 1), 1.0);
    return F;
}

vec block_generator(const vec &T, std::uint32_t K, std::uint32_t N, bool cx, std::int32_t *code,
                    std::uint64_t ldt = 0) {
    vec G(std::size_t{2} * K * (cx ? 2 : 1) * std::size_t{K} * N, qt::kSentinel);
    *code = quorvel_block_toeplitz_generator(T.data(), K, N, ldt == 0 ? K : ldt, cx ? 1 : 0,
                                             G.data());
    return G;
}

// max |(G J G^H)(r, c) - T(r, c)| / (max |T_j| eps) over the first block row, block by block:
// the displacement's first block row is T itself, each block judged at its own scale
double first_row_error(const vec &G, const vec &T, std::uint32_t K, std::uint32_t N, bool cx) {
    const std::uint32_t n = K * N;
    const qt::dense g = qt::generator(G, n, 2 * K, cx);
    double worst = 0.0;
    for (std::uint32_t b = 0; b < N; ++b) {
        double size = 0.0, error = 0.0;
        for (std::uint32_t c = b * K; c < (b + 1) * K; ++c)
            for (std::uint32_t r = 0; r < K; ++r) {
                const std::size_t k = r + std::size_t{c} * K;
                const cd t = cx ? cd(T[2 * k], T[2 * k + 1]) : cd(T[k], 0.0);
                cd s = 0.0;
                for (std::uint32_t j = 0; j < 2 * K; ++j)
                    s += (j < K ? 1.0 : -1.0) * g(r, j) * std::conj(g(c, j));
                size = std::fmax(size, std::abs(t));
                error = std::fmax(error, std::abs(s - t));
            }
        worst = std::fmax(worst, error / (size * std::numeric_limits<double>::epsilon()));
    }
    return worst;
}

const char *name(signs s) {
    return s == signs::positive ? "positive" : s == signs::negative ? "negative" : "mixed";
}

TEST(BlockToeplitzGenerator, FactorReproducesR) {
    qt::source src(23);
    for (bool cx : {false, true})
        for (std::uint32_t K : {1u, 2u, 3u})
            for (std::uint32_t N : {1u, 2u, 5u})
                for (signs sg : {signs::positive, signs::negative, signs::mixed})
                    for (double scale : {1e-162, 1.0, 1e154, 1e300}) {
                        if (K == 1 && sg == signs::mixed) continue;
                        const std::string where = std::string(cx ? "complex" : "real") +
                                                  " K=" + std::to_string(K) + " N=" +
                                                  std::to_string(N) + " " + name(sg) +
                                                  " scale=" + str(scale);
                        const vec T = block_row(src, K, N, cx, sg, scale);
                        std::int32_t code = -1;
                        const vec G = block_generator(T, K, N, cx, &code);
                        ASSERT_EQ(code, QUORVEL_OK) << where;
                        EXPECT_LT(first_row_error(G, T, K, N, cx), 30.0) << where;
                        const std::uint32_t n = K * N;
                        const qt::factor_run run = qt::run_driver(shift_by(n, K), G, K, K, n, cx, n);
                        ASSERT_EQ(run.code, 0) << where;
                        const qt::dense R = dense_block_toeplitz(T, K, N, cx);
                        EXPECT_LT(qt::scaled_residual(R, run.L_re, cx ? &run.L_im : nullptr, run.d),
                                  30.0)
                            << where;
                        // Sylvester: d has R's inertia, here its diagonal's
                        for (std::uint32_t i = 0; i < n; ++i)
                            EXPECT_EQ(run.d[i], R(i, i).real() > 0.0 ? 1.0 : -1.0) << where << " i=" << i;
                    }
}

// a first block of order 12: many sweeps of rotations, each pair's phase in the complex case
TEST(BlockToeplitzGenerator, LargerFirstBlock) {
    qt::source src(41);
    for (bool cx : {false, true})
        for (signs sg : {signs::positive, signs::mixed}) {
            const std::uint32_t K = 12, N = 3, n = K * N;
            const vec T = block_row(src, K, N, cx, sg, 1.0);
            std::int32_t code = -1;
            const vec G = block_generator(T, K, N, cx, &code);
            ASSERT_EQ(code, QUORVEL_OK);
            EXPECT_LT(first_row_error(G, T, K, N, cx), 30.0) << cx << name(sg);
            const qt::factor_run run = qt::run_driver(shift_by(n, K), G, K, K, n, cx, n);
            ASSERT_EQ(run.code, 0);
            EXPECT_LT(qt::scaled_residual(dense_block_toeplitz(T, K, N, cx), run.L_re,
                                          cx ? &run.L_im : nullptr, run.d),
                      30.0)
                << cx << name(sg);
        }
}

TEST(BlockToeplitzGenerator, TinyFirstBlockAlone) {
    // 1e-162 [2 1; 1 2]: every square of an entry underflows, yet the decomposition is exact
    const vec T = {2e-162, 1e-162, 1e-162, 2e-162};
    std::int32_t code = -1;
    const vec G = block_generator(T, 2, 1, false, &code);
    ASSERT_EQ(code, QUORVEL_OK);
    const qt::factor_run run = qt::run_driver(shift_by(2, 2), G, 2, 2, 2, false, 2);
    ASSERT_EQ(run.code, 0);
    EXPECT_LT(qt::scaled_residual(dense_block_toeplitz(T, 2, 1, false), run.L_re, nullptr, run.d),
              30.0);
    EXPECT_EQ(run.d, (vec{1.0, 1.0}));
}

// scaling T by 4^j scales G by 2^j exactly: the work is done at T's own scale
TEST(BlockToeplitzGenerator, PowersOfFourScaleGExactly) {
    qt::source src(5);
    for (bool cx : {false, true})
        for (signs sg : {signs::positive, signs::mixed}) {
            const vec T = block_row(src, 3, 4, cx, sg, 1.0);
            std::int32_t code = -1;
            const vec G = block_generator(T, 3, 4, cx, &code);
            ASSERT_EQ(code, QUORVEL_OK);
            for (int j : {-270, -1, 1, 255, 496}) {
                vec Tj = T;
                for (double &x : Tj) x = std::ldexp(x, 2 * j);
                vec want = G;
                for (double &x : want) x = std::ldexp(x, j);
                const vec got = block_generator(Tj, 3, 4, cx, &code);
                ASSERT_EQ(code, QUORVEL_OK) << "4^" << j;
                EXPECT_TRUE(qt::same_bits(want, got)) << (cx ? "complex" : "real") << " 4^" << j;
            }
        }
}

// the first blocks of different scale from the rest: T_0 tiny against T_1, and the other way
TEST(BlockToeplitzGenerator, BlocksOfDifferentScales) {
    // (1e-170, 1): at T's scale T_0's squares would underflow and stop the rotations at once
    const double scales[][2] = {{1.0, 1e-150}, {1.0, 1e12}, {1e-170, 1.0}};
    for (const auto &sc : scales) {
        const double t0 = sc[0], t1 = sc[1];
        const vec T = {3 * t0, t0, t0, -2 * t0, t1, 0.5 * t1, -t1, 0.25 * t1};
        std::int32_t code = -1;
        const vec G = block_generator(T, 2, 2, false, &code);
        const std::string where = str(t0) + " " + str(t1);
        ASSERT_EQ(code, QUORVEL_OK) << where;
        EXPECT_LT(first_row_error(G, T, 2, 2, false), 30.0) << where;
        const qt::dense R = dense_block_toeplitz(T, 2, 2, false);
        const qt::factor_run run = qt::run_driver(shift_by(4, 2), G, 2, 2, 4, false, 4);
        ASSERT_EQ(run.code, 0) << where;
        // an indefinite R whose second block row is far larger: judged against the growth too
        EXPECT_LT(qt::scaled_residual(R, run.L_re, nullptr, run.d, true), 30.0) << where;
    }
}

// T's columns at a leading dimension above K: what lies between them is never read
TEST(BlockToeplitzGenerator, LeadingDimension) {
    qt::source src(9);
    for (bool cx : {false, true}) {
        const std::uint32_t K = 3, N = 2, ldt = 5;
        const std::size_t w = cx ? 2 : 1;
        const vec T = block_row(src, K, N, cx, signs::mixed, 1.0);
        vec padded(w * ldt * K * N, nan_);
        for (std::size_t c = 0; c < std::size_t{K} * N; ++c)
            for (std::size_t i = 0; i < w * K; ++i) padded[w * c * ldt + i] = T[w * c * K + i];
        std::int32_t code = -1, padded_code = -1;
        const vec G = block_generator(T, K, N, cx, &code);
        const vec Gp = block_generator(padded, K, N, cx, &padded_code, ldt);
        ASSERT_EQ(code, QUORVEL_OK);
        ASSERT_EQ(padded_code, QUORVEL_OK);
        EXPECT_TRUE(qt::same_bits(G, Gp)) << (cx ? "complex" : "real");
    }
}

TEST(BlockToeplitzGenerator, Refusals) {
    const double eps = std::numeric_limits<double>::epsilon();
    const double slack = QUORVEL_HERMITIAN_SLACK * 2 * eps * 4.0; // K = 2, max |T_0| = 4
    struct fixture {
        const char *what;
        vec T;
        std::uint32_t K, N;
        bool cx;
        std::int32_t code;
    };
    const fixture cases[] = {
        {"Hermitian within the slack", {4.0, 1.0, 1.0 + 0.75 * slack, 3.0}, 2, 1, false, QUORVEL_OK},
        {"not Hermitian", {4.0, 1.0, 1.0 + 2.0 * slack, 3.0}, 2, 1, false, QUORVEL_INVALID},
        {"not Hermitian, huge", {4e300, 1e300, 2e300, 3e300}, 2, 1, false, QUORVEL_INVALID},
        {"not Hermitian, complex", {4, 0, 1, 1, 1, 1, 3, 0}, 2, 1, true, QUORVEL_INVALID},
        {"complex diagonal", {4, 1e-3, 1, 1, 1, -1, 3, 0}, 2, 1, true, QUORVEL_INVALID},
        {"Hermitian, complex", {4, 0, 1, 1, 1, -1, 3, 0}, 2, 1, true, QUORVEL_OK},
        {"singular", {1.0, 2.0, 2.0, 4.0}, 2, 1, false, QUORVEL_INVALID},
        {"singular, tiny", {1e-162, 2e-162, 2e-162, 4e-162}, 2, 1, false, QUORVEL_INVALID},
        {"singular to rounding", {1.0, 1.0, 1.0, 1.0 + 4 * eps}, 2, 1, false, QUORVEL_INVALID},
        {"nearly singular", {1.0, 1.0, 1.0, 1.0 + 1e-10}, 2, 1, false, QUORVEL_OK},
        // the line is 16 K eps of the largest eigenvalue: 32 eps here
        {"an eigenvalue of 24 eps", {1.0, 0.0, 0.0, 24 * eps}, 2, 1, false, QUORVEL_INVALID},
        {"an eigenvalue of 40 eps", {1.0, 0.0, 0.0, 40 * eps}, 2, 1, false, QUORVEL_OK},
        {"zero", {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0}, 2, 2, false, QUORVEL_INVALID},
        {"NaN in T_0", {4.0, nan_, nan_, 3.0}, 2, 1, false, QUORVEL_INVALID},
        {"NaN in T_0's imaginary part", {4, 0, 1, nan_, 1, 0, 3, 0}, 2, 1, true, QUORVEL_INVALID},
        {"inf in T_1", {4.0, 1.0, 1.0, 3.0, 0.0, inf_, 0.0, 0.0}, 2, 2, false, QUORVEL_INVALID},
        {"NaN in the last block", {2.0, 0.0, nan_}, 1, 3, false, QUORVEL_INVALID},
        {"a generator that overflows", {1e-300, 1e300}, 1, 2, false, QUORVEL_INVALID},
        {"K = 0", {1.0}, 0, 1, false, QUORVEL_INVALID},
        {"N = 0", {1.0}, 1, 0, false, QUORVEL_INVALID},
    };
    for (const fixture &f : cases) {
        std::int32_t code = -1;
        block_generator(f.T, f.K, f.N, f.cx, &code);
        EXPECT_EQ(code, f.code) << f.what;
    }
    const vec T = {4.0, 1.0, 1.0, 3.0};
    vec G(8);
    EXPECT_EQ(quorvel_block_toeplitz_generator(T.data(), 2, 1, 1, 0, G.data()), QUORVEL_INVALID)
        << "ldt < K";
    EXPECT_EQ(quorvel_block_toeplitz_generator(nullptr, 2, 1, 2, 0, G.data()), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_block_toeplitz_generator(T.data(), 2, 1, 2, 0, nullptr), QUORVEL_INVALID);
}

} // namespace
