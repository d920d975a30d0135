// Return code 2 (a zero or NaN J-norm at step k) and m = 0, both drivers.  Code 2 at step k must
// leave steps 0..k-1 exactly as a run of k steps leaves them (L, d and G, bit for bit) and write
// nothing of step k or later.  Code 1 has an executable of its own (alloc_failure_test.cpp).
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qt::vec;
constexpr double inf = std::numeric_limits<double>::infinity();

struct breakdown {
    std::string name;
    bool cx;
    std::uint32_t p, q;
    qt::sparse F;
    vec G;
    std::uint32_t k; // the step that finds the zero or NaN J-norm
};

// Row k of G is set to `fill` (both parts) and row k of F emptied: every earlier reduction maps a
// zero row to a zero row and a NaN row to a NaN row, and the product puts 0 into the pivot column,
// so step k finds a J-norm of 0 or NaN whatever the other rows hold.
breakdown planted(const std::string &name, bool cx, std::uint32_t p, std::uint32_t q,
                  std::uint32_t n, std::uint32_t k, double fill, std::int32_t empty_count,
                  qt::source &src) {
    qt::sparse F = qt::random_lower(n, src, cx);
    // drop row k's entries, keeping the others in place
    std::size_t start = 0;
    for (std::uint32_t j = 0; j < k; ++j) start += std::max(F.counts[j], 0);
    const std::size_t len = std::max(F.counts[k], 0);
    F.cols.erase(F.cols.begin() + start, F.cols.begin() + start + len);
    F.re.erase(F.re.begin() + start, F.re.begin() + start + len);
    F.im.erase(F.im.begin() + start, F.im.begin() + start + len);
    F.counts[k] = empty_count;
    const std::size_t width = cx ? 2 : 1;
    vec G = src.values(width * n * (p + q));
    for (std::uint32_t c = 0; c < p + q; ++c)
        for (std::size_t e = 0; e < width; ++e) G[width * (k + std::size_t{c} * n) + e] = fill;
    return {name, cx, p, q, F, G, k};
}

std::vector<breakdown> cases() {
    qt::source src(41);
    std::vector<breakdown> t;
    for (bool cx : {false, true}) {
        const std::string kind = cx ? "complex " : "real ";
        t.push_back(planted(kind + "zero row at step 4", cx, 2, 1, 10, 4, 0.0, 0, src));
        t.push_back(planted(kind + "zero row at step 7, count -1", cx, 2, 3, 10, 7, 0.0, -1, src));
        t.push_back(planted(kind + "NaN row at step 3", cx, 3, 2, 10, 3, std::nan(""), 0, src));
        t.push_back(planted(kind + "zero row at step 0", cx, 1, 1, 5, 0, 0.0, 0, src));
        t.push_back({kind + "p = q = 0", cx, 0, 0, qt::down_shift(3), {}, 0});
        // J-norm 1 - 1 at step 0
        t.push_back({kind + "cancels at step 0", cx, 1, 1, qt::down_shift(2),
                     cx ? vec{1, 0, 2, 0, 0, 1, 1, 0} : vec{1, 2, 1, 1}, 0});
        // rows (5, 3), (7, 1): step 0 is exact (d = 2) and leaves row 1 as (-4, 4), J-norm 0
        t.push_back({kind + "cancels at step 1", cx, 1, 1, qt::down_shift(2),
                     cx ? vec{5, 0, 7, 0, 3, 0, 1, 0} : vec{5, 7, 3, 1}, 1});
        // +inf - inf is NaN
        t.push_back({kind + "inf - inf at step 0", cx, 1, 1, qt::down_shift(2),
                     cx ? vec{inf, 0, 1, 0, 0, inf, 1, 0} : vec{inf, 1, inf, 1}, 0});
    }
    // a NaN in the imaginary part alone
    breakdown b = planted("complex NaN imaginary part at step 2", true, 1, 2, 6, 2, 0.5, 0, src);
    b.G[2 * (2 + std::size_t{1} * 6) + 1] = std::nan("");
    t.push_back(b);
    return t;
}

