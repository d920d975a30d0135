// The one-sweep step's rows below row i, in 4 lanes and in 8 (on x86-64: AVX2 and AVX-512),
// against the same rows one at a time: the bits of every row, both widths on every processor that
// has them.  The drivers' tests reach only the widest vectors of the machine they run on.
#include "pair_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using quorvel::lanes4;
using quorvel::lanes8;
using quorvel::shift_sweep;

// rx, ry and rotate pick the transforms of a row, and stream goes only to the vector sweeps. The
// row-by-row reference ignores it, so switching it must not change a single bit.
struct flags {
    bool rx, ry, rotate, stream;
};

#if defined(__x86_64__)
// The attribute compiles one function for a wider instruction set than the rest of the file, so
// such a function may be called only after the processor check in the test.
#define QUORVEL_TEST_TARGET(unit) __attribute__((target(unit)))
#else
#define QUORVEL_TEST_TARGET(unit)
#endif

QUORVEL_TEST_TARGET("avx2") double sweep4(const shift_sweep &S, flags k) {
    return quorvel::shift_lanes<lanes4>(S, k.rx, k.ry, k.rotate, k.stream);
}
QUORVEL_TEST_TARGET("avx512f") double sweep8(const shift_sweep &S, flags k) {
    return quorvel::shift_lanes<lanes8>(S, k.rx, k.ry, k.rotate, k.stream);
}

// the rows one at a time: each row's transforms, x from the row above, L and its zeros
template <bool rx, bool ry, bool rotate>
double rows_alone(const shift_sweep &S) {
    const quorvel::pair_lanes<double> C(S);
    double above = S.x_above;
    // The zeros stop short of row i, so L[i] keeps its old value.
    for (std::uint32_t z = S.zeros_from; z < S.i; ++z) S.L[z] = 0.0;
    for (std::uint32_t r = S.i + 1; r < S.end; ++r) {
        // x[r] has to be read before it is overwritten below with the product from the row above.
        double a = S.x[r], b = S.y[r];
        quorvel::pair_rows<double, rx, ry, rotate>(a, b, C);
        S.y[r] = b;
        S.L[r] = a;
        // Adding 0.0 turns a product of -0.0 into +0.0, a difference the bitwise comparison would
        // see.
        S.x[r] = 0.0 + above * S.f[r - 1];
        above = a;
    }
    // This is the transformed x of the last row, or x_above unchanged when end is i + 1 and no row
    // lies below.
    return above;
}

// Turns the run-time flags into template arguments, one instantiation for each of the eight
// combinations.
double rows_alone(const shift_sweep &S, flags k) {
    if (k.rotate)
        return k.rx ? (k.ry ? rows_alone<true, true, true>(S) : rows_alone<true, false, true>(S))
                    : (k.ry ? rows_alone<false, true, true>(S) : rows_alone<false, false, true>(S));
    return k.rx ? (k.ry ? rows_alone<true, true, false>(S) : rows_alone<true, false, false>(S))
                : (k.ry ? rows_alone<false, true, false>(S) : rows_alone<false, false, false>(S));
}

// NaNs match whatever their sign or payload; otherwise the bytes decide, so 0.0 and -0.0 differ.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 8) == 0; }

struct columns {
    std::vector<double> x, y, L;
    double last = 0.0;
};

// one sweep over copies of the columns, with L `offset` doubles past a 64-byte line
template <class Run> columns run(const columns &in, shift_sweep S, std::size_t offset, Run sweep) {
    columns out = in;
    // Reaching a 64-byte line takes up to 7 doubles and the offset up to 7 more, so 16 spare ones
    // are enough.
    std::vector<double> room(out.L.size() + 16);
    // With data 16 bytes past a line, 16 / 8 = 2 and (8 - 2) % 8 = 6 doubles, or 48 bytes, reach
    // the next line. The outer % 8 gives 0 when data is already on one.
    double *L = room.data() + (8 - (reinterpret_cast<std::uintptr_t>(room.data()) & 63) / 8) % 8 + offset;
    std::copy(out.L.begin(), out.L.end(), L);
    S.x = out.x.data();
    S.y = out.y.data();
    S.L = L;
    out.last = sweep(S);
    std::copy(L, L + out.L.size(), out.L.begin());
    return out;
}

