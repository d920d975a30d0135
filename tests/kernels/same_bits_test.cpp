// The optimised engine against the reference transcription, bit for bit, on random data over a size
// table that probes the row blocking (0, 1, 2, ..., 2b+1 and a few large sizes) and the widths of
// the part reflections, with NaN, +-inf, +-0, subnormal, overflowing and underflowing entries.
//
// "Bit for bit" means identical bit patterns, except that any NaN matches any NaN: the payload of
// a NaN that two NaNs produced depends on which operand the compiler puts first, which no order of
// arithmetic fixes.
#include "reference.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace reference = quorvel::reference;

using vec = std::vector<double>;
using ivec = std::vector<std::int32_t>;

constexpr std::uint32_t kBlock = 128; // the engine's row block; the table below brackets it twice

std::vector<std::uint32_t> sizes() {
    std::vector<std::uint32_t> s;
    for (std::uint32_t n = 0; n <= 33; ++n) s.push_back(n); // and the 64-byte lines of L
    for (std::uint32_t n : {kBlock - 2, kBlock - 1, kBlock, kBlock + 1, kBlock + 2, kBlock + 9,
                            2 * kBlock - 1, 2 * kBlock, 2 * kBlock + 1, 3 * kBlock + 5, 1000u})
        s.push_back(n);
    return s;
}

// (p, q) pairs: empty parts, width-1 parts (s = 4 or 1), and widths across the vector lengths
const std::vector<std::pair<std::uint32_t, std::uint32_t>> kSignatures = {
    {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 3}, {2, 1}, {1, 3}, {3, 3}, {4, 4}, {5, 2}, {8, 9}, {17, 15},
    {150, 130}}; // wider than the engine keeps on its stack: one pass per transform

bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult same_bits(const vec &want, const vec &got) {
    if (want.size() != got.size()) return ::testing::AssertionFailure() << "lengths differ";
    for (std::size_t k = 0; k < want.size(); ++k)
        if (!same(want[k], got[k]))
            return ::testing::AssertionFailure()
                   << "entry " << k << ": reference " << want[k] << ", optimised " << got[k];
    return ::testing::AssertionSuccess();
}

// Random doubles in [-2, 2]; with `specials`, about one entry in `rate` is an awkward value.
struct source {
    std::mt19937_64 rng;
    explicit source(std::uint64_t seed) : rng(seed) {}

    double special() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const double table[] = {std::nan(""), inf, -inf, 0.0, -0.0, 4.9e-324, -3.1e-310,
                                2.2250738585072014e-308, 1e-160, -1e-170, 1e160, -1e200, 1.0, -1.0};
        return table[rng() % (sizeof table / sizeof table[0])];
    }
    double value(unsigned rate = 0) {
        if (rate != 0 && rng() % rate == 0) return special();
        return std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    }
    vec values(std::size_t len, unsigned rate = 0) {
        vec v(len);
        for (double &x : v) x = value(rate);
        return v;
    }
};

// ---------------------------------------------------------------------------------------------
// Elementary transforms
// ---------------------------------------------------------------------------------------------

TEST(SameBits, HouseholderBuilders) {
    source src(1);
    using fn = void (*)(double *, std::uint32_t);
    const struct { fn plain_fn, fast_fn; std::size_t width; } cases[] = {
        {reference::real_householder_1, real_householder_1, 1},
        {reference::real_householder_2, real_householder_2, 1},
        {reference::complex_householder_1, complex_householder_1, 2},
        {reference::complex_householder_2, complex_householder_2, 2}};
    for (const auto &c : cases)
        for (std::uint32_t n : sizes())
            for (unsigned rate : {0u, 3u, 17u}) {
                const vec x = src.values(c.width * std::max<std::uint32_t>(n, 1), rate);
                vec want = x, got = x;
                c.plain_fn(want.data(), n);
                c.fast_fn(got.data(), n);
                ASSERT_TRUE(same_bits(want, got)) << "n = " << n << ", width " << c.width;
            }
}

