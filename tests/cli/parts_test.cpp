// The parts of ldlgs that are not the reader: the Toeplitz and block Toeplitz generators, the
// probe estimate of the scaled residual against the exact one, the growth and finite check of a
// factor, numbers, the .npy format, and result files written all or none.
#include "dense_reference.hpp"
#include "file_error.hpp"
#include "matrix_market.hpp"
#include "output_files.hpp"
#include "residual.hpp"
#include "structure.hpp"
#include "block_toeplitz.hpp"
#include "factor_scan.hpp"
#include "mat_file.hpp"
#include "npy.hpp"
#include "numbers.hpp"

#include <quorvel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <tuple>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reference::cplx;

ldlgs::Matrix column(const std::vector<cplx> &c, bool complex) {
    ldlgs::Matrix M;
    M.rows = static_cast<int>(c.size());
    M.cols = 1;
    M.complex = complex;
    for (const cplx &z : c) {
        M.re.push_back(z.real());
        if (complex) M.im.push_back(z.imag());
    }
    return M;
}

// The generator and the down-shift define exactly the Toeplitz matrix of the column, for c0 of
// either sign and for c0 = 0 (dyadic data and |c0| a square of a power of two: every operation
// is exact).
TEST(ToeplitzGenerator, DefinesTheToeplitzMatrixForEveryRealC0) {
    const cplx i(0, 1);
    const std::vector<std::pair<std::vector<cplx>, bool>> cases = {
        {{4, 1, -0.5, 2, 0.25}, false},
        {{0, 1, 0.5}, false},
        {{-4, 0.5, 1}, false},
        {{1}, false},
        {{0.25, 1.0 + 1.0 * i, -1.5 * i, 0.5}, true},
        {{-16, 0.25 * i, 1.0 - 0.5 * i}, true},
    };
    for (const auto &[c, complex] : cases) {
        const ldlgs::Matrix C = column(c, complex);
        const ldlgs::Matrix G = ldlgs::toeplitz_generator(C);
        ASSERT_EQ(G.cols, 2);
        ASSERT_EQ(G.complex, complex);
        const auto R = reference::displacement_solution(
            reference::dense(ldlgs::down_shift(C.rows)), reference::dense(G), 1);
        EXPECT_EQ(R.a, reference::toeplitz(reference::dense(C)).a) << "c0 = " << c[0];
    }
}

// Before the generator was scaled by 1/sqrt|c0|, the first J-norm was ((c0+1)/2)^2 - ((c0-1)/2)^2
// and lost eps/|c0| to cancellation: with c0 = 2 and c scaled by 1e-12 the factor was wrong by
// 2e-5, and at 1e16 or 1e-20 the call met a zero leading minor at step 0.  Now the factor of
// s*c is sqrt(s) times that of c, to rounding, for every scale from 1e-300 to 1e300.
TEST(ToeplitzGenerator, LosesNothingToTheScaleOfTheColumn) {
    const std::vector<double> c = {2, 0.5, -0.3, 0.2, 0.1, -0.05};
    const int n = static_cast<int>(c.size());
    const ldlgs::Sparse Z = ldlgs::down_shift(n);
    const auto factor = [&](double scale, std::vector<double> &L, std::vector<double> &d) {
        ldlgs::Matrix C{n, 1, false, c, {}};
        for (double &x : C.re) x *= scale;
        ldlgs::Matrix G = ldlgs::toeplitz_generator(C);
        L.assign(static_cast<std::size_t>(n * n), 0.0);
        d.assign(static_cast<std::size_t>(n), 0.0);
        return real_ldl_gs(Z.counts.data(), Z.columns.data(), Z.re.data(), G.re.data(), 1, 1, n, n,
                           L.data(), d.data());
    };
    std::vector<double> L1, d1;
    ASSERT_EQ(factor(1.0, L1, d1), 0);
    double most = 0.0;
    for (double x : L1) most = std::fmax(most, std::fabs(x));
    for (int e = -300; e <= 300; e += 4) {
        const double scale = std::pow(10.0, e);
        std::vector<double> L, d;
        ASSERT_EQ(factor(scale, L, d), 0) << "scale 1e" << e;
        EXPECT_EQ(d, d1) << "scale 1e" << e;
        double err = 0.0;
        for (std::size_t k = 0; k < L.size(); ++k) err = std::fmax(err, std::fabs(L[k] / std::sqrt(scale) - L1[k]));
        EXPECT_LT(err / most, 64 * std::numeric_limits<double>::epsilon()) << "scale 1e" << e;
    }
}

