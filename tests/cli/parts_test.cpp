// The parts of ldlgs that are not the reader: the Toeplitz generator, the probe estimate of the
// scaled residual against the exact one, and result files written all or none.
#include "dense_reference.hpp"
#include "file_error.hpp"
#include "matrix_market.hpp"
#include "output_files.hpp"
#include "residual.hpp"
#include "structure.hpp"

#include <quorvel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reference::cplx;

standin::Matrix column(const std::vector<cplx> &c, bool complex) {
    standin::Matrix M;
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
// either sign and for c0 = 0 (dyadic data: every operation is exact).
TEST(ToeplitzGenerator, DefinesTheToeplitzMatrixForEveryRealC0) {
    const cplx i(0, 1);
    const std::vector<std::pair<std::vector<cplx>, bool>> cases = {
        {{3, 1, -0.5, 2, 0.25}, false},
        {{0, 1, 0.5}, false},
        {{-2, 0.5, 1}, false},
        {{1}, false},
        {{2, 1.0 + 1.0 * i, -1.5 * i, 0.5}, true},
        {{-0.5, 0.25 * i, 1.0 - 0.5 * i}, true},
    };
    for (const auto &[c, complex] : cases) {
        const standin::Matrix C = column(c, complex);
        const standin::Matrix G = ldlgs::toeplitz_generator(C);
        ASSERT_EQ(G.cols, 2);
        ASSERT_EQ(G.complex, complex);
        const auto R = reference::displacement_solution(
            reference::dense(ldlgs::down_shift(C.rows)), reference::dense(G), 1);
        EXPECT_EQ(R.a, reference::toeplitz(reference::dense(C)).a) << "c0 = " << c[0];
    }
}

struct Factor {
    standin::Matrix L, d;
};

// L and d straight from the engine.
Factor engine(const standin::Sparse &F, const standin::Matrix &G, int p, int q, int m) {
    const uint32_t n = static_cast<uint32_t>(F.rows);
    Factor f;
    f.L = standin::Matrix{F.rows, m, G.complex || F.complex, {}, {}};
    f.L.re.assign(std::size_t(n) * m, 0.0);
    f.d = standin::Matrix{m, 1, false, std::vector<double>(std::size_t(m)), {}};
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

double exact(const standin::Sparse &F, const standin::Matrix &G, int p, const Factor &f) {
    const auto R = reference::displacement_solution(reference::dense(F), reference::dense(G),
                                                    static_cast<std::size_t>(p));
    return reference::scaled_residual(R, reference::dense(f.L), f.d.re);
}

struct ResidualCase {
    const char *name;
    standin::Sparse F;
    standin::Matrix G;
    int p, q, m;
};

std::vector<ResidualCase> residual_cases() {
    const int n = 24;
    const standin::Sparse Z = ldlgs::down_shift(n);
    const std::vector<double> t = ldlgs::demo_column(n);
    const standin::Matrix demo = ldlgs::toeplitz_generator(standin::Matrix{n, 1, false, t, {}});
    // p = 2, q = 1 and F = Z^2 (a block shift), integer data
    standin::Matrix G3{n, 3, false, std::vector<double>(3 * n), {}};
    for (int k = 0; k < 3 * n; ++k) G3.re[static_cast<std::size_t>(k)] = (k * 7 % 11) - 4.0 + (k % n == 0 ? 20.0 : 0.0);
    standin::Sparse Z2 = Z;
    Z2.counts[1] = 0;
    Z2.columns.erase(Z2.columns.begin());
    Z2.re.erase(Z2.re.begin());
    for (int &c : Z2.columns) --c; // row j holds column j-1 (1-based): Z2(j, j-2) = 1
    // complex: F = w Z with |w| = 1 gives the same R as Z (F^k (F^H)^k scales by |w|^2k = 1), and
    // c(k) = t(k) e^(ik) is the demo matrix under a diagonal unitary similarity: same minors
    standin::Sparse Zw = Z;
    Zw.complex = true;
    for (double &v : Zw.re) v = 0.6;
    Zw.im.assign(Zw.re.size(), 0.8);
    std::vector<cplx> c;
    for (int k = 0; k < n; ++k) c.push_back(t[static_cast<std::size_t>(k)] * std::polar(1.0, double(k)));
    const standin::Matrix Gc = ldlgs::toeplitz_generator(column(c, true));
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
    standin::Sparse F = ldlgs::down_shift(4);
    F.counts[2] = 2; // F(2, 2) = 0.5 besides F(2, 1) = 1
    F.columns.insert(F.columns.begin() + 2, 3);
    F.re.insert(F.re.begin() + 2, 0.5);
    const standin::Matrix G{4, 2, false, {1, 0, 0, 0, 0, 0, 0, 0}, {}};
    const standin::Matrix L{4, 4, false, std::vector<double>(16), {}}, d{4, 1, false, {1, 1, 1, 1}, {}};
    EXPECT_FALSE(ldlgs::scaled_residual(F, G, 1, 1, L, d));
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
    fs::path dir_;
    const standin::Matrix L{2, 2, false, {1, 2, 0, 3}, {}}, d{2, 1, false, {1, -1}, {}};
};

TEST_F(Results, AreWrittenWholeAndReplaceWhatWasThere) {
    const std::string Lp = (dir_ / "L.mtx").string(), dp = (dir_ / "d.mtx").string();
    std::ofstream(Lp) << "old";
    ldlgs::write_results({{Lp, &L}, {dp, &d}});
    EXPECT_EQ(listing(), (std::vector<std::string>{"L.mtx", "d.mtx"}));
    EXPECT_EQ(std::get<standin::Matrix>(ldlgs::mm::read(Lp)).re, L.re);
    EXPECT_EQ(std::get<standin::Matrix>(ldlgs::mm::read(dp)).re, d.re);
}

// The second file cannot be written: the first, already in place, goes too, and no temporary
// file stays.
TEST_F(Results, AreAllOrNone) {
    const std::string Lp = (dir_ / "L.mtx").string(), dp = (dir_ / "no/such/dir/d.mtx").string();
    EXPECT_THROW(ldlgs::write_results({{Lp, &L}, {dp, &d}}), ldlgs::FileError);
    EXPECT_TRUE(listing().empty());
}

// Before any work: an earlier result goes, and a place no result can go to is refused.
TEST_F(Results, ClaimedTargetsAreEmptiedAndUnwritablePlacesRefused) {
    const std::string p = (dir_ / "L.mtx").string();
    ldlgs::claim_target(p); // nothing there: nothing to do
    std::ofstream(p) << "old";
    ldlgs::claim_target(p);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_THROW(ldlgs::claim_target(dir_.string()), ldlgs::FileError);
    EXPECT_THROW(ldlgs::claim_target((dir_ / "no/such/dir/L.mtx").string()), ldlgs::FileError);
}

} // namespace