TEST(SameBits, OdRotations) {
    source src(2);
    using rfn = void (*)(double *, double *, double, double, std::uint32_t);
    using cfn = void (*)(double *, double *, double *, double *, std::uint32_t);
    const std::pair<rfn, rfn> real_cases[] = {{reference::real_od_method_pos, real_od_method_pos},
                                             {reference::real_od_method_neg, real_od_method_neg}};
    const std::pair<cfn, cfn> complex_cases[] = {
        {reference::complex_od_method_pos, complex_od_method_pos},
        {reference::complex_od_method_neg, complex_od_method_neg}};
    for (std::uint32_t n : sizes())
        for (unsigned rate : {0u, 5u, 40u}) {
            for (const auto &c : real_cases) {
                vec x = src.values(n, rate), y = src.values(n, rate);
                const double a = n ? x[0] : src.value(rate), b = n ? y[0] : src.value(rate);
                vec xw = x, yw = y;
                c.first(xw.data(), yw.data(), a, b, n);
                c.second(x.data(), y.data(), a, b, n);
                ASSERT_TRUE(same_bits(xw, x)) << "n = " << n;
                ASSERT_TRUE(same_bits(yw, y)) << "n = " << n;
            }
            for (const auto &c : complex_cases) {
                vec X = src.values(2 * n, rate), Y = src.values(2 * n, rate);
                vec A = n ? vec{X[0], X[1]} : src.values(2, rate);
                vec B = n ? vec{Y[0], Y[1]} : src.values(2, rate);
                vec Xw = X, Yw = Y, Aw = A, Bw = B;
                c.first(Xw.data(), Yw.data(), Aw.data(), Bw.data(), n);
                c.second(X.data(), Y.data(), A.data(), B.data(), n);
                ASSERT_TRUE(same_bits(Xw, X)) << "n = " << n;
                ASSERT_TRUE(same_bits(Yw, Y)) << "n = " << n;
                ASSERT_TRUE(same_bits(Aw, A)) << "n = " << n;
                ASSERT_TRUE(same_bits(Bw, B)) << "n = " << n;
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Proper-form reductions: every row i in {0, 1, n/2, n-1}, scratch content random on entry
// ---------------------------------------------------------------------------------------------

TEST(SameBits, ProperFormReductions) {
    source src(3);
    using fn = void (*)(double *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        double *);
    const struct { fn plain_fn, fast_fn; std::size_t width; const char *name; } cases[] = {
        {reference::real_hyperbol_pos, real_hyperbol_pos, 1, "real_hyperbol_pos"},
        {reference::real_hyperbol_neg, real_hyperbol_neg, 1, "real_hyperbol_neg"},
        {reference::complex_hyperbol_pos, complex_hyperbol_pos, 2, "complex_hyperbol_pos"},
        {reference::complex_hyperbol_neg, complex_hyperbol_neg, 2, "complex_hyperbol_neg"}};
    for (const auto &c : cases)
        for (auto [p, q] : kSignatures)
            for (std::uint32_t n : sizes()) {
                if (n == 0 || (c.width == 2 && n > 300 && p + q > 4) || (p + q > 64 && n > 140))
                    continue;
                for (std::uint32_t i : {0u, 1u, n / 2, n - 1}) {
                    if (i >= n) continue;
                    for (unsigned rate : {0u, 7u, 60u}) {
                        const vec G = src.values(c.width * n * (p + q), rate);
                        const vec v = src.values(c.width * std::max({p, q, 1u}));
                        vec Gw = G, vw = v, Gg = G, vg = v;
                        c.plain_fn(Gw.data(), p, q, n, i, vw.data());
                        c.fast_fn(Gg.data(), p, q, n, i, vg.data());
                        ASSERT_TRUE(same_bits(Gw, Gg)) << c.name << " p=" << p << " q=" << q
                                                       << " n=" << n << " i=" << i;
                        ASSERT_TRUE(same_bits(vw, vg)) << c.name << ": the scratch vector";
                    }
                }
            }
}

// ---------------------------------------------------------------------------------------------
// Sparse operators: down-shift, banded strictly lower, random strictly lower in unsorted column
// order with duplicates and empty rows, and a general pattern with entries on and above the
// diagonal and non-positive counts (the engine runs it unchanged)
// ---------------------------------------------------------------------------------------------

struct sparse {
    ivec counts, cols;
    vec re, im;
};

enum class shape { shift, shift2, far_shift, band, lower, general, shift8, shift1, shift16 };

sparse make_sparse(shape s, std::uint32_t n, source &src, unsigned rate) {
    sparse F;
    F.counts.assign(n, 0);
    auto add = [&](std::uint32_t row, std::int32_t col1, double re, double im) {
        ++F.counts[row];
        F.cols.push_back(col1);
        F.re.push_back(re);
        F.im.push_back(im);
    };
    for (std::uint32_t j = 0; j < n; ++j) {
        switch (s) {
        case shape::shift:
            if (j > 0) add(j, static_cast<std::int32_t>(j), 1.0, 0.0);
            break;
        case shape::shift2: // a block shift, random values
            if (j > 1) add(j, static_cast<std::int32_t>(j - 1), src.value(rate), src.value(rate));
            break;
        case shape::shift1: // the down-shift with random values: the whole step in one sweep
            if (j > 0) add(j, static_cast<std::int32_t>(j), src.value(rate), src.value(rate));
            break;
        case shape::shift8: // the block shift of 8 x 8 blocks
            if (j > 7) add(j, static_cast<std::int32_t>(j - 7), src.value(rate), src.value(rate));
            break;
        case shape::shift16: // the longest shift that the engine runs on several threads
            if (j > 15) add(j, static_cast<std::int32_t>(j - 15), src.value(rate), src.value(rate));
            break;
        case shape::far_shift: // a shift by more rows than the engine's block
            if (j >= kBlock + 3) add(j, static_cast<std::int32_t>(j - kBlock - 2), 0.5, -0.25);
            break;
        case shape::band: // sub-diagonals 1..3, stored from the farthest in
            for (std::uint32_t b = 3; b >= 1; --b)
                if (j >= b) add(j, static_cast<std::int32_t>(j - b + 1), src.value() / 4, src.value() / 4);
            break;
        case shape::lower:
            if (j > 0)
                for (std::uint32_t e = static_cast<std::uint32_t>(src.rng() % 4); e > 0; --e)
                    add(j, static_cast<std::int32_t>(src.rng() % j + 1), src.value(rate) / 4,
                        src.value(rate) / 4);
            break;
        case shape::general:
            for (std::uint32_t e = static_cast<std::uint32_t>(src.rng() % 3); e > 0; --e)
                add(j, static_cast<std::int32_t>(src.rng() % n + 1), src.value(rate) / 4,
                    src.value(rate) / 4);
            if (src.rng() % 5 == 0 && F.counts[j] == 0) F.counts[j] = -1; // an empty row
            break;
        }
    }
    return F;
}

TEST(SameBits, SparseProducts) {
    source src(4);
    for (shape s : {shape::shift, shape::shift2, shape::far_shift, shape::band, shape::lower,
                    shape::general})
        for (std::uint32_t n : sizes()) {
            const sparse F = make_sparse(s, n, src, 9);
            const vec x = src.values(2 * n, 9);
            vec want(2 * n + 1, 7.0), got = want;
            reference::real_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(),
                                          F.cols.data(), F.re.data(), x.data(), want.data());
            real_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(), F.cols.data(),
                                   F.re.data(), x.data(), got.data());
            ASSERT_TRUE(same_bits(want, got)) << "real, n = " << n;
            reference::complex_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(),
                                             F.cols.data(), F.re.data(), F.im.data(), x.data(),
                                             want.data());
            complex_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(), F.cols.data(),
                                      F.re.data(), F.im.data(), x.data(), got.data());
            ASSERT_TRUE(same_bits(want, got)) << "complex, n = " << n;
        }
}

// ---------------------------------------------------------------------------------------------
// Whole driver runs
// ---------------------------------------------------------------------------------------------

// The Toeplitz-like generator of a positive definite matrix keeps most runs going to the end; the
// random and the awkward entries test the steps that break down or spread NaN.
vec make_generator(std::uint32_t n, std::uint32_t p, std::uint32_t q, std::size_t width,
                   source &src, unsigned rate) {
    vec G = src.values(width * n * (p + q), rate);
    if (p > 0)
        for (std::uint32_t r = 0; r < n; ++r) G[width * r] = 3.0 + G[width * r] + (r == 0 ? 4.0 * q : 0.0);
    if (rate != 0) // whole rows of signed zeros, where only the order of the operations fixes a sign
        for (std::uint32_t r = 1; r < n; ++r)
            if (src.rng() % 16 == 0)
                for (std::size_t c = 0; c < width * (p + q); ++c)
                    G[width * r + (c / width) * width * n + c % width] = src.rng() % 2 ? 0.0 : -0.0;
    return G;
}

struct run {
    std::int32_t code;
    vec G, L, Li, d;
};

// the reference or the optimised driver; threads = 0 or above 1: the optimised engine's threaded
// export with that many threads (0: its own choice)
run drive(bool complex, bool fast, const sparse &F, vec G, std::uint32_t p, std::uint32_t q,
          std::uint32_t n, std::uint32_t m, unsigned threads = 1) {
    run r{0, std::move(G), vec(std::size_t{n} * m, -5.0), vec(std::size_t{n} * m, -6.0),
          vec(m, 9.0)};
    if (fast && threads != 1) {
        r.code = !complex ? quorvel_real_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(),
                                                        r.G.data(), p, q, n, m, r.L.data(),
                                                        r.d.data(), threads)
                          : quorvel_complex_ldl_gs_threads(F.counts.data(), F.cols.data(),
                                                           F.re.data(), F.im.data(), r.G.data(), p,
                                                           q, n, m, r.L.data(), r.Li.data(),
                                                           r.d.data(), threads);
        return r;
    }
    if (!complex)
        r.code = (fast ? real_ldl_gs : reference::real_ldl_gs)(F.counts.data(), F.cols.data(),
                                                           F.re.data(), r.G.data(), p, q, n, m,
                                                           r.L.data(), r.d.data());
    else
        r.code = (fast ? complex_ldl_gs : reference::complex_ldl_gs)(
            F.counts.data(), F.cols.data(), F.re.data(), F.im.data(), r.G.data(), p, q, n, m,
            r.L.data(), r.Li.data(), r.d.data());
    return r;
}