struct Factor {
    ldlgs::Matrix L, d;
};

// L and d straight from the engine.
Factor engine(const ldlgs::Sparse &F, const ldlgs::Matrix &G, int p, int q, int m) {
    const uint32_t n = static_cast<uint32_t>(F.rows);
    Factor f;
    f.L = ldlgs::Matrix{F.rows, m, G.complex || F.complex, {}, {}};
    f.L.re.assign(std::size_t(n) * m, 0.0);
    f.d = ldlgs::Matrix{m, 1, false, std::vector<double>(std::size_t(m)), {}};
    if (!f.L.complex) {
        std::vector<double> g = G.re;
        EXPECT_EQ(real_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), g.data(), p, q, n, m,
                              f.L.re.data(), f.d.re.data()), 0);
        return f;
    }
    f.L.im.assign(std::size_t(n) * m, 0.0);
    std::vector<double> g, Fim = F.complex ? F.im : std::vector<double>(F.re.size() + 1, 0.0);
    for (std::size_t k = 0; k < G.re.size(); ++k) {
        g.push_back(G.re[k]);
        g.push_back(G.complex ? G.im[k] : 0.0);
    }
    EXPECT_EQ(complex_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), Fim.data(), g.data(),
                             p, q, n, m, f.L.re.data(), f.L.im.data(), f.d.re.data()), 0);
    return f;
}

double exact(const ldlgs::Sparse &F, const ldlgs::Matrix &G, int p, const Factor &f) {
    const auto R = reference::displacement_solution(reference::dense(F), reference::dense(G),
                                                    static_cast<std::size_t>(p));
    return reference::scaled_residual(R, reference::dense(f.L), f.d.re);
}

struct ResidualCase {
    const char *name;
    ldlgs::Sparse F;
    ldlgs::Matrix G;
    int p, q, m;
};

std::vector<ResidualCase> residual_cases() {
    const int n = 24;
    const ldlgs::Sparse Z = ldlgs::down_shift(n);
    const std::vector<double> t = ldlgs::demo_column(n);
    const ldlgs::Matrix demo = ldlgs::toeplitz_generator(ldlgs::Matrix{n, 1, false, t, {}});
    // p = 2, q = 1 and F = Z^2 (a block shift), integer data
    ldlgs::Matrix G3{n, 3, false, std::vector<double>(3 * n), {}};
    for (int k = 0; k < 3 * n; ++k) G3.re[static_cast<std::size_t>(k)] = (k * 7 % 11) - 4.0 + (k % n == 0 ? 20.0 : 0.0);
    ldlgs::Sparse Z2 = Z;
    Z2.counts[1] = 0;
    Z2.columns.erase(Z2.columns.begin());
    Z2.re.erase(Z2.re.begin());
    for (int &c : Z2.columns) --c; // row j holds column j-1 (1-based): Z2(j, j-2) = 1
    // complex: F = w Z with |w| = 1 gives the same R as Z (F^k (F^H)^k scales by |w|^2k = 1), and
    // c(k) = t(k) e^(ik) is the demo matrix under a diagonal unitary similarity: same minors
    ldlgs::Sparse Zw = Z;
    Zw.complex = true;
    for (double &v : Zw.re) v = 0.6;
    Zw.im.assign(Zw.re.size(), 0.8);
    std::vector<cplx> c;
    for (int k = 0; k < n; ++k) c.push_back(t[static_cast<std::size_t>(k)] * std::polar(1.0, double(k)));
    const ldlgs::Matrix Gc = ldlgs::toeplitz_generator(column(c, true));
    return {{"demo_real", Z, demo, 1, 1, n},
            {"block_shift_p2_q1", Z2, G3, 2, 1, n},
            {"complex_F_and_G", Zw, Gc, 1, 1, n},
            {"first_m_columns", Z, demo, 1, 1, 7}};
}