TEST(ShiftSweep, EveryWidthGivesTheBitsOfTheRowsAlone) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2"), avx512 = __builtin_cpu_supports("avx512f");
    // The skip leaves the test here, so sweep4 is not reached on a processor without AVX2.
    if (!avx2) GTEST_SKIP() << "no AVX2";
#else
    const bool avx512 = true; // the compiler's generic vectors of 8 lanes
#endif
    std::mt19937_64 rng(21);
    const double inf = std::numeric_limits<double>::infinity();
    // Includes subnormals, both signed zeros and a value whose square overflows.
    const double awkward[] = {std::nan(""), inf, -inf, 0.0, -0.0, 4.9e-324, 1e300, -1e-310};
    const auto value = [&](bool specials) {
        if (specials && rng() % 16 == 0) return awkward[rng() % 8];
        return std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    };
    // At most n - 1 rows lie below row i: 2 and 3 cannot fill four lanes, while 9 and 17 can give
    // exactly 8 or 16 rows.
    for (std::uint32_t n : {2u, 3u, 9u, 17u, 40u, 67u, 130u})
        for (int variant = 0; variant < 16; ++variant)
            for (bool specials : {false, true}) {
                const flags k{(variant & 1) != 0, (variant & 2) != 0, (variant & 4) != 0,
                              (variant & 8) != 0};
                const std::uint32_t i = static_cast<std::uint32_t>(rng() % n);
                // end runs from i + 1, meaning no rows, up to n: with n = 9 and i = 6 it is 7, 8
                // or 9.
                const std::uint32_t end = i + 1 + static_cast<std::uint32_t>(rng() % (n - i));
                // without a rotation, y may hold only signed zeros from y_end on, which its
                // reflection (v and s positive) keeps
                const std::uint32_t y_end = k.rotate ? end : i + 1 + static_cast<std::uint32_t>(rng() % (end - i));
                // The -5.0 in L marks rows the sweep must leave alone: those before zeros_from,
                // row i, and those from end on.
                columns in{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n, -5.0)};
                std::vector<double> f(n);
                for (std::uint32_t r = 0; r < n; ++r) {
                    in.x[r] = value(specials);
                    in.y[r] = r >= y_end && !k.rotate ? (rng() % 2 ? 0.0 : -0.0) : value(specials);
                    f[r] = value(specials);
                }
                // x, y and L stay null here because run points its own copy of S at fresh columns
                // each time.
                shift_sweep S{nullptr, nullptr, f.data(), nullptr, static_cast<std::uint32_t>(rng() % (i + 1)),
                              i, end, y_end, value(specials),
                              k.rx ? 2.0 : value(false), k.rx ? 0.25 : 4.0 + value(false),
                              k.ry ? 1.0 : 1.5, k.ry ? 1.0 : 3.0, 0.5 + std::fabs(value(false))};
                for (std::size_t offset : {0u, 3u, 7u}) {
                    const columns want = run(in, S, offset, [&](const shift_sweep &s) { return rows_alone(s, k); });
                    std::vector<columns> got{run(in, S, offset, [&](const shift_sweep &s) { return sweep4(s, k); })};
                    // Entry 0 is always the 4-lane result and entry 1, if present, the 8-lane one;
                    // the failure message relies on this order.
                    if (avx512) got.push_back(run(in, S, offset, [&](const shift_sweep &s) { return sweep8(s, k); }));
                    for (std::size_t w = 0; w < got.size(); ++w) {
                        const std::string where = (w == 0 ? "4 lanes" : "8 lanes") + std::string(" n=") +
                                                  std::to_string(n) + " variant " + std::to_string(variant) +
                                                  " offset " + std::to_string(offset);
                        ASSERT_TRUE(same(want.last, got[w].last)) << where;
                        // Compares all n rows, not just those swept, so a write above row i or
                        // past end - 1 shows up too.
                        for (std::uint32_t r = 0; r < n; ++r) {
                            ASSERT_TRUE(same(want.x[r], got[w].x[r])) << where << " x row " << r;
                            ASSERT_TRUE(same(want.y[r], got[w].y[r])) << where << " y row " << r;
                            ASSERT_TRUE(same(want.L[r], got[w].L[r])) << where << " L row " << r;
                        }
                    }
                }
            }
}

} // namespace