void compare_runs(bool complex, shape s, std::uint32_t n, std::uint32_t p, std::uint32_t q,
                  std::uint32_t m, unsigned rate, source &src, unsigned threads = 1) {
    const sparse F = make_sparse(s, n, src, rate);
    const vec G = make_generator(n, p, q, complex ? 2 : 1, src, rate);
    const run want = drive(complex, false, F, G, p, q, n, m);
    const run got = drive(complex, true, F, G, p, q, n, m, threads);
    const std::string where = std::string(complex ? "complex" : "real") + " shape " +
                              std::to_string(static_cast<int>(s)) + " n=" + std::to_string(n) +
                              " p=" + std::to_string(p) + " q=" + std::to_string(q) +
                              " m=" + std::to_string(m) + " rate=" + std::to_string(rate) +
                              " threads=" + std::to_string(threads);
    ASSERT_EQ(want.code, got.code) << where;
    ASSERT_TRUE(same_bits(want.G, got.G)) << where << ": G";
    ASSERT_TRUE(same_bits(want.L, got.L)) << where << ": L";
    ASSERT_TRUE(same_bits(want.Li, got.Li)) << where << ": L imaginary parts";
    ASSERT_TRUE(same_bits(want.d, got.d)) << where << ": d";
}

TEST(SameBits, DriverRuns) {
    source src(5);
    for (bool complex : {false, true})
        for (shape s : {shape::shift, shape::shift1, shape::shift2, shape::far_shift, shape::band,
                        shape::lower, shape::general})
            for (auto [p, q] : kSignatures)
                for (std::uint32_t n : sizes()) {
                    if ((n > 300 && p + q > 2) || (p + q > 64 && n > 140)) continue;
                    for (unsigned rate : {0u, 200u}) compare_runs(complex, s, n, p, q, n, rate, src);
                    compare_runs(complex, s, n, p, q, n / 2, 0, src);
                }
}

// A factor large enough for the engine's streaming stores into L.
TEST(SameBits, LargeDriverRuns) {
    source src(6);
    for (bool complex : {false, true}) {
        for (shape s : {shape::shift, shape::shift1, shape::shift2, shape::band})
            compare_runs(complex, s, 1100, 1, 1, 1000, 0, src);
        compare_runs(complex, shape::shift, 1031, 1, 1, 1031, 0, src); // odd n: L columns on 8 bytes
        compare_runs(complex, shape::shift, 1031, 4, 3, 1031, 0, src);
        for (std::uint64_t seed : {7u, 8u, 9u}) { // awkward entries, also in the streamed sweep
            source dirty(seed);
            compare_runs(complex, shape::shift, 1100, 1, 1, 1000, 300, dirty);
            compare_runs(complex, shape::shift1, 1100, 1, 1, 1000, 300, dirty);
        }
    }
}

// The driver leaves alone the rows below which G holds only +0, as long as each step's transforms
// keep them so; any other value there, a non-finite transform or a non-finite value of F makes it
// go through every row.  Each generator: random rows on top of a tail of zeros.
TEST(SameBits, ZeroTailOfTheGenerator) {
    enum class tail { plus_zeros, minus_zero, nan, inf_in_head, inf_in_f, geometric, short_negative };
    source src(13);
    for (bool complex : {false, true})
        for (shape s : {shape::shift, shape::shift1, shape::shift2, shape::shift8})
            for (auto [p, q] : kSignatures)
                for (tail t : {tail::plus_zeros, tail::minus_zero, tail::nan, tail::inf_in_head,
                               tail::inf_in_f, tail::geometric, tail::short_negative}) {
                    if (p + q > 64) continue;
                    // past row 1075, where 0.5^k is +0, and L large enough to be streamed
                    const bool tall = p == 1 && q == 1 && (t == tail::geometric || t == tail::plus_zeros);
                    const std::uint32_t n = tall ? 1200 : 300, head = n / 5;
                    const std::size_t w = complex ? 2 : 1;
                    sparse F = make_sparse(s, n, src, 0);
                    vec G = make_generator(n, p, q, w, src, 0);
                    for (std::size_t c = 0; c < std::size_t{p} + q; ++c)
                        for (std::uint32_t r = head; r < n; ++r)
                            for (std::size_t k = 0; k < w; ++k) G[w * (r + c * n) + k] = 0.0;
                    const std::size_t last = w * (n - 7 + std::size_t{n} * (p + q - 1));
                    if (t == tail::minus_zero) G[last] = -0.0;
                    if (t == tail::nan) G[last] = std::nan("");
                    if (t == tail::inf_in_head) G[w * (head / 2)] = HUGE_VAL;
                    if (t == tail::inf_in_f && !F.re.empty()) F.re.back() = HUGE_VAL;
                    if (t == tail::short_negative) // the negative part +0 from head / 2 on,
                        // but one row: steps without a rotation beside ones with
                        for (std::size_t c = p; c < std::size_t{p} + q; ++c)
                            for (std::uint32_t r = head / 2; r < head; ++r)
                                for (std::size_t k = 0; k < w; ++k)
                                    G[w * (r + c * n) + k] = r == head - 3 ? 0.5 : 0.0;
                    if (t == tail::geometric) // t_k = 0.5^k: subnormal, then +0, from row 1022 on
                        for (std::uint32_t r = 0; r < n && p == 1 && q == 1; ++r) {
                            G[w * r] = std::ldexp(1.0, -static_cast<int>(r));
                            G[w * (r + n)] = r > 0 ? std::ldexp(1.0, -static_cast<int>(r)) : 0.0;
                        }
                    const run want = drive(complex, false, F, G, p, q, n, n);
                    const run got = drive(complex, true, F, G, p, q, n, n);
                    const std::string where = std::string(complex ? "complex" : "real") + " shape " +
                                              std::to_string(static_cast<int>(s)) + " p=" +
                                              std::to_string(p) + " q=" + std::to_string(q) +
                                              " tail " + std::to_string(static_cast<int>(t));
                    ASSERT_EQ(want.code, got.code) << where;
                    ASSERT_TRUE(same_bits(want.G, got.G)) << where << ": G";
                    ASSERT_TRUE(same_bits(want.L, got.L)) << where << ": L";
                    ASSERT_TRUE(same_bits(want.Li, got.Li)) << where << ": L imaginary parts";
                    ASSERT_TRUE(same_bits(want.d, got.d)) << where << ": d";
                }
}

