// The one-pass forward substitution: bit for bit the explicit loop y_j = b_j / L(j,j),
// b_r = b_r - L(r,j) y_j run on the L that the drivers return, G and d as the drivers leave them,
// the same bits from the reference transcription and for every thread count, and the stated
// return codes and untouched arrays.
#include "forward.hpp" // the reference transcription
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

namespace {

using qt::vec;

// F of each product form the engine distinguishes: a short shift (fused into the pass), a long
// shift, a random strictly lower triangular F, and one with entries on and above the diagonal
// (the general product through the scratch vector; R is then no factorization, the steps run).
enum class op { shift1, shift3, shift130, lower, general, spd_toeplitz, band3 };

qt::sparse make_F(op form, std::uint32_t n, qt::source &src, bool complex_values) {
    const auto shift = [&](std::uint32_t delta) {
        qt::sparse F;
        F.n = n;
        F.counts.assign(n, 0);
        for (std::uint32_t j = delta; j < n; ++j)
            F.add(j, static_cast<std::int32_t>(j - delta + 1), 0.5 + 0.25 * src.value(),
                  complex_values ? 0.25 * src.value() : 0.0);
        return F;
    };
    switch (form) {
    case op::shift1: return shift(1);
    case op::spd_toeplitz: return qt::down_shift(n);
    case op::shift3: return shift(3);
    case op::shift130: return shift(130);
    case op::lower: return qt::random_lower(n, src, complex_values);
    case op::band3: { // strictly lower within three diagonals: a shift by one row and two small ones
        qt::sparse F;
        F.n = n;
        F.counts.assign(n, 0);
        for (std::uint32_t j = 1; j < n; ++j)
            for (std::uint32_t b = std::min<std::uint32_t>(j, 3); b >= 1; --b)
                F.add(j, static_cast<std::int32_t>(j - b + 1), (b == 1 ? 0.5 : 0.05) * (1.0 + 0.25 * src.value()),
                      complex_values ? 0.05 * src.value() : 0.0);
        return F;
    }
    case op::general: {
        qt::sparse F = qt::random_lower(n, src, complex_values);
        qt::sparse G;
        G.n = n;
        G.counts.assign(n, 0);
        std::size_t k = 0;
        for (std::uint32_t j = 0; j < n; ++j) { // each row also gets its diagonal and a later column
            for (std::int32_t e = 0; e < F.counts[j]; ++e, ++k)
                G.add(j, F.cols[k], 0.3 * F.re[k], complex_values ? 0.3 * F.im[k] : 0.0);
            G.add(j, static_cast<std::int32_t>(j + 1), 0.1 * src.value());
            G.add(j, static_cast<std::int32_t>((j + 5) % n + 1), 0.1 * src.value());
        }
        return G;
    }
    }
    return {};
}

struct problem {
    std::string name;
    op form;
    std::uint32_t n, p, q;
};

// sizes around the row block of 128, a shift beyond the fused product, wide generators (one pass
// per part beyond 256 columns)
const std::vector<problem> kProblems = {
    {"n=1", op::shift1, 1, 1, 1},         {"n=2 p=1 q=0", op::shift1, 2, 1, 0},
    {"n=3 p=0 q=1", op::shift1, 3, 0, 1}, {"n=17", op::shift1, 17, 1, 1},
    {"n=127", op::shift1, 127, 1, 1},     {"n=128", op::shift1, 128, 1, 1},
    {"n=129", op::shift1, 129, 2, 1},     {"n=300", op::shift1, 300, 1, 1},
    {"block shift", op::shift3, 131, 3, 3}, {"long shift", op::shift130, 200, 90, 50},
    {"sparse lower", op::lower, 70, 2, 2},  {"general F", op::general, 40, 2, 1},
    {"wide", op::shift1, 40, 17, 15},       {"wider than fused", op::shift1, 30, 150, 130},
    // large enough for the drivers to run their phases on a team of threads; the Toeplitz matrix
    // 1/(k+1), as random data would meet a vanishing minor somewhere in 2100 steps
    {"threaded driver", op::spd_toeplitz, 2100, 1, 1},
    // a shift by 3 rows: phases of 21 steps, runs of rows that do not fall on 32-row blocks
    {"threaded block shift", op::shift3, 2100, 3, 3},
    // F banded in three diagonals: the same phases, each row's product summed from the rows above
    {"threaded banded F", op::band3, 2100, 2, 2},
};

// L^-1 B by the explicit loop on L (n x m), B n x k with leading dimension ldb
void real_loop(const vec &L, std::uint32_t n, std::uint32_t m, vec &B, std::uint32_t k,
               std::uint32_t ldb) {
    for (std::uint32_t c = 0; c < k; ++c) {
        double *b = B.data() + std::size_t{c} * ldb;
        for (std::uint32_t j = 0; j < m; ++j) {
            const double *l = L.data() + std::size_t{j} * n;
            const double y = b[j] / l[j];
            b[j] = y;
            for (std::uint32_t r = j + 1; r < n; ++r) b[r] = b[r] - l[r] * y;
        }
    }
}

// the same over the complex L of the driver (two arrays) and an interleaved B, by the stated
// division and product
void complex_loop(const vec &Lre, const vec &Lim, std::uint32_t n, std::uint32_t m, vec &B,
                  std::uint32_t k, std::uint32_t ldb) {
    for (std::uint32_t c = 0; c < k; ++c) {
        double *b = B.data() + 2 * std::size_t{c} * ldb;
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::size_t o = std::size_t{j} * n;
            const double lr = Lre[o + j], li = Lim[o + j], s = lr * lr + li * li;
            const double yr = (b[2 * j] * lr + b[2 * j + 1] * li) / s;
            const double yi = (b[2 * j + 1] * lr - b[2 * j] * li) / s;
            b[2 * j] = yr;
            b[2 * j + 1] = yi;
            for (std::uint32_t r = j + 1; r < n; ++r) {
                const double cr = Lre[o + r], ci = Lim[o + r];
                b[2 * r] = b[2 * r] - (cr * yr - ci * yi);
                b[2 * r + 1] = b[2 * r + 1] - (cr * yi + ci * yr);
            }
        }
    }
}