void PrintTo(const ResidualCase &c, std::ostream *os) { *os << c.name; }

class Residual : public ::testing::TestWithParam<ResidualCase> {};

// The estimate follows the exact scaled residual: small for the engine's factor, and within a
// small factor of it once L is wrong in one entry.
TEST_P(Residual, EstimateFollowsTheExactValue) {
    const ResidualCase &c = GetParam();
    Factor f = engine(c.F, c.G, c.p, c.q, c.m);
    const double exact_ok = exact(c.F, c.G, c.p, f);
    const auto estimate_ok = ldlgs::scaled_residual(c.F, c.G, c.p, c.q, f.L, f.d);
    ASSERT_TRUE(estimate_ok);
    EXPECT_LT(exact_ok, 30.0);
    EXPECT_LT(*estimate_ok, 30.0);

    const std::size_t n = static_cast<std::size_t>(c.F.rows), col = static_cast<std::size_t>(c.m) / 2;
    f.L.re[col + 3 + col * n] += 1e-9; // below the diagonal of column m/2
    const double exact_bad = exact(c.F, c.G, c.p, f);
    const double estimate_bad = *ldlgs::scaled_residual(c.F, c.G, c.p, c.q, f.L, f.d);
    EXPECT_GT(exact_bad, 1e3);
    EXPECT_GT(estimate_bad, exact_bad / 4) << "exact " << exact_bad;
    EXPECT_LT(estimate_bad, exact_bad * 4) << "exact " << exact_bad;
}

INSTANTIATE_TEST_SUITE_P(Factorizations, Residual, ::testing::ValuesIn(residual_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ResidualOf, AnFThatIsNotNilpotentIsNotEstimated) {
    ldlgs::Sparse F = ldlgs::down_shift(4);
    F.counts[2] = 2; // F(2, 2) = 0.5 besides F(2, 1) = 1
    F.columns.insert(F.columns.begin() + 2, 3);
    F.re.insert(F.re.begin() + 2, 0.5);
    const ldlgs::Matrix G{4, 2, false, {1, 0, 0, 0, 0, 0, 0, 0}, {}};
    const ldlgs::Matrix L{4, 4, false, std::vector<double>(16), {}}, d{4, 1, false, {1, 1, 1, 1}, {}};
    EXPECT_FALSE(ldlgs::scaled_residual(F, G, 1, 1, L, d));
}

// The residual of a solve: the same bits at any power-of-two scale of G, x and B, including one
// where R*x and B are near the largest double; a NaN column wins in either place; x = 0 counts
// 0 against b = 0 and inf against any other b.
TEST(SolveResidual, ScaleFreeAndNaNAware) {
    const ldlgs::Sparse Z = ldlgs::down_shift(5);
    const ldlgs::Matrix G = ldlgs::toeplitz_generator(ldlgs::Matrix{5, 1, false, {4, 1, -3, 2, 1}, {}});
    ldlgs::Matrix x{5, 2, false, {1, -2, 0.5, 3, -1, 2, 0, 1, -1, 0.25}, {}};
    ldlgs::Matrix B = *ldlgs::displaced_product(Z, G, 1, 1, x);
    B.re[3] += 1e-13; // a residual of its own in the first column
    const double base = *ldlgs::solve_residual(Z, G, 1, 1, B, x);
    EXPECT_GT(base, 1.0);
    EXPECT_LT(base, 1e4);
    const auto scaled = [](ldlgs::Matrix M, int e) {
        for (double &v : M.re) v = std::ldexp(v, e);
        return M;
    };
    for (const auto &[g, e] : {std::pair{260, 490}, std::pair{-200, -600}, std::pair{130, 750}}) {
        const ldlgs::Matrix Bs = scaled(B, 2 * g + e);
        for (const double v : Bs.re) ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(*ldlgs::solve_residual(Z, scaled(G, g), 1, 1, Bs, scaled(x, e)), base)
            << "G by 2^" << g << ", x by 2^" << e;
    }
    for (const std::size_t nan_column : {0u, 1u}) {
        ldlgs::Matrix xn = x;
        xn.re[2 + 5 * nan_column] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE(std::isnan(*ldlgs::solve_residual(Z, G, 1, 1, B, xn))) << "column " << nan_column;
    }
    const ldlgs::Matrix zero{5, 1, false, std::vector<double>(5), {}};
    EXPECT_EQ(*ldlgs::solve_residual(Z, G, 1, 1, zero, zero), 0.0);
    ldlgs::Matrix b = zero;
    b.re[1] = 1.0;
    EXPECT_EQ(*ldlgs::solve_residual(Z, G, 1, 1, b, zero), std::numeric_limits<double>::infinity());
}

// Only an exact down-shift goes to the engine as its shift form: a wrong b, a value other than 1,
// a stored zero, an entry off the shift's diagonal or a complex F would solve another matrix.
TEST(ShiftOf, NamesExactlyTheDownShifts) {
    EXPECT_EQ(ldlgs::shift_of(ldlgs::down_shift(6)), std::optional<std::uint32_t>(1));
    ldlgs::Sparse Z2 = ldlgs::down_shift(6); // F(i, i-2) = 1: the block shift by 2
    Z2.counts[1] = 0;
    Z2.columns.erase(Z2.columns.begin());
    Z2.re.erase(Z2.re.begin());
    for (int &c : Z2.columns) --c;
    EXPECT_EQ(ldlgs::shift_of(Z2), std::optional<std::uint32_t>(2));
    const auto changed = [](auto change) {
        ldlgs::Sparse F = ldlgs::down_shift(5);
        change(F);
        return ldlgs::shift_of(F);
    };
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) { F.re[2] = 0.5; }));
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) { F.re[2] = 0.0; }));       // a stored zero
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) { F.columns[3] = 1; }));    // F(4, 0) for F(4, 3)
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) {                          // a row left out
        F.counts[2] = 0;
        F.columns.erase(F.columns.begin() + 1);
        F.re.erase(F.re.begin() + 1);
    }));
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) {                          // a second entry
        F.counts[4] = 2;
        F.columns.push_back(1);
        F.re.push_back(1.0);
    }));
    EXPECT_FALSE(changed([](ldlgs::Sparse &F) {
        F.complex = true;
        F.im.assign(F.re.size(), 0.0);
    }));
    EXPECT_FALSE(ldlgs::shift_of(ldlgs::down_shift(1)));
    ldlgs::Sparse zero = ldlgs::down_shift(4);
    zero.counts.assign(4, 0);
    zero.columns.clear();
    zero.re.clear();
    EXPECT_FALSE(ldlgs::shift_of(zero));
}