// p = q = 1 with the down-shift takes each step in one sweep, whose first rows run apart up to a
// vector boundary of L when L is streamed: L at every offset from a 64-byte line, below and above
// the size from which it is streamed, with awkward entries in G and F, whole rows of signed zeros
// and rows zero in one column only.
TEST(SameBits, DownShiftSweepWithLAnywhere) {
    source src(14);
    for (std::uint32_t n : {9u, 17u, 250u, 256u, 300u})
        for (std::size_t offset = 0; offset < 8; ++offset)
            for (unsigned rate : {0u, 40u}) {
                const sparse F = make_sparse(shape::shift1, n, src, rate);
                vec G = make_generator(n, 1, 1, 1, src, rate);
                for (std::uint32_t r = 3; r < n; r += 7) G[r + (r % 2 ? n : 0)] = r % 3 ? 0.0 : -0.0;
                std::vector<vec> L(2, vec(std::size_t{n} * n + 8 + offset, -5.0));
                std::vector<vec> Gs(2, G), d(2, vec(n, 9.0));
                std::int32_t code[2];
                for (int fast = 0; fast < 2; ++fast) {
                    double *at = L[fast].data() + (8 - (reinterpret_cast<std::uintptr_t>(L[fast].data()) & 63) / 8) % 8 + offset;
                    code[fast] = (fast ? real_ldl_gs : reference::real_ldl_gs)(
                        F.counts.data(), F.cols.data(), F.re.data(), Gs[fast].data(), 1, 1, n, n,
                        at, d[fast].data());
                    L[fast].assign(at, at + std::size_t{n} * n);
                }
                const std::string where = "n=" + std::to_string(n) + " offset " +
                                          std::to_string(offset) + " rate " + std::to_string(rate);
                ASSERT_EQ(code[0], code[1]) << where;
                ASSERT_TRUE(same_bits(Gs[0], Gs[1])) << where << ": G";
                ASSERT_TRUE(same_bits(L[0], L[1])) << where << ": L";
                ASSERT_TRUE(same_bits(d[0], d[1])) << where << ": d";
            }
}

// p = q = 1: a step without a rotation leaves alone the rows of the other column below which it
// holds only zeros, as its reflection maps each zero of either sign onto itself.  Generators whose
// second column is zero, or becomes so, with signed zeros and nonzeros where a wrong skip would
// lose them.
TEST(SameBits, OtherColumnOfZerosLeftAlone) {
    enum class second { geometric, minus_zeros, minus_zero_row, one_far_below, lower_half, first_zero };
    source src(15);
    for (shape s : {shape::shift, shape::shift1})
        for (std::uint32_t n : {300u, 1200u})
            for (second k : {second::geometric, second::minus_zeros, second::minus_zero_row,
                             second::one_far_below, second::lower_half, second::first_zero}) {
                const sparse F = make_sparse(s, n, src, 0);
                vec G(2 * std::size_t{n});
                for (std::uint32_t r = 0; r < n; ++r) { // t_k = 0.5^k: the second column 0 after step 0
                    G[r] = std::ldexp(1.0, -static_cast<int>(r));
                    G[n + r] = r > 0 ? std::ldexp(1.0, -static_cast<int>(r)) : 0.0;
                }
                if (k == second::minus_zeros) // and -0 in the second column below
                    for (std::uint32_t r = 200; r < n; r += 3) G[n + r] = -0.0;
                if (k == second::minus_zero_row) G[150] = G[n + 150] = -0.0;
                if (k == second::one_far_below) { // zero but one entry near the bottom
                    for (std::uint32_t r = 1; r < n; ++r) G[n + r] = 0.0;
                    G[n + n - 5] = 0.25;
                }
                if (k == second::lower_half) // zero above, random below
                    for (std::uint32_t r = 0; r < n; ++r) G[n + r] = r < n / 2 ? 0.0 : src.value() / 8;
                if (k == second::first_zero) // rows zero in the first column only
                    for (std::uint32_t r = 40; r < n; r += 50) G[r] = 0.0;
                for (std::uint32_t m : {n, n / 3}) {
                    const run want = drive(false, false, F, G, 1, 1, n, m);
                    const run got = drive(false, true, F, G, 1, 1, n, m);
                    const std::string where = "shape " + std::to_string(static_cast<int>(s)) +
                                              " n=" + std::to_string(n) + " m=" + std::to_string(m) +
                                              " second " + std::to_string(static_cast<int>(k));
                    ASSERT_EQ(want.code, got.code) << where;
                    ASSERT_TRUE(same_bits(want.G, got.G)) << where << ": G";
                    ASSERT_TRUE(same_bits(want.L, got.L)) << where << ": L";
                    ASSERT_TRUE(same_bits(want.d, got.d)) << where << ": d";
                }
            }
}

// Calls of the threaded export that are too small or of the wrong shape for threads run as the
// drivers do, whatever the count asked for.
TEST(SameBits, ThreadedExportOnCallsItKeepsOnTheCaller) {
    source src(12);
    for (unsigned threads : {0u, 3u, 12u, 1000u})
        for (bool complex : {false, true})
            for (shape s : {shape::shift, shape::band, shape::general})
                for (auto [n, p, q] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
                         {0, 1, 1}, {1, 1, 0}, {33, 2, 1}, {300, 1, 1}, {140, 17, 15}})
                    compare_runs(complex, s, n, p, q, n, 200, src, threads);
}

// Large calls with F a short shift run a phase of steps at a time on several threads: every
// thread count, block shifts, the widest generator taken that way, m short of n, the rows from
// which each kind and width takes threads, and a breakdown in the middle of a phase.
TEST(SameBits, PhasedDriverRuns) {
    source src(10);
    for (unsigned threads : {0u, 2u, 3u, 4u, 8u, 12u}) {
        for (bool complex : {false, true})
            for (auto [s, n, p, q, m] : std::vector<std::tuple<shape, std::uint32_t, std::uint32_t,
                                                               std::uint32_t, std::uint32_t>>{
                     {shape::shift, 511, 1, 1, 511}, // complex calls take threads from 512 rows
                     {shape::shift, 512, 1, 1, 512},
                     {shape::shift2, 777, 1, 1, 777},
                     {shape::shift, 2047, 1, 1, 2047}, // real ones from 2048
                     {shape::shift, 2048, 1, 1, 2048},
                     {shape::shift, 2051, 1, 1, 1999}, // odd n: L columns on 8 bytes
                     {shape::shift1, 2049, 1, 1, 2049},
                     {shape::shift2, 2100, 2, 2, 2100},
                     {shape::shift8, 2060, 1, 0, 2060},
                     {shape::shift2, 2048, 0, 3, 1500},
                     {shape::shift8, 2053, 4, 4, 2053},
                     // wide generators take threads from 500 rows (2 x 2 blocks and wider)
                     {shape::shift2, 499, 2, 2, 499},
                     {shape::shift2, 500, 2, 2, 500},
                     {shape::shift8, 504, 8, 8, 504},
                     {shape::shift8, 1000, 8, 8, 1000}, // threads = 0: 2 real, 3 complex
                     {shape::shift16, 1003, 16, 16, 997},
                     {shape::shift16, 1100, 15, 17, 1100},
                     {shape::shift16, 520, 33, 0, 520}}) // too wide: the caller's thread
                compare_runs(complex, s, n, p, q, m, 0, src, threads);
        // a NaN stops the run at its row, in the middle of a phase (28 steps into a phase of
        // 32; 12 into one of 16 for the shift by 16; 25 into one of 32 for the shift by 8)
        for (bool complex : {false, true})
            for (auto [s, n, p, row] : std::vector<std::tuple<shape, std::uint32_t, std::uint32_t,
                                                              std::uint32_t>>{
                     {shape::shift, 2048, 1, 1500},
                     {shape::shift16, 600, 16, 300},
                     {shape::shift8, 700, 8, 601}}) {
                const std::uint32_t w = complex ? 2 : 1;
                const sparse F = make_sparse(s, n, src, 0);
                vec G = make_generator(n, p, p, w, src, 0);
                G[w * (row + std::size_t{n} * p)] = std::nan("");
                const run want = drive(complex, false, F, G, p, p, n, n);
                const run got = drive(complex, true, F, G, p, p, n, n, threads);
                const std::string where = std::string(complex ? "complex" : "real") + " n=" +
                                          std::to_string(n) + " p=q=" + std::to_string(p) +
                                          ", threads " + std::to_string(threads);
                ASSERT_EQ(want.code, 2) << where;
                ASSERT_EQ(got.code, 2) << where;
                ASSERT_TRUE(same_bits(want.G, got.G) && same_bits(want.L, got.L) &&
                            same_bits(want.Li, got.Li) && same_bits(want.d, got.d))
                    << where;
            }
    }
}

