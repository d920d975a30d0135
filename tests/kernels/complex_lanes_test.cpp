// The complex p = q = 1 sweep in the compiler's generic vectors (the portable processor's) against
// the complex kind's plain sweep of the same rows: the bits of every row of both columns, of the
// pivot left for the product or in G, of L and of the zeros, on every processor.
#include "complex_kind.hpp"
#include "portable/complex_pair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using quorvel::cplx;
using quorvel::complex_kind;

// Inputs of one sweep, passed as const so that both sweeps start from the same rows. X and Y must
// have equal length, since the row count is taken from X alone; nz counts zeros in groups of four.
struct sweep_case {
    std::vector<cplx> X, Y;
    complex_kind::rotation R;
    cplx vx, vy;
    double qx, qy;
    std::uint32_t nz;
};

// what a sweep leaves: both columns, the pivot's planes, L and the zeros' planes
struct swept {
    std::vector<cplx> X, Y;
    // Both sweeps fill this struct by position, and these six vectors share one type, so a change
    // of order here would still compile.
    std::vector<double> xr, xi, Lr, Li, zr, zi;
};

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 8) == 0; }

constexpr double unset = -5.0; // what the buffers hold where nothing is to be written

// Builds the expected result from the complex kind's own pair sweep, then arranges it by hand as
// the lanes sweep should leave it.
template <bool xrec, bool yrec, bool to_out> swept plain(const sweep_case &C) {
    const std::uint32_t len = static_cast<std::uint32_t>(C.X.size());
    swept s{C.X, C.Y, std::vector<double>(len, unset), std::vector<double>(len, unset), {}, {},
            std::vector<double>(4 * C.nz + 4, unset), std::vector<double>(4 * C.nz + 4, unset)};
    complex_kind::pair<xrec, yrec>(s.X.data(), s.Y.data(), s.xr.data(), s.xi.data(), len, C.R, C.vx,
                                   C.qx, C.vy, C.qy);
    // L equals the pivot column, so it is copied before the branch below can overwrite the planes.
    s.Lr = s.xr;
    s.Li = s.xi;
    // Without to_out the pivot belongs in X, and the planes go back to unset so that a stray write
    // to them by the lanes sweep shows up as a difference.
    if (!to_out) {
        for (std::uint32_t r = 0; r < len; ++r) s.X[r] = cplx{s.xr[r], s.xi[r]};
        std::fill(s.xr.begin(), s.xr.end(), unset);
        std::fill(s.xi.begin(), s.xi.end(), unset);
    }
    // Only 4 * nz entries become zero; the last four stay unset and reveal a write past the end.
    for (std::uint32_t k = 0; k < 4 * C.nz; ++k) s.zr[k] = s.zi[k] = 0.0;
    return s;
}

// Runs the sweep under test, which writes L and the zeros itself, so every buffer starts out
// unset.
template <bool xrec, bool yrec, bool to_out> swept lanes(const sweep_case &C) {
    const std::uint32_t len = static_cast<std::uint32_t>(C.X.size());
    swept s{C.X, C.Y, std::vector<double>(len, unset), std::vector<double>(len, unset),
            std::vector<double>(len, unset), std::vector<double>(len, unset),
            std::vector<double>(4 * C.nz + 4, unset), std::vector<double>(4 * C.nz + 4, unset)};
    quorvel::complex_pair_lanes<complex_kind, xrec, yrec, to_out>(
        s.X.data(), s.Y.data(), s.xr.data(), s.xi.data(), s.Lr.data(), s.Li.data(), len, C.R, C.vx,
        C.qx, C.vy, C.qy, s.zr.data(), s.zi.data(), C.nz);
    return s;
}