struct forward_run {
    std::int32_t code = -1;
    vec G, B, diag, d;
};

using engine_fn = std::function<std::int32_t(const qt::sparse &, double *, std::uint32_t,
                                             std::uint32_t, std::uint32_t, double *, std::uint32_t,
                                             std::uint32_t, double *, double *)>;

// the exported forward (threads as given) or the reference transcription, on copies; diag and d
// sized `room` and pre-filled with the sentinel
forward_run run(const engine_fn &fn, const qt::sparse &F, const vec &G, std::uint32_t p,
                std::uint32_t q, std::uint32_t m, const vec &B, std::uint32_t k, std::uint32_t ldb,
                bool complex_kind, std::uint32_t room) {
    forward_run r;
    r.G = G;
    r.B = B;
    r.diag.assign((complex_kind ? 2 : 1) * std::size_t{room}, qt::kSentinel);
    r.d.assign(room, qt::kSentinel);
    r.code = fn(F, r.G.data(), p, q, m, r.B.empty() ? nullptr : r.B.data(), k, ldb, r.diag.data(),
                r.d.data());
    return r;
}

engine_fn exported(bool complex_kind, std::uint32_t threads) {
    if (complex_kind)
        return [threads](const qt::sparse &F, double *G, std::uint32_t p, std::uint32_t q,
                         std::uint32_t m, double *B, std::uint32_t k, std::uint32_t ldb,
                         double *diag, double *d) {
            return quorvel_complex_forward(F.counts.data(), F.cols.data(), F.re.data(), F.im.data(),
                                           G, p, q, F.n, m, B, k, ldb, diag, d, threads);
        };
    return [threads](const qt::sparse &F, double *G, std::uint32_t p, std::uint32_t q,
                     std::uint32_t m, double *B, std::uint32_t k, std::uint32_t ldb, double *diag,
                     double *d) {
        return quorvel_real_forward(F.counts.data(), F.cols.data(), F.re.data(), G, p, q, F.n, m, B,
                                    k, ldb, diag, d, threads);
    };
}

engine_fn reference(bool complex_kind) {
    if (complex_kind)
        return [](const qt::sparse &F, double *G, std::uint32_t p, std::uint32_t q, std::uint32_t m,
                  double *B, std::uint32_t k, std::uint32_t ldb, double *diag, double *d) {
            return quorvel::reference::complex_forward(F.counts.data(), F.cols.data(), F.re.data(),
                                                       F.im.data(), G, p, q, F.n, m, B, k, ldb,
                                                       diag, d);
        };
    return [](const qt::sparse &F, double *G, std::uint32_t p, std::uint32_t q, std::uint32_t m,
              double *B, std::uint32_t k, std::uint32_t ldb, double *diag, double *d) {
        return quorvel::reference::real_forward(F.counts.data(), F.cols.data(), F.re.data(), G, p, q,
                                                F.n, m, B, k, ldb, diag, d);
    };
}