// A banded F: strictly lower, every entry within `width` diagonals below the main one (and some
// row reaching the last of them), 0 to width + 1 entries a row in random order, duplicates among
// them, rows with none, and explicit zeros of either sign among the values; each row's values
// scaled so that F x stays about as large as x.
sparse make_banded(std::uint32_t n, std::uint32_t width, source &src) {
    sparse F;
    F.counts.assign(n, 0);
    const double scale = 0.5 / width;
    for (std::uint32_t j = 1; j < n; ++j) {
        const std::uint32_t reach = std::min(j, width);
        const std::uint32_t count =
            j % 97 == 0 ? reach : static_cast<std::uint32_t>(src.rng() % (width + 2));
        for (std::uint32_t e = 0; e < count; ++e) {
            // the row's farthest diagonal first where it lists them all
            const std::uint32_t back =
                count == reach && j % 97 == 0 ? reach - e : 1 + static_cast<std::uint32_t>(src.rng() % reach);
            double re = src.value() * scale, im = src.value() * scale;
            if (src.rng() % 11 == 0) re = src.rng() % 2 ? 0.0 : -0.0;
            if (src.rng() % 13 == 0) im = src.rng() % 2 ? 0.0 : -0.0;
            ++F.counts[j];
            F.cols.push_back(static_cast<std::int32_t>(j - back + 1));
            F.re.push_back(re);
            F.im.push_back(im);
        }
    }
    return F;
}

// Large calls with F banded within up to 16 diagonals run on a team as those with a shift do,
// each row's product summed from the window of the rows above: bandwidths 1, 2, 3 and 16, narrow
// and wide generators, the rows from which they take threads, m short of n, and a breakdown in
// the middle of a phase.
TEST(SameBits, PhasedDriverRunsWithABandedF) {
    source src(17);
    for (unsigned threads : {0u, 2u, 3u, 8u})
        for (bool complex : {false, true})
            for (auto [width, n, p, q, m, nan_row] :
                 std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t>>{
                     {2, 499, 1, 1, 499, 0}, // banded calls take threads from 500 rows
                     {2, 500, 1, 1, 500, 0},
                     {1, 2048, 1, 1, 2048, 0},
                     {2, 2051, 1, 1, 1999, 0}, // odd n: L columns on 8 bytes
                     {3, 2100, 1, 1, 2100, 0},
                     {3, 2048, 4, 4, 2048, 0},
                     {16, 1040, 16, 16, 1040, 0},
                     {16, 2048, 1, 1, 1500, 0},
                     {3, 2048, 1, 1, 2048, 1500}, // 28 steps into a phase of 32
                     {16, 600, 8, 8, 600, 300}}) { // 12 steps into a phase of 16
                const std::uint32_t w = complex ? 2 : 1;
                const sparse F = make_banded(n, width, src);
                vec G = make_generator(n, p, q, w, src, 0);
                if (nan_row != 0) G[w * (nan_row + std::size_t{n} * p)] = std::nan("");
                const run want = drive(complex, false, F, G, p, q, n, m);
                const run got = drive(complex, true, F, G, p, q, n, m, threads);
                const std::string where = std::string(complex ? "complex" : "real") + " band " +
                                          std::to_string(width) + " n=" + std::to_string(n) +
                                          " p=" + std::to_string(p) + " q=" + std::to_string(q) +
                                          " m=" + std::to_string(m) + " threads " +
                                          std::to_string(threads);
                if (nan_row != 0) {
                    ASSERT_EQ(want.code, 2) << where;
                }
                ASSERT_EQ(want.code, got.code) << where;
                ASSERT_TRUE(same_bits(want.G, got.G)) << where << ": G";
                ASSERT_TRUE(same_bits(want.L, got.L)) << where << ": L";
                ASSERT_TRUE(same_bits(want.Li, got.Li)) << where << ": L imaginary parts";
                ASSERT_TRUE(same_bits(want.d, got.d)) << where << ": d";
            }
}

// The real p = q = 1 down-shift on a team: each run of rows takes a step in one sweep, and a step
// without a rotation leaves the other column to its reflection alone.  t_k = 0.5^k, whose second
// column is zero after step 0 (no step rotates), with -0 below and with one nonzero far below (a
// single step that rotates), all steps and m short of n.
TEST(SameBits, PhasedDriverOnStepsWithoutRotation) {
    enum class second { zeros, minus_zeros, one_far_below };
    source src(16);
    const std::uint32_t n = 2048;
    const sparse F = make_sparse(shape::shift, n, src, 0);
    for (second k : {second::zeros, second::minus_zeros, second::one_far_below}) {
        vec G(2 * std::size_t{n});
        for (std::uint32_t r = 0; r < n; ++r) {
            G[r] = std::ldexp(1.0, -static_cast<int>(r));
            G[n + r] = r > 0 ? std::ldexp(1.0, -static_cast<int>(r)) : 0.0;
        }
        if (k == second::minus_zeros)
            for (std::uint32_t r = 1100; r < n; r += 3) G[n + r] = -0.0;
        if (k == second::one_far_below) {
            for (std::uint32_t r = 1; r < n; ++r) G[n + r] = 0.0;
            G[n + 1700] = 0.25;
        }
        for (std::uint32_t m : {n, 1500u}) {
            const run want = drive(false, false, F, G, 1, 1, n, m);
            for (unsigned threads : {2u, 3u, 4u, 8u}) {
                const run got = drive(false, true, F, G, 1, 1, n, m, threads);
                const std::string where = "second " + std::to_string(static_cast<int>(k)) +
                                          " m=" + std::to_string(m) + " threads " +
                                          std::to_string(threads);
                ASSERT_EQ(want.code, got.code) << where;
                ASSERT_TRUE(same_bits(want.G, got.G)) << where << ": G";
                ASSERT_TRUE(same_bits(want.L, got.L)) << where << ": L";
                ASSERT_TRUE(same_bits(want.d, got.d)) << where << ": d";
            }
        }
    }
}