// The first entry that is not finite, searched in the column the library's status names.
TEST(FactorScan, TheFirstEntryThatIsNotFiniteInTheNamedColumn) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    for (const auto &[re, im, column, row] :
         {std::tuple{std::vector<double>{1, 2, 0, nan}, std::vector<double>{}, 1, 1},
          std::tuple{std::vector<double>{1, inf, 0, nan}, std::vector<double>{}, 0, 1},
          std::tuple{std::vector<double>{1, 2, 0, 3}, std::vector<double>{0, 0, 0, -nan}, 1, 1},
          std::tuple{std::vector<double>{1, 2, 0, 3}, std::vector<double>{0, 0, 0, 0}, 1, -1}}) {
        const ldlgs::Matrix L{2, 2, !im.empty(), re, im};
        const ldlgs::FactorScan s = ldlgs::not_finite_in(L, column);
        EXPECT_EQ(s.finite, row < 0);
        EXPECT_EQ(s.row, row);
        if (row >= 0) {
            EXPECT_EQ(s.column, column);
            EXPECT_TRUE(std::isnan(s.growth));
        }
    }
}

// The growth the tool prints is the library's: of known factors from their row sums (or, for a
// d of one sign, the peak), and of a factor made by quorvel_factor as the plain loop over L.
TEST(FactorScan, TheLibrarysGrowthOfKnownFactorsAndAsThePlainLoop) {
    const double mixed[] = {1, -1}, plus[] = {1, 1};
    const double inf_growth = std::numeric_limits<double>::infinity();
    // L = [[2, 0], [1, 1]]: P = (4, 1), N = (0, 1); norms (4, 2), diagonal (4, 0): row 1 of
    // L diag(d) L^H vanishes against its norm
    const double P[] = {4, 1}, N[] = {0, 1};
    EXPECT_EQ(quorvel_growth(P, N, 2, mixed, 2, 2.0), inf_growth);
    // complex [[1, 0], [1+i, 3]]: P = (1, 2), N = (0, 9): norms (1, 11), diagonal (1, -7)
    const double Pc[] = {1, 2}, Nc[] = {0, 9};
    EXPECT_EQ(quorvel_growth(Pc, Nc, 2, mixed, 2, 3.0), 11.0 / 7.0);
    const double huge = 1e200 * 1e200, Ph[] = {4, huge}, Nh[] = {0, huge};
    EXPECT_TRUE(std::isnan(quorvel_growth(Ph, Nh, 2, mixed, 2, 1e200))); // squares overflow
    EXPECT_EQ(quorvel_growth(nullptr, nullptr, 2, plus, 2, 2.0), 1.0);

    const std::uint32_t n = 300;
    const std::vector<double> t = ldlgs::demo_column(static_cast<int>(n));
    const ldlgs::Matrix G = ldlgs::toeplitz_generator(ldlgs::Matrix{int(n), 1, false, t, {}});
    const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator g{n, 1, 1, 0, G.re.data(), n, 1, 0};
    std::vector<double> L(std::size_t{n} * n), d(n);
    double growth = 0.0;
    quorvel_factor_out out{};
    out.L = L.data();
    out.d = d.data();
    out.growth = &growth;
    ASSERT_EQ(quorvel_factor(&F, &g, n, &out, nullptr), QUORVEL_OK);
    std::vector<double> norm(n, 0.0), diag(n, 0.0);
    for (std::uint32_t c = 0; c < n; ++c)
        for (std::uint32_t r = c; r < n; ++r) {
            const double x = L[r + std::size_t{c} * n];
            norm[r] += x * x;
            diag[r] += d[c] * (x * x);
        }
    double most = 0.0;
    for (std::uint32_t r = 0; r < n; ++r) most = std::fmax(most, norm[r] / std::fabs(diag[r]));
    EXPECT_NEAR(growth, most, 1e-12 * growth);
}