// A failed ASSERT leaves only this function, and the caller goes on to its next case; where tells
// the cases apart.
template <bool xrec, bool yrec, bool to_out> void expect_same(const sweep_case &C, const std::string &where) {
    const swept want = plain<xrec, yrec, to_out>(C), got = lanes<xrec, yrec, to_out>(C);
    for (std::size_t r = 0; r < C.X.size(); ++r) {
        ASSERT_TRUE(same(want.X[r].re, got.X[r].re) && same(want.X[r].im, got.X[r].im)) << where << " X row " << r;
        ASSERT_TRUE(same(want.Y[r].re, got.Y[r].re) && same(want.Y[r].im, got.Y[r].im)) << where << " Y row " << r;
        ASSERT_TRUE(same(want.xr[r], got.xr[r]) && same(want.xi[r], got.xi[r])) << where << " pivot row " << r;
        ASSERT_TRUE(same(want.Lr[r], got.Lr[r]) && same(want.Li[r], got.Li[r])) << where << " L row " << r;
    }
    // Runs over the whole buffer, including the four unset entries at its end, which are checked
    // even when nz is 0.
    for (std::size_t k = 0; k < want.zr.size(); ++k)
        ASSERT_TRUE(same(want.zr[k], got.zr[k]) && same(want.zi[k], got.zi[k])) << where << " zero " << k;
}

TEST(ComplexLanes, GiveTheBitsOfThePlainSweep) {
    std::mt19937_64 rng(7);
    const double inf = std::numeric_limits<double>::infinity();
    const double awkward[] = {std::nan(""), inf, -inf, 0.0, -0.0, 4.9e-324, 1e300, -1e-310};
    const auto value = [&](bool specials) {
        // About one value in sixteen is special when specials is set.
        if (specials && rng() % 16 == 0) return awkward[rng() % 8];
        return std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    };
    // The lengths include 1, multiples of four and their neighbours, so that leftover rows are
    // covered too.
    for (std::uint32_t len : {1u, 3u, 4u, 5u, 8u, 13u, 64u, 127u, 128u})
        for (int variant = 0; variant < 8; ++variant)
            for (bool specials : {false, true}) {
                // Bit 0 of variant is xrec, bit 1 yrec and bit 2 to_out: variant 6 is binary 110,
                // hence <false, true, true> below.
                const bool xrec = (variant & 1) != 0, yrec = (variant & 2) != 0;
                sweep_case C{std::vector<cplx>(len), std::vector<cplx>(len), {}, {}, {}, 0.0, 0.0, 0};
                for (std::uint32_t r = 0; r < len; ++r) {
                    C.X[r] = cplx{value(specials), value(specials)};
                    C.Y[r] = cplx{value(specials), value(specials)};
                }
                const double angle = value(false);
                C.R.c = cplx{std::cos(angle), std::sin(angle)};
                C.R.d = 0.5 + std::fabs(value(specials));
                C.vx = cplx{1.0 + std::fabs(value(false)), value(specials)};
                C.vy = cplx{1.0 + std::fabs(value(false)), value(specials)};
                // Without the flag the value lies in [1, 5), so it is never zero.
                C.qx = xrec ? 0.25 : 3.0 + value(false); // a reciprocal s is a power of two
                C.qy = yrec ? 0.5 : 3.0 + value(false);
                // Ranges from 0 to len / 4 + 2, so 4 * nz can exceed len: for len 13, nz reaches
                // 5, which makes 20 zeros.
                C.nz = static_cast<std::uint32_t>(rng() % (len / 4 + 3));
                const std::string where = "len " + std::to_string(len) + " variant " +
                                          std::to_string(variant) + (specials ? " specials" : "");
                // The flags are template arguments, so the run-time variant has to be spelled out
                // case by case.
                switch (variant) {
                case 0: expect_same<false, false, false>(C, where); break;
                case 1: expect_same<true, false, false>(C, where); break;
                case 2: expect_same<false, true, false>(C, where); break;
                case 3: expect_same<true, true, false>(C, where); break;
                case 4: expect_same<false, false, true>(C, where); break;
                case 5: expect_same<true, false, true>(C, where); break;
                case 6: expect_same<false, true, true>(C, where); break;
                default: expect_same<true, true, true>(C, where); break;
                }
            }
}

} // namespace