// The threads write L from their sweeps in whole 64-byte lines where its columns share their
// offset within a line (n a multiple of 8), the cuts between their runs of rows moved onto those
// lines; elsewhere through a stage.  L at every offset of a double within a line, with the bits
// of one thread; the rows of L outside the factor untouched.
TEST(SameBits, PhasedDriverAtEveryLineOffsetOfL) {
    constexpr std::size_t line = 8; // doubles
    source src(12);
    using cases = std::vector<
        std::tuple<shape, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>;
    const cases narrow{{shape::shift, 2048, 1, 1, 2048},
                       {shape::shift, 2056, 1, 1, 2000},
                       {shape::shift2, 2064, 2, 2, 2064},
                       {shape::shift, 2051, 1, 1, 2051}};
    // wide generators always go through the stage
    const cases wide{{shape::shift8, 2048, 4, 4, 2048}, {shape::shift16, 1040, 16, 16, 1040}};
    for (const cases *table : {&narrow, &wide})
    for (bool complex : {false, true})
        for (auto [s, n, p, q, m] : *table) {
            const sparse F = make_sparse(s, n, src, 0);
            const vec G = make_generator(n, p, q, complex ? 2 : 1, src, 0);
            const run want = drive(complex, false, F, G, p, q, n, m);
            ASSERT_EQ(want.code, 0) << "n=" << n << " p=" << p; // every step, every phase
            const std::size_t len = std::size_t{n} * m;
            // one line-aligned buffer per plane, each with a guard line before and after
            vec buffer[2] = {vec(len + 3 * line), vec(len + 3 * line)};
            double *line0[2];
            for (int c = 0; c < 2; ++c) {
                const auto at = reinterpret_cast<std::uintptr_t>(buffer[c].data() + line);
                line0[c] = reinterpret_cast<double *>(at & ~std::uintptr_t{63});
            }
            for (std::size_t offset = 0; offset < line; ++offset) {
                std::fill(buffer[0].begin(), buffer[0].end(), -5.0); // as drive() fills L
                std::fill(buffer[1].begin(), buffer[1].end(), -6.0);
                double *L = line0[0] + offset, *Li = line0[1] + offset;
                vec g = G, d(m, 9.0);
                const std::int32_t code =
                    !complex ? quorvel_real_ldl_gs_threads(F.counts.data(), F.cols.data(),
                                                           F.re.data(), g.data(), p, q, n, m, L,
                                                           d.data(), 4)
                             : quorvel_complex_ldl_gs_threads(F.counts.data(), F.cols.data(),
                                                              F.re.data(), F.im.data(), g.data(), p,
                                                              q, n, m, L, Li, d.data(), 4);
                const std::string where = std::string(complex ? "complex" : "real") + " n=" +
                                          std::to_string(n) + " offset " + std::to_string(offset);
                ASSERT_EQ(code, want.code) << where;
                ASSERT_TRUE(same_bits(want.L, vec(L, L + len))) << where << ": L";
                if (complex) {
                    ASSERT_TRUE(same_bits(want.Li, vec(Li, Li + len))) << where << ": Li";
                }
                ASSERT_TRUE(same_bits(want.G, g) && same_bits(want.d, d)) << where << ": G, d";
                for (int c = 0; c < (complex ? 2 : 1); ++c) {
                    const double *P = c == 0 ? L : Li;
                    const double fill = c == 0 ? -5.0 : -6.0;
                    for (const double *e = buffer[c].data(); e < P; ++e)
                        ASSERT_EQ(*e, fill) << where;
                    for (const double *e = P + len; e < buffer[c].data() + buffer[c].size(); ++e)
                        ASSERT_EQ(*e, fill) << where;
                }
            }
        }
}

// On a machine with more runnable threads than processors, helpers are taken off their processor
// in the middle of a call; the others take the rows that wait for them.
TEST(SameBits, PhasedDriverRunsOnACrowdedMachine) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency()); ++k)
        spinners.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    source src(11);
    for (bool complex : {false, true})
        for (int rep = 0; rep < 3; ++rep)
            compare_runs(complex, shape::shift, 4096, 1, 1, 4096, 0, src, 8);
    stop = true;
    for (std::thread &s : spinners) s.join();
}

// ---------------------------------------------------------------------------------------------
// The drivers with row sums: L, d and G those of the threaded export, and P, N those of a plain
// double loop over the completed columns
// ---------------------------------------------------------------------------------------------

struct sums_run {
    run r;
    vec P, N;
};

// quorvel_*_ldl_gs_ex with `threads` and `stores`; P and N start as garbage, which the call
// must overwrite
sums_run drive_ex(bool complex, const sparse &F, vec G, std::uint32_t p, std::uint32_t q,
                  std::uint32_t n, std::uint32_t m, unsigned threads, std::uint32_t stores,
                  bool with_P = true, bool with_N = true) {
    sums_run s{{0, std::move(G), vec(std::size_t{n} * m, -5.0), vec(std::size_t{n} * m, -6.0),
                vec(m, 9.0)},
               vec(n, -3.0),
               vec(n, -4.0)};
    const quorvel_ldl_options o{threads, stores, with_P ? s.P.data() : nullptr,
                                with_N ? s.N.data() : nullptr};
    run &r = s.r;
    r.code = !complex ? quorvel_real_ldl_gs_ex(F.counts.data(), F.cols.data(), F.re.data(),
                                               r.G.data(), p, q, n, m, r.L.data(), r.d.data(), &o)
                      : quorvel_complex_ldl_gs_ex(F.counts.data(), F.cols.data(), F.re.data(),
                                                  F.im.data(), r.G.data(), p, q, n, m, r.L.data(),
                                                  r.Li.data(), r.d.data(), &o);
    return s;
}

// P(r) = P(r) + |L(r,j)|^2 over the columns j that d marks +1 (N: -1), in column order; k
// columns complete
void plain_sums(bool complex, const run &r, std::uint32_t n, std::uint32_t k, vec &P, vec &N) {
    P.assign(n, 0.0);
    N.assign(n, 0.0);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < k; ++j) {
            const double re = r.L[i + std::size_t{j} * n], im = complex ? r.Li[i + std::size_t{j} * n] : 0.0;
            const double a2 = complex ? re * re + im * im : re * re;
            double &sum = r.d[j] > 0.0 ? P[i] : N[i];
            sum = sum + a2;
        }
}

std::uint32_t completed(const run &r, std::uint32_t m) {
    std::uint32_t k = 0;
    while (k < m && (r.d[k] == 1.0 || r.d[k] == -1.0)) ++k;
    return r.code == 0 ? m : k;
}

// quorvel_*_ldl_gs_peak as drive_ex calls the _ex export; the peak starts as garbage too
struct peak_run {
    sums_run s;
    double peak;
};

peak_run drive_peak(bool complex, const sparse &F, vec G, std::uint32_t p, std::uint32_t q,
                    std::uint32_t n, std::uint32_t m, unsigned threads, std::uint32_t stores) {
    peak_run out{{{0, std::move(G), vec(std::size_t{n} * m, -5.0), vec(std::size_t{n} * m, -6.0),
                   vec(m, 9.0)},
                  vec(n, -3.0),
                  vec(n, -4.0)},
                 -7.0};
    sums_run &s = out.s;
    const quorvel_ldl_options o{threads, stores, s.P.data(), s.N.data()};
    run &r = s.r;
    r.code = !complex ? quorvel_real_ldl_gs_peak(F.counts.data(), F.cols.data(), F.re.data(),
                                                 r.G.data(), p, q, n, m, r.L.data(), r.d.data(),
                                                 &o, &out.peak)
                      : quorvel_complex_ldl_gs_peak(F.counts.data(), F.cols.data(), F.re.data(),
                                                    F.im.data(), r.G.data(), p, q, n, m,
                                                    r.L.data(), r.Li.data(), r.d.data(), &o,
                                                    &out.peak);
    return out;
}