// The block Toeplitz generator defines the block Toeplitz matrix: T_0 definite, indefinite,
// complex, K = 1, and the first block column in place of the row.
TEST(BlockToeplitzGenerator, DefinesTheBlockToeplitzMatrix) {
    const cplx i(0, 1);
    const std::vector<std::tuple<int, int, std::vector<cplx>>> cases = {
        {2, 6, {3, 1, 1, 4, 0.5, 0.1, -0.3, 0.2, 0.1, 0, 0.05, -0.1}},
        {2, 6, {1, 2, 2, 1, 0.3, 0.1, -0.2, 0.4, 0.1, 0, 0.05, -0.1}},
        {2, 4, {3, 1.0 - i, 1.0 + i, 4, 0.5 + 0.2 * i, 0.1, -0.3 + 0.1 * i, 0.2 - 0.4 * i}},
        {3, 6, {2, 0, 1, 0, -1, 0.5, 1, 0.5, 0, 0.1, 0.2, 0.3, -0.1, 0, 0.4, 0.2, 0.1, 0}},
        {1, 4, {-2, 0.5, 1, 0.25}},
    };
    for (const auto &[K, NK, t] : cases) {
        ldlgs::Matrix T{K, NK, false, {}, {}};
        for (const cplx &z : t) {
            T.re.push_back(z.real());
            T.im.push_back(z.imag());
            T.complex = T.complex || z.imag() != 0.0;
        }
        if (!T.complex) T.im.clear();
        const ldlgs::BlockToeplitz b = ldlgs::block_toeplitz_generator(T);
        EXPECT_EQ(b.p, K);
        EXPECT_EQ(b.q, K);
        const auto R = reference::displacement_solution(reference::dense(b.F), reference::dense(b.G),
                                                        static_cast<std::size_t>(K));
        const auto want = reference::block_toeplitz(reference::dense(T));
        double err = 0.0, most = 0.0;
        for (std::size_t k = 0; k < R.a.size(); ++k) {
            err = std::fmax(err, std::abs(R.a[k] - want.a[k]));
            most = std::fmax(most, std::abs(want.a[k]));
        }
        EXPECT_LT(err, 64 * std::numeric_limits<double>::epsilon() * most) << "K = " << K << ", N*K = " << NK;
        // the first block column gives the same generator's matrix
        const ldlgs::BlockToeplitz bc =
            ldlgs::block_toeplitz_generator(ldlgs::conjugate_transpose(ldlgs::conjugate_transpose(T)));
        EXPECT_EQ(bc.G.re, b.G.re);
    }
    const ldlgs::Matrix not_hermitian{2, 2, false, {1, 3, 2, 1}, {}};
    EXPECT_THROW(ldlgs::block_toeplitz_generator(not_hermitian), std::invalid_argument);
    const ldlgs::Matrix singular{2, 4, false, {1, 1, 1, 1, 0, 0, 0, 0}, {}};
    EXPECT_THROW(ldlgs::block_toeplitz_generator(singular), std::invalid_argument);
    const ldlgs::Matrix ragged{2, 3, false, {1, 0, 0, 1, 0, 0}, {}};
    EXPECT_THROW(ldlgs::block_toeplitz_generator(ragged), std::invalid_argument);
}

