// Test helpers shared by the engine tests: random data, sparse operators in the row-compressed
// layout, the dense reference R = sum_k F^k G J G^H (F^H)^k, scaled residuals and bit comparisons.
// Everything dense here is test-side only; the engine never forms R.
#pragma once

#include "quorvel.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qt {

using cd = std::complex<double>;
using vec = std::vector<double>;
using ivec = std::vector<std::int32_t>;

// Random doubles in [-1, 1]; special() is an awkward value (NaN, +-inf, +-0, subnormal, huge).
struct source {
    std::mt19937_64 rng;
    explicit source(std::uint64_t seed) : rng(seed) {}
    double value();
    double special();
    // about one entry in `rate` special (rate 0: none)
    vec values(std::size_t len, unsigned rate = 0);
};

// F in the host's row-compressed layout: counts per row, 1-based columns, values (re, im).
struct sparse {
    std::uint32_t n = 0;
    ivec counts, cols;
    vec re, im;
    void add(std::uint32_t row, std::int32_t col1, double vre, double vim = 0.0);
};

sparse down_shift(std::uint32_t n);

// The generator of the Toeplitz matrix t_k = 1/(k + 1) for F = down_shift(n), p = q = 1 (n x 2,
// interleaved when complex): positive definite, every step goes through.
vec spd_toeplitz_generator(std::uint32_t n, bool complex_kind);

// strictly lower triangular with its subdiagonal filled, columns unsorted within a row, some
// duplicated; row 0 has count 0 or -1
sparse random_lower(std::uint32_t n, source &src, bool complex_values);

// dense column-major complex matrix
struct dense {
    std::uint32_t rows = 0, cols = 0;
    std::vector<cd> a;
    dense(std::uint32_t r, std::uint32_t c) : rows(r), cols(c), a(std::size_t{r} * c) {}
    cd &operator()(std::uint32_t r, std::uint32_t c) { return a[r + std::size_t{c} * rows]; }
    cd operator()(std::uint32_t r, std::uint32_t c) const { return a[r + std::size_t{c} * rows]; }
};

dense to_dense(const sparse &F);
// generator from the engine's layouts: real (one double per element) or interleaved complex
dense generator(const vec &G, std::uint32_t n, std::uint32_t w, bool complex_layout);
// R = sum_k F^k G J G^H (F^H)^k, J = diag(I_p, -I_q)
dense reference_R(const sparse &F, const dense &G, std::uint32_t p, std::uint32_t q);
// || L diag(d) L^H - R ||_1 / (n ||R||_1 eps), L (n x n) from the real array or the re/im pair.
// With `growth`, the scale is n eps max(||R||_1, || |L| |L|^H ||_1): an indefinite recursion may
// grow L far beyond R (a near-singular leading minor), and its residual is then bounded by that
// growth, not by ||R||.  For definite data |L| |L|^H stays of the size of R.
double scaled_residual(const dense &R, const vec &L_re, const vec *L_im, const vec &d,
                       bool growth = false);
// || |L| |L|^H ||_1 / ||R||_1, at least 1: the element growth of a run
double growth_factor(const dense &R, const vec &L_re, const vec *L_im);

// identical bit patterns, except that any NaN matches any NaN (a NaN's payload is not part of
// any stated order of arithmetic)
bool same(double a, double b);
::testing::AssertionResult same_bits(const vec &want, const vec &got);
bool is_plus_zero(double x);

// a value no step of the engine produces by accident, for "untouched" checks
constexpr double kSentinel = -12345.678;

} // namespace qt

namespace qt {

// One driver call on copies of the inputs.  L (both arrays) and d are allocated for `room`
// columns / entries (at least m) and pre-filled with kSentinel, so that writes beyond the steps
// that ran are visible.  threads: parts_driver calls real_ldl_gs / complex_ldl_gs, any other
// value the threaded export with that many threads (0: the engine's choice).
struct factor_run {
    std::int32_t code = -1;
    vec G, L_re, L_im, d;
};
constexpr int parts_driver = -1;
factor_run run_driver(const sparse &F, const vec &G, std::uint32_t p, std::uint32_t q,
                      std::uint32_t m, bool complex_kind, std::uint32_t room,
                      int threads = parts_driver);
// the same call on arrays already set up (G, L and d as run_driver leaves them)
std::int32_t call_driver(const sparse &F, factor_run &run, std::uint32_t p, std::uint32_t q,
                         std::uint32_t m, bool complex_kind, int threads = parts_driver);

} // namespace qt