// the largest |x| over the first k columns of L (and of Li, complex) as the largest pattern with
// the sign bit cleared, compared as unsigned integers: NaN patterns above inf above the rest
double plain_peak(bool complex, const run &r, std::uint32_t n, std::uint32_t k) {
    std::uint64_t top = 0;
    for (const vec *plane : {&r.L, complex ? &r.Li : nullptr})
        if (plane != nullptr)
            for (std::size_t e = 0; e < std::size_t{n} * k; ++e) {
                std::uint64_t b;
                std::memcpy(&b, &(*plane)[e], sizeof b);
                b &= ~(std::uint64_t{1} << 63);
                if (b > top) top = b;
            }
    double x;
    std::memcpy(&x, &top, sizeof x);
    return x;
}

// whether the first k entries of d hold both +1 and -1
bool both_signs(const vec &d, std::uint32_t k) {
    return std::find(d.begin(), d.begin() + k, 1.0) != d.begin() + k &&
           std::find(d.begin(), d.begin() + k, -1.0) != d.begin() + k;
}

// The _peak export on the call `want` was made by: its L, d, G and code bit for bit, its peak
// a plain loop's over its L (bit for bit, NaN patterns included), and, where d holds both
// signs, P and N those of the plain loop in step order.
void compare_peak(bool complex, const sparse &F, const vec &G, std::uint32_t p, std::uint32_t q,
                  std::uint32_t n, std::uint32_t m, unsigned threads, std::uint32_t stores,
                  const run &want, const std::string &where) {
    const peak_run got = drive_peak(complex, F, G, p, q, n, m, threads, stores);
    const run &r = got.s.r;
    ASSERT_EQ(want.code, r.code) << where << ": peak mode";
    ASSERT_TRUE(same_bits(want.G, r.G)) << where << ": peak mode, G";
    ASSERT_TRUE(same_bits(want.L, r.L)) << where << ": peak mode, L";
    ASSERT_TRUE(same_bits(want.Li, r.Li)) << where << ": peak mode, L imaginary parts";
    ASSERT_TRUE(same_bits(want.d, r.d)) << where << ": peak mode, d";
    const std::uint32_t k = completed(r, m);
    const double peak = plain_peak(complex, r, n, k);
    ASSERT_EQ(0, std::memcmp(&peak, &got.peak, sizeof peak))
        << where << ": peak " << got.peak << ", plain loop " << peak;
    if (!both_signs(r.d, k)) return;
    vec P, N;
    plain_sums(complex, r, n, k, P, N);
    ASSERT_TRUE(same_bits(P, got.s.P)) << where << ": peak mode, P";
    ASSERT_TRUE(same_bits(N, got.s.N)) << where << ": peak mode, N";
}

// the _ex export against the threaded driver and a plain loop's sums, then the _peak export
void compare_sums(bool complex, shape s, std::uint32_t n, std::uint32_t p, std::uint32_t q,
                  std::uint32_t m, unsigned rate, source &src, unsigned threads,
                  std::uint32_t stores, vec *G_given = nullptr) {
    const sparse F = make_sparse(s, n, src, rate);
    const vec G = G_given != nullptr ? *G_given : make_generator(n, p, q, complex ? 2 : 1, src, rate);
    const run want = drive(complex, true, F, G, p, q, n, m, threads);
    const sums_run got = drive_ex(complex, F, G, p, q, n, m, threads, stores);
    const std::string where = std::string(complex ? "complex" : "real") + " shape " +
                              std::to_string(static_cast<int>(s)) + " n=" + std::to_string(n) +
                              " p=" + std::to_string(p) + " q=" + std::to_string(q) +
                              " m=" + std::to_string(m) + " rate=" + std::to_string(rate) +
                              " threads=" + std::to_string(threads) +
                              " stores=" + std::to_string(stores);
    ASSERT_EQ(want.code, got.r.code) << where;
    ASSERT_TRUE(same_bits(want.G, got.r.G)) << where << ": G";
    ASSERT_TRUE(same_bits(want.L, got.r.L)) << where << ": L";
    ASSERT_TRUE(same_bits(want.Li, got.r.Li)) << where << ": L imaginary parts";
    ASSERT_TRUE(same_bits(want.d, got.r.d)) << where << ": d";
    vec P, N;
    plain_sums(complex, got.r, n, completed(got.r, m), P, N);
    ASSERT_TRUE(same_bits(P, got.P)) << where << ": P";
    ASSERT_TRUE(same_bits(N, got.N)) << where << ": N";
    compare_peak(complex, F, G, p, q, n, m, threads, stores, want, where);
}

TEST(SameBits, RowSumsOnTheCaller) {
    source src(21);
    const std::vector<std::uint32_t> ns = {0, 1, 2, 3, 7, 8, 9, 33, kBlock - 1, kBlock + 1,
                                           2 * kBlock + 1, 1000};
    for (bool complex : {false, true})
        for (shape s : {shape::shift, shape::shift1, shape::shift2, shape::band, shape::general})
            for (auto [p, q] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                     {1, 1}, {1, 0}, {0, 1}, {2, 1}, {3, 3}, {17, 15}, {150, 130}})
                for (std::uint32_t n : ns) {
                    if ((n > 300 && p + q > 2) || (p + q > 64 && n > 140)) continue;
                    for (std::uint32_t stores : {QUORVEL_STORES_BY_SIZE, QUORVEL_STORES_STREAMED}) {
                        for (unsigned rate : {0u, 200u})
                            compare_sums(complex, s, n, p, q, n, rate, src, 1, stores);
                        compare_sums(complex, s, n, p, q, n / 2, 0, src, 1, stores);
                    }
                }
}

// the real down-shift with p = q = 1 at every offset of L from a line, with awkward entries:
// the sums fused into the one-sweep step, both store modes
TEST(SameBits, RowSumsOfTheDownShiftSweep) {
    for (std::uint64_t seed : {22u, 23u, 24u})
        for (std::uint32_t n : {9u, 17u, 250u, 256u, 1031u})
            for (unsigned rate : {0u, 40u})
                for (std::uint32_t stores : {QUORVEL_STORES_BY_SIZE, QUORVEL_STORES_STREAMED}) {
                    source src(seed);
                    compare_sums(false, shape::shift1, n, 1, 1, n, rate, src, 1, stores);
                    compare_sums(false, shape::shift, n, 1, 1, n - n / 3, rate, src, 0, stores);
                }
}