// Numbers: the range problems told apart from text that is no number at all.
TEST(Numbers, RangeProblemsAreNamed) {
    using ldlgs::Number;
    const std::pair<const char *, Number> cases[] = {
        {"2.5", Number::ok},        {"-inf", Number::ok},       {"nan", Number::ok},
        {"+1e308", Number::ok},     {"4.9e-324", Number::ok},   {"1e-310", Number::ok},
        {"0e999999", Number::ok},   {"1e999", Number::too_large}, {"-1e309", Number::too_large},
        {"1e-400", Number::too_small}, {"2x", Number::not_a_number}, {"", Number::not_a_number},
        {"0x10", Number::not_a_number}, {" 1", Number::not_a_number},
    };
    for (const auto &[text, want] : cases) {
        double v = 0.0;
        EXPECT_EQ(ldlgs::parse_number(text, v), want) << text;
    }
}

// The .npy header: magic, version 1.0, a dict NumPy reads, data starting on a 64-byte boundary.
TEST(Npy, HeaderAndDataAsNumpyReadsThem) {
    const ldlgs::Matrix M{2, 3, true, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}};
    char *buf = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buf, &size);
    ASSERT_TRUE(ldlgs::write_npy(out, M));
    std::fclose(out);
    const std::string bytes(buf, size);
    std::free(buf);
    ASSERT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    EXPECT_EQ((10 + header) % 64, 0u);
    EXPECT_EQ(bytes.substr(10, header).rfind("{'descr': '<c16', 'fortran_order': True, 'shape': (2, 3), }", 0), 0u);
    EXPECT_EQ(bytes[10 + header - 1], '\n');
    ASSERT_EQ(size, 10 + header + 6 * 16);
    double z[12];
    std::memcpy(z, bytes.data() + 10 + header, sizeof z);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(z[2 * k], M.re[static_cast<std::size_t>(k)]);
        EXPECT_EQ(z[2 * k + 1], M.im[static_cast<std::size_t>(k)]);
    }
}

// The level-5 MAT-file: the header, one miMATRIX element sized to the byte, the variable's name,
// the real and then the imaginary parts.
TEST(MatFile, ElementsAsOctaveReadsThem) {
    const ldlgs::Matrix M{2, 3, true, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}};
    char *buf = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buf, &size);
    ASSERT_TRUE(ldlgs::write_mat(out, M, "L"));
    std::fclose(out);
    const std::string bytes(buf, size);
    std::free(buf);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    ASSERT_EQ(bytes.rfind("MATLAB 5.0 MAT-file", 0), 0u);
    EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01IM", 4));
    EXPECT_EQ(u32(128), 14u);                         // miMATRIX
    EXPECT_EQ(128 + 8 + u32(132), size);               // sized to the end of the file
    EXPECT_EQ(u32(136), 6u);                          // miUINT32 array flags
    EXPECT_EQ(u32(144), 6u | 0x0800u);                // double, complex
    EXPECT_EQ(u32(152), 5u);                          // miINT32 dimensions
    EXPECT_EQ(u32(160), 2u);
    EXPECT_EQ(u32(164), 3u);
    EXPECT_EQ(u32(168), 1u);                          // miINT8 name of 1 byte, padded to 8
    EXPECT_EQ(u32(172), 1u);
    EXPECT_EQ(bytes[176], 'L');
    EXPECT_EQ(u32(184), 9u);                          // miDOUBLE, 6 real parts
    EXPECT_EQ(u32(188), 48u);
    EXPECT_EQ(u32(192 + 48), 9u);                     // then 6 imaginary parts
    double v[6];
    std::memcpy(v, bytes.data() + 192 + 48 + 8, sizeof v);
    EXPECT_EQ(std::vector<double>(v, v + 6), M.im);
}

