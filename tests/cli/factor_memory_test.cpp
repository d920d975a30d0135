// The tool's factor memory is not cleared before the engine runs: this holds only because the
// threaded driver writes every entry of L, the +0 above the diagonal included, for every thread
// count, both kinds, m = n and m < n, on the caller's thread and in the phases (n >= 2048).
#include "factor_memory.hpp"

#include <quorvel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Case {
    std::uint32_t n, m, threads;
    bool complex;
};

// the SPD Toeplitz matrix t_k = 1/(k+1) through the down-shift: G = [t, (0, t_1, ...)]
void run(const Case &c, ldlgs::FactorMemory &L, std::vector<double> &d) {
    std::vector<std::int32_t> counts(c.n, 1), cols;
    counts[0] = 0;
    for (std::uint32_t j = 1; j < c.n; ++j) cols.push_back(static_cast<std::int32_t>(j));
    const std::vector<double> ones(c.n, 1.0), zeros(c.n, 0.0);
    const std::size_t per = c.complex ? 2 : 1;
    std::vector<double> G(per * 2 * c.n, 0.0);
    for (std::uint32_t k = 0; k < c.n; ++k) {
        G[per * k] = 1.0 / (k + 1);
        if (k > 0) G[per * (c.n + k)] = 1.0 / (k + 1);
    }
    const std::int32_t code =
        c.complex ? quorvel_complex_ldl_gs_threads(counts.data(), cols.data(), ones.data(), zeros.data(),
                                                   G.data(), 1, 1, c.n, c.m, L.re(), L.im(), d.data(), c.threads)
                  : quorvel_real_ldl_gs_threads(counts.data(), cols.data(), ones.data(), G.data(), 1, 1,
                                                c.n, c.m, L.re(), d.data(), c.threads);
    ASSERT_EQ(code, 0);
}

TEST(FactorMemory, TheThreadedDriverWritesEveryEntryOfStaleMemory) {
    const Case cases[] = {{300, 300, 4, false}, {2100, 2100, 1, false}, {2100, 2100, 4, false},
                          {2100, 2100, 12, false}, {2100, 1000, 12, false}, {2100, 2100, 4, true},
                          {2100, 700, 12, true}};
    const double stale = std::numeric_limits<double>::quiet_NaN();
    for (const Case &c : cases) {
        const std::string where = "n = " + std::to_string(c.n) + ", m = " + std::to_string(c.m) +
                                  ", threads " + std::to_string(c.threads) + (c.complex ? ", complex" : "");
        ldlgs::FactorMemory L(static_cast<int>(c.n), static_cast<int>(c.m), c.complex);
        const std::size_t count = std::size_t{c.n} * c.m;
        for (double *part : {L.re(), L.im()})
            if (part != nullptr) std::fill(part, part + count, stale); // what a reused page may hold
        std::vector<double> d(c.m, stale);
        run(c, L, d);
        for (double *part : {L.re(), L.im()}) {
            if (part == nullptr) continue;
            for (std::uint32_t j = 0; j < c.m; ++j)
                for (std::uint32_t r = 0; r < c.n; ++r) {
                    const double x = part[r + std::size_t{j} * c.n];
                    ASSERT_FALSE(std::isnan(x)) << where << ": L(" << r << ", " << j << ") not written";
                    if (r < j) {
                        ASSERT_TRUE(x == 0.0 && !std::signbit(x)) << where << ": above the diagonal";
                    }
                }
        }
        for (double s : d) ASSERT_EQ(s, 1.0) << where;
    }
}

TEST(FactorMemory, AFactorOwnsItsMemoryAndViewsIt) {
    ldlgs::FactorMemory memory(3000, 2000, true); // parts of 46 MiB: on huge pages
    double *re = memory.re(), *im = memory.im();
    re[0] = 1.0;
    im[5999999] = 2.0;
    const ldlgs::Factor f = std::move(memory).factor();
    EXPECT_EQ(f.rows, 3000);
    EXPECT_EQ(f.cols, 2000);
    EXPECT_TRUE(f.complex);
    EXPECT_EQ(f.re, re);
    EXPECT_EQ(f.im, im);
    EXPECT_EQ(f.size(), 6000000u);
    EXPECT_EQ(f.re[0], 1.0);
    EXPECT_EQ(f.im[5999999], 2.0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(re) % (std::uintptr_t{2} << 20), 0u);
    ldlgs::FactorMemory small(10, 1, false);
    EXPECT_EQ(small.im(), nullptr);
}

} // namespace