// diag(L) of the first m columns, as the forward writes it (complex interleaved)
vec diagonal(const qt::factor_run &f, std::uint32_t n, std::uint32_t m, bool complex_kind,
             std::uint32_t room) {
    vec diag((complex_kind ? 2 : 1) * std::size_t{room}, qt::kSentinel);
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::size_t at = i + std::size_t{i} * n;
        if (complex_kind) {
            diag[2 * i] = f.L_re[at];
            diag[2 * i + 1] = f.L_im[at];
        } else {
            diag[i] = f.L_re[at];
        }
    }
    return diag;
}

struct forward_case {
    problem P;
    bool complex_kind;
};

// named, so that GoogleTest prints the case rather than its bytes (padding included)
void PrintTo(const forward_case &c, std::ostream *os) {
    *os << (c.complex_kind ? "complex, " : "real, ") << c.P.name;
}

class Forward : public ::testing::TestWithParam<forward_case> {};

// Every m in {n, about n/2}, k in {0, 1, 3} and ldb in {n, n + 3} (the large cases: m = n and
// m = 1201, which ends 17 steps into a phase of 32):
// the forward has the bits of the explicit loop on the driver's L, G and d those of the driver,
// the rows beyond n of each column of B untouched; the reference transcription and every thread
// count give the same bits.
TEST_P(Forward, BitsOfTheExplicitLoopOnTheDriversFactor) {
    const forward_case &c = GetParam();
    const problem &P = c.P;
    const bool cx = c.complex_kind;
    const unsigned width = cx ? 2 : 1;
    qt::source src(0x5eed0000u + P.n * 31 + P.p * 7 + P.q + (cx ? 1000 : 0));
    const qt::sparse F = make_F(P.form, P.n, src, cx);
    const vec G = P.form == op::spd_toeplitz ? qt::spd_toeplitz_generator(P.n, cx)
                                             : src.values(width * std::size_t{P.n} * (P.p + P.q));
    // the large cases are there for the threads
    const bool large = P.n > 1000;
    const std::vector<std::uint32_t> ms = large ? std::vector<std::uint32_t>{P.n, 1201}
                                                : std::vector<std::uint32_t>{P.n, (P.n + 1) / 2};
    for (const std::uint32_t m : ms) {
        const qt::factor_run f = qt::run_driver(F, G, P.p, P.q, m, cx, m);
        ASSERT_EQ(f.code, 0) << P.name;
        for (const std::uint32_t k : {0u, 1u, 3u}) {
            for (const std::uint32_t ldb : {P.n, P.n + 3}) {
                const vec B = src.values(width * std::size_t{ldb} * k);
                vec want = B;
                if (cx)
                    complex_loop(f.L_re, f.L_im, P.n, m, want, k, ldb);
                else
                    real_loop(f.L_re, P.n, m, want, k, ldb);
                const std::string where = P.name + ", m=" + std::to_string(m) + ", k=" +
                                          std::to_string(k) + ", ldb=" + std::to_string(ldb);
                const forward_run ref = run(reference(cx), F, G, P.p, P.q, m, B, k, ldb, cx, m);
                EXPECT_EQ(ref.code, 0) << where;
                EXPECT_TRUE(qt::same_bits(want, ref.B)) << "reference, " << where;
                EXPECT_TRUE(qt::same_bits(diagonal(f, P.n, m, cx, m), ref.diag)) << where;
                EXPECT_TRUE(qt::same_bits(f.G, ref.G)) << where;
                EXPECT_TRUE(qt::same_bits(f.d, ref.d)) << where;
                for (const std::uint32_t threads : {0u, 1u, 2u, 7u}) {
                    const forward_run got = run(exported(cx, threads), F, G, P.p, P.q, m, B, k, ldb,
                                                cx, m);
                    EXPECT_EQ(got.code, 0) << where;
                    EXPECT_TRUE(qt::same_bits(ref.B, got.B)) << where << ", threads " << threads;
                    EXPECT_TRUE(qt::same_bits(ref.diag, got.diag)) << where << ", threads " << threads;
                    EXPECT_TRUE(qt::same_bits(ref.G, got.G)) << where << ", threads " << threads;
                    EXPECT_TRUE(qt::same_bits(ref.d, got.d)) << where << ", threads " << threads;
                }
            }
        }
    }
}

std::vector<forward_case> all_cases() {
    std::vector<forward_case> cases;
    for (const bool cx : {false, true})
        for (const problem &P : kProblems) cases.push_back({P, cx});
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<forward_case> &info) {
    std::string s = (info.param.complex_kind ? "complex_" : "real_") + info.param.P.name;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Table, Forward, ::testing::ValuesIn(all_cases()), case_name);

// The generator of the Hermitian Toeplitz matrix with first column c (p = q = 1, F = down-shift)
vec toeplitz_generator(const vec &c) {
    const std::size_t n = c.size();
    vec G(2 * n);
    for (std::size_t r = 0; r < n; ++r) G[r] = G[n + r] = c[r];
    G[0] = (c[0] + 1.0) / 2.0;
    G[n] = (c[0] - 1.0) / 2.0;
    return G;
}