class Results : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ldlgs_results_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string text(const std::string &path) const {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    const ldlgs::Matrix L{2, 2, false, {1, 2, 0, 3}, {}}, d{2, 1, false, {1, -1}, {}};
};

TEST_F(Results, AreWrittenWholeAndReplaceWhatWasThere) {
    const std::string Lp = (dir_ / "L.mtx").string(), dp = (dir_ / "d.mtx").string();
    std::ofstream(Lp) << "old";
    const ldlgs::Target tL = ldlgs::plan_target("--L", Lp), td = ldlgs::plan_target("--d", dp);
    EXPECT_EQ(text(Lp), "old"); // planning touches nothing
    ldlgs::write_results({{&tL, L}, {&td, d}});
    EXPECT_EQ(listing(), (std::vector<std::string>{"L.mtx", "d.mtx"}));
    EXPECT_EQ(std::get<ldlgs::Matrix>(ldlgs::mm::read(Lp)).re, L.re);
    EXPECT_EQ(std::get<ldlgs::Matrix>(ldlgs::mm::read(dp)).re, d.re);
}

// The second file cannot be written: the first keeps what it held, and no temporary file stays.
TEST_F(Results, AreAllOrNone) {
    fs::create_directories(dir_ / "sub");
    const std::string Lp = (dir_ / "L.mtx").string(), dp = (dir_ / "sub/d.mtx").string();
    std::ofstream(Lp) << "old";
    const ldlgs::Target tL = ldlgs::plan_target("--L", Lp), td = ldlgs::plan_target("--d", dp);
    fs::remove(dir_ / "sub"); // the place went away after the check
    EXPECT_THROW(ldlgs::write_results({{&tL, L}, {&td, d}}), ldlgs::FileError);
    EXPECT_EQ(listing(), std::vector<std::string>{"L.mtx"});
    EXPECT_EQ(text(Lp), "old");
}

// Planning a target touches nothing and refuses a place no result can go to.
TEST_F(Results, PlannedTargetsAreLeftAsTheyAreAndUnwritablePlacesRefused) {
    const std::string p = (dir_ / "L.mtx").string();
    EXPECT_EQ(ldlgs::plan_target("--L", p).way, ldlgs::Way::replace); // nothing there yet
    std::ofstream(p) << "old";
    EXPECT_EQ(ldlgs::plan_target("--L", p).final_path, p);
    EXPECT_EQ(text(p), "old");
    EXPECT_EQ(ldlgs::plan_target("--L", "/dev/null").way, ldlgs::Way::in_place);
    EXPECT_EQ(ldlgs::plan_target("--L", (dir_ / "L.npy").string()).format, ldlgs::FileFormat::npy);
    EXPECT_THROW(ldlgs::plan_target("--L", dir_.string()), ldlgs::FileError);
    EXPECT_THROW(ldlgs::plan_target("--L", (dir_ / "no/such/dir/L.mtx").string()), ldlgs::FileError);
    fs::create_symlink(dir_, dir_ / "to_dir");
    EXPECT_THROW(ldlgs::plan_target("--L", (dir_ / "to_dir").string()), ldlgs::FileError);
    fs::create_symlink("L.mtx", dir_ / "to_L");
    EXPECT_EQ(ldlgs::plan_target("--L", (dir_ / "to_L").string()).final_path, (dir_ / "L.mtx").string());
}

} // namespace