// calls on a team: the sums made after the phases, on the same team, with the bits of the fused
// steps; a NaN in row 1500 stops the run there, and the sums cover columns 0..1499 only
TEST(SameBits, RowSumsOfPhasedDriverRuns) {
    source src(25);
    for (unsigned threads : {0u, 2u, 3u, 8u})
        for (bool complex : {false, true}) {
            for (auto [s, n, p, q, m] : std::vector<std::tuple<shape, std::uint32_t, std::uint32_t,
                                                               std::uint32_t, std::uint32_t>>{
                     {shape::shift, 2048, 1, 1, 2048},
                     {shape::shift, 2051, 1, 1, 1999},
                     {shape::shift2, 2100, 2, 2, 2100},
                     {shape::shift2, 2048, 0, 3, 1500}, // negative steps alone
                     {shape::shift8, 2053, 4, 4, 2053},
                     {shape::band, 2048, 1, 1, 2048}, // F banded in three diagonals
                     {shape::band, 2053, 4, 4, 2053}})
                for (std::uint32_t stores : {QUORVEL_STORES_BY_SIZE, QUORVEL_STORES_STREAMED})
                    compare_sums(complex, s, n, p, q, m, 0, src, threads, stores);
            const std::uint32_t n = 2048, w = complex ? 2 : 1;
            vec G = make_generator(n, 1, 1, w, src, 0);
            G[w * (1500 + n)] = std::nan("");
            compare_sums(complex, shape::shift, n, 1, 1, n, 0, src, threads,
                         QUORVEL_STORES_BY_SIZE, &G);
        }
}

// A few of those runs on a team of three: the one-sweep runs, the passes and a banded F, each
// task merging its sums and peak into the call's.  Small enough for the thread checker's stage
// (the whole table above takes minutes there on two processors).
TEST(SameBits, RowSumsOfAFewPhasedDriverRuns) {
    source src(29);
    for (bool complex : {false, true})
        for (auto [s, n, p, q, stores] :
             std::vector<std::tuple<shape, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>{
                 {shape::shift, 2048, 1, 1, QUORVEL_STORES_STREAMED},
                 {shape::shift8, 2053, 4, 4, QUORVEL_STORES_BY_SIZE},
                 {shape::band, 2048, 1, 1, QUORVEL_STORES_BY_SIZE}})
            compare_sums(complex, s, n, p, q, n, 0, src, 3, stores);
}

// A generator whose leading minors keep the sign of step 0 up to about step `turn`: the first
// `turn` rows of the columns of the other sign are zeros, then a row there outweighs the rest.
// The _peak export's sums begin where the signs first differ, after a pass over the columns
// before it; early and late turns, either sign first, the one-sweep step and the passes.
TEST(SameBits, RowSumsOfAFactorWhoseSignsTurn) {
    source src(27);
    for (bool complex : {false, true})
        for (auto [s, p, q] : std::vector<std::tuple<shape, std::uint32_t, std::uint32_t>>{
                 {shape::shift, 1, 1}, {shape::shift2, 2, 2}, {shape::band, 1, 2}})
            for (bool positive_first : {true, false})
                for (std::uint32_t turn : {1u, 5u, 130u, 700u}) {
                    const std::uint32_t n = 1000, w = complex ? 2 : 1;
                    const sparse F = make_sparse(s, n, src, 0);
                    vec G = make_generator(n, p, q, w, src, 0);
                    const std::uint32_t c0 = positive_first ? p : 0, c1 = positive_first ? p + q : p;
                    for (std::uint32_t c = c0; c < c1; ++c)
                        for (std::uint32_t r = 0; r <= turn; ++r)
                            for (std::uint32_t k = 0; k < w; ++k)
                                G[w * (r + std::size_t{c} * n) + k] = r < turn ? 0.0 : 1e100;
                    if (!positive_first) // the positive part's own pivot of row 0 goes too
                        for (std::uint32_t k = 0; k < w; ++k) G[k] = 0.0;
                    const run want = drive(complex, true, F, G, p, q, n, n);
                    std::uint32_t first = 1;
                    while (first < n && want.d[first] == want.d[0]) ++first;
                    ASSERT_EQ(want.d[0], positive_first ? 1.0 : -1.0) << turn;
                    // (the small band's minors lose their sign to rounding before a late turn)
                    ASSERT_TRUE(first >= std::min(turn, 200u) && first < n)
                        << (complex ? "complex" : "real") << " shape " << static_cast<int>(s)
                        << (positive_first ? " positive" : " negative") << " first, turn " << turn
                        << ", first other sign " << first;
                    for (std::uint32_t stores : {QUORVEL_STORES_BY_SIZE, QUORVEL_STORES_STREAMED})
                        compare_sums(complex, s, n, p, q, n, 0, src, 1, stores, &G);
                }
}

// A zero leading minor at step k: the sums of the completed columns only, d's later entries as
// the caller left them; no parts at all stop at step 0 with all sums 0.0.  Either sum alone may
// be asked for, and no options is the plain driver.
TEST(SameBits, RowSumsAtStopsAndPartialRequests) {
    source src(26);
    for (bool complex : {false, true})
        for (unsigned threads : {1u, 3u}) {
            const std::uint32_t n = 2100, w = complex ? 2 : 1;
            vec G = make_generator(n, 2, 2, w, src, 0);
            for (std::size_t c = 0; c < 4; ++c) // row 700 all zeros: its J-norm is 0 at step 700
                for (std::size_t k = 0; k < w; ++k) G[w * (700 + c * n) + k] = 0.0;
            compare_sums(complex, shape::shift2, n, 2, 2, n, 0, src, threads,
                         QUORVEL_STORES_BY_SIZE, &G);
        }
    for (bool complex : {false, true}) {
        const sparse F = make_sparse(shape::shift, 40, src, 0);
        const sums_run none = drive_ex(complex, F, vec(), 0, 0, 40, 40, 1, QUORVEL_STORES_BY_SIZE);
        EXPECT_EQ(none.r.code, 2);
        EXPECT_TRUE(same_bits(vec(40, 0.0), none.P) && same_bits(vec(40, 0.0), none.N));
        const vec G = make_generator(300, 1, 3, complex ? 2 : 1, src, 0);
        const sums_run both = drive_ex(complex, F, G, 1, 3, 40, 40, 1, QUORVEL_STORES_BY_SIZE);
        const sums_run only_P = drive_ex(complex, F, G, 1, 3, 40, 40, 1, QUORVEL_STORES_BY_SIZE,
                                         true, false);
        const sums_run only_N = drive_ex(complex, F, G, 1, 3, 40, 40, 1, QUORVEL_STORES_BY_SIZE,
                                         false, true);
        EXPECT_TRUE(same_bits(both.P, only_P.P) && same_bits(vec(40, -4.0), only_P.N));
        EXPECT_TRUE(same_bits(both.N, only_N.N) && same_bits(vec(40, -3.0), only_N.P));
        const run plain = drive(complex, true, F, G, 1, 3, 40, 40);
        run bare{0, G, vec(1600, -5.0), vec(1600, -6.0), vec(40, 9.0)};
        bare.code = !complex ? quorvel_real_ldl_gs_ex(F.counts.data(), F.cols.data(), F.re.data(),
                                                      bare.G.data(), 1, 3, 40, 40, bare.L.data(),
                                                      bare.d.data(), nullptr)
                             : quorvel_complex_ldl_gs_ex(F.counts.data(), F.cols.data(),
                                                         F.re.data(), F.im.data(), bare.G.data(), 1,
                                                         3, 40, 40, bare.L.data(), bare.Li.data(),
                                                         bare.d.data(), nullptr);
        EXPECT_EQ(bare.code, plain.code);
        EXPECT_TRUE(same_bits(plain.L, bare.L) && same_bits(plain.Li, bare.Li) &&
                    same_bits(plain.d, bare.d) && same_bits(plain.G, bare.G));
    }
}

} // namespace