// A zero leading minor at step 1 (c = (1, 1, 0.5, 0.25): the leading 2 x 2 block is singular):
// code 2; step 0 stands complete in diag, d, G and B, and nothing of step 1 is done.
TEST(ForwardReturnCodes, ZeroMinorLeavesTheCompletedStepsAndNothingMore) {
    const vec c = {1.0, 1.0, 0.5, 0.25};
    const qt::sparse F = qt::down_shift(4);
    const vec G = toeplitz_generator(c);
    const qt::factor_run f = qt::run_driver(F, G, 1, 1, 4, false, 4);
    ASSERT_EQ(f.code, 2);
    const vec B = {1.0, 2.0, 3.0, 4.0};
    vec want = B;
    real_loop(f.L_re, 4, 1, want, 1, 4); // step 0 only
    for (const engine_fn &fn : {exported(false, 0), reference(false)}) {
        const forward_run got = run(fn, F, G, 1, 1, 4, B, 1, 4, false, 4);
        EXPECT_EQ(got.code, 2);
        EXPECT_TRUE(qt::same_bits(want, got.B));
        EXPECT_TRUE(qt::same_bits(f.G, got.G));
        EXPECT_TRUE(qt::same_bits(f.d, got.d)); // d(0) = 1, the rest the sentinel
        EXPECT_TRUE(qt::same_bits(diagonal(f, 4, 1, false, 4), got.diag));
    }
}

// A NaN in row 1500 of a call large enough for the team stops the steps there, 28 steps into a
// phase of 32: code 2 for every thread count, and B, diag, G and d those of the steps before it.
TEST(ForwardReturnCodes, BreakdownInsideAThreadedPhaseKeepsTheStepsBefore) {
    const std::uint32_t n = 2100, stop = 1500;
    for (const bool cx : {false, true}) {
        const unsigned width = cx ? 2 : 1;
        const qt::sparse F = qt::down_shift(n);
        vec G = qt::spd_toeplitz_generator(n, cx);
        G[width * (std::size_t{stop} + n)] = std::nan("");
        const qt::factor_run f = qt::run_driver(F, G, 1, 1, n, cx, n);
        ASSERT_EQ(f.code, 2);
        qt::source src(0xb4eau + width);
        const vec B = src.values(width * std::size_t{n} * 3);
        vec want = B;
        if (cx)
            complex_loop(f.L_re, f.L_im, n, stop, want, 3, n);
        else
            real_loop(f.L_re, n, stop, want, 3, n);
        for (const std::uint32_t threads : {0u, 2u, 7u}) {
            const forward_run got = run(exported(cx, threads), F, G, 1, 1, n, B, 3, n, cx, n);
            const std::string where =
                (cx ? "complex, threads " : "real, threads ") + std::to_string(threads);
            EXPECT_EQ(got.code, 2) << where;
            EXPECT_TRUE(qt::same_bits(want, got.B)) << where;
            EXPECT_TRUE(qt::same_bits(f.G, got.G)) << where;
            EXPECT_TRUE(qt::same_bits(f.d, got.d)) << where;
            EXPECT_TRUE(qt::same_bits(diagonal(f, n, stop, cx, n), got.diag)) << where;
        }
    }
}

// m = 0: code 0 and nothing touched; p = q = 0 with m >= 1: code 2 at step 0, nothing touched
TEST(ForwardReturnCodes, NoStepsTouchNothing) {
    const qt::sparse F = qt::down_shift(3);
    const vec G = {1.0, 2.0, 3.0, 0.5, 0.5, 0.5}, B = {1.0, 1.0, 1.0};
    for (const bool cx : {false, true}) {
        const vec Gc = cx ? vec(12, 0.5) : G, Bc = cx ? vec(6, 1.0) : B;
        const unsigned width = cx ? 2 : 1;
        for (const auto &[p, q, m, code] : {std::tuple{1u, 1u, 0u, 0}, std::tuple{0u, 0u, 2u, 2}}) {
            const vec Gw = p + q ? Gc : vec();
            const forward_run got = run(exported(cx, 0), F, Gw, p, q, m, Bc, 1, 3, cx, 3);
            EXPECT_EQ(got.code, code);
            EXPECT_TRUE(qt::same_bits(Gw, got.G));
            EXPECT_TRUE(qt::same_bits(Bc, got.B));
            EXPECT_TRUE(qt::same_bits(vec(width * 3, qt::kSentinel), got.diag));
            EXPECT_TRUE(qt::same_bits(vec(3, qt::kSentinel), got.d));
        }
    }
}

} // namespace