TEST(ReturnCode2, EarlierStepsStandAndNothingLaterIsWritten) {
    for (const breakdown &c : cases()) {
        const std::uint32_t n = c.F.n;
        const qt::factor_run stopped = qt::run_driver(c.F, c.G, c.p, c.q, n, c.cx, n);
        const qt::factor_run done = qt::run_driver(c.F, c.G, c.p, c.q, c.k, c.cx, n);
        ASSERT_EQ(stopped.code, 2) << c.name;
        ASSERT_EQ(done.code, 0) << c.name;
        // the k completed steps, bit for bit, and nothing beyond them (the k-step run wrote only
        // columns 0..k-1 into its sentinel-filled room of n columns)
        EXPECT_TRUE(qt::same_bits(done.L_re, stopped.L_re)) << c.name;
        EXPECT_TRUE(qt::same_bits(done.L_im, stopped.L_im)) << c.name;
        EXPECT_TRUE(qt::same_bits(done.d, stopped.d)) << c.name;
        EXPECT_TRUE(qt::same_bits(done.G, stopped.G)) << c.name << ": G beyond step k-1";
        for (std::size_t e = std::size_t{n} * c.k; e < stopped.L_re.size(); ++e)
            ASSERT_EQ(stopped.L_re[e], qt::kSentinel) << c.name;
        for (std::uint32_t i = c.k; i < n; ++i) ASSERT_EQ(stopped.d[i], qt::kSentinel) << c.name;
    }
}

// The J-norm is one running sum in column order, each squared modulus formed first.  The rows
// hold 2^-53, whose square 2^-106 survives only where the stated order keeps it apart from 1.
TEST(JNorm, IsOneRunningSumOfSquaredModuli) {
    const double tiny = std::ldexp(1.0, -53);
    const struct {
        const char *name;
        bool cx;
        std::uint32_t p, q;
        vec G;
        std::int32_t code; // 0: a negative step
    } cases[] = {
        // (1 - 1) - 2^-106 < 0; two partial sums 1 - (1 + 2^-106) would give 0
        {"real (1 | 1, 2^-53)", false, 1, 2, {1, 1, tiny}, 0},
        {"complex (1 | 1, 2^-53)", true, 1, 2, {1, 0, 1, 0, tiny, 0}, 0},
        // 1 - (1 + 2^-106) = 0; subtracting re^2 and im^2 one by one would give -2^-106
        {"complex (1 | 1 + 2^-53 i)", true, 1, 1, {1, 0, 1, tiny}, 2},
    };
    for (const auto &c : cases) {
        const qt::factor_run run = qt::run_driver(qt::down_shift(1), c.G, c.p, c.q, 1, c.cx, 1);
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_EQ(run.d[0], c.code == 0 ? -1.0 : qt::kSentinel) << c.name;
    }
}

// m = 0: code 0 and nothing touched, including the case where all of p, q and n are 0 (a request
// for zero scratch elements is not a failure).
TEST(ReturnCode0, NoStepsTouchNothing) {
    qt::source src(42);
    const struct { std::uint32_t p, q, n; } shapes[] = {{0, 0, 0}, {2, 1, 0}, {2, 1, 5}, {0, 0, 4}};
    for (bool cx : {false, true})
        for (auto s : shapes) {
            const qt::sparse F = qt::random_lower(s.n, src, cx);
            const vec G = src.values((cx ? 2 : 1) * std::size_t{s.n} * (s.p + s.q), 5);
            const qt::factor_run run = qt::run_driver(F, G, s.p, s.q, 0, cx, 1);
            EXPECT_EQ(run.code, 0);
            EXPECT_TRUE(qt::same_bits(G, run.G));
            EXPECT_EQ(run.L_re, vec(s.n, qt::kSentinel));
            EXPECT_EQ(run.d, vec(1, qt::kSentinel));
        }
}

} // namespace
