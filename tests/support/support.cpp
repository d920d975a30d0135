/*
 * Builds fixed and random inputs for the engine's LDL drivers, runs a driver on them and measures
 * the result against a dense reference. A sparse F and a generator G go into run_driver, which
 * sets up sentinel-filled arrays and hands them to call_driver. The same F and the dense form of G
 * give R through reference_R, and scaled_residual compares the computed L and d with that R.
 * Random data comes from the one rng inside source, so the order of the draws decides what a seed
 * yields.
 */
#include "support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qt {

double source::value() { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }

double source::special() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    static const double table[] = {std::nan(""), -std::nan(""), inf, -inf, 0.0, -0.0,
                                   4.9e-324, -3.1e-310, 1e-200, 1e200, -1e300, 1.0, -1.0};
    return table[rng() % (sizeof table / sizeof table[0])];
}

vec source::values(std::size_t len, unsigned rate) {
    vec v(len);
    // Rate 0 short-circuits before the deciding draw, so it uses the rng differently from a
    // nonzero rate; rate 1 makes every entry special.
    for (double &x : v) x = (rate != 0 && rng() % rate == 0) ? special() : value();
    return v;
}

// Entries are appended, not inserted by row, so rows must be added in ascending order, and counts
// must already hold a slot for the row.
void sparse::add(std::uint32_t row, std::int32_t col1, double vre, double vim) {
    ++counts[row];
    cols.push_back(col1);
    re.push_back(vre);
    im.push_back(vim);
}

sparse down_shift(std::uint32_t n) {
    sparse F;
    F.n = n;
    F.counts.assign(n, 0);
    // Row j gets a one in 1-based column j, the subdiagonal: n = 3 gives counts 0, 1, 1 and
    // columns 1, 2.
    for (std::uint32_t j = 1; j < n; ++j) F.add(j, static_cast<std::int32_t>(j), 1.0);
    return F;
}

vec spd_toeplitz_generator(std::uint32_t n, bool complex_kind) {
    const std::size_t w = complex_kind ? 2 : 1;
    vec G(w * n * 2, 0.0);
    for (std::uint32_t k = 0; k < n; ++k) {
        G[w * k] = 1.0 / (k + 1);
        // The second column repeats the first except for a zero at the top. In G J G^H the
        // products then cancel outside the first row and column, which keep t_k, and the shifts by
        // F spread these along the diagonals.
        if (k > 0) G[w * (n + k)] = 1.0 / (k + 1);
    }
    return G;
}

sparse random_lower(std::uint32_t n, source &src, bool complex_values) {
    sparse F;
    F.n = n;
    F.counts.assign(n, 0);
    if (n > 0 && src.rng() % 2 == 0) F.counts[0] = -1; // row 0 is empty; a negative count says so too
    for (std::uint32_t j = 1; j < n; ++j) {
        // 0..3 entries in columns 1..j in random order, the subdiagonal (column j) among them at a
        // random place with a larger value, so that the Krylov chains of F span and R is regular
        const unsigned entries = static_cast<unsigned>(src.rng() % 4);
        const unsigned sub_at = static_cast<unsigned>(src.rng() % (entries + 1));
        // The loop runs entries + 1 times and sub_at lies in 0..entries, so exactly one pass takes
        // the subdiagonal; other passes may still hit column j by chance.
        for (unsigned e = 0; e <= entries; ++e) {
            const bool sub = e == sub_at;
            const auto col = sub ? static_cast<std::int32_t>(j) : static_cast<std::int32_t>(src.rng() % j + 1);
            const double scale = sub ? 0.75 : 0.25;
            const double vim = complex_values ? src.value() * scale : 0.0;
            F.add(j, col, src.value() * scale, vim);
            if (src.rng() % 5 == 0) F.add(j, col, src.value() / 8, vim / 8); // a duplicate column
        }
    }
    return F;
}

// Walks the entries with one running index k, in row order. A count of -1 skips its row just as 0
// does, and duplicate columns add up.
dense to_dense(const sparse &F) {
    dense D(F.n, F.n);
    std::size_t k = 0;
    for (std::uint32_t j = 0; j < F.n; ++j)
        for (std::int32_t e = 0; e < F.counts[j]; ++e, ++k)
            D(j, static_cast<std::uint32_t>(F.cols[k] - 1)) += cd(F.re[k], F.im[k]);
    return D;
}

dense generator(const vec &G, std::uint32_t n, std::uint32_t w, bool complex_layout) {
    dense D(n, w);
    for (std::size_t k = 0; k < D.a.size(); ++k)
        D.a[k] = complex_layout ? cd(G[2 * k], G[2 * k + 1]) : cd(G[k], 0.0);
    return D;
}

namespace {

dense multiply(const dense &A, const dense &B, bool conj_b) { // A * B or A * B^H
    // With conj_b the inner dimension is matched against B's columns, so A.cols must equal B.cols,
    // otherwise B.rows.
    const std::uint32_t inner = A.cols, cols = conj_b ? B.rows : B.cols;
    dense C(A.rows, cols);
    for (std::uint32_t c = 0; c < cols; ++c)
        for (std::uint32_t k = 0; k < inner; ++k) {
            const cd b = conj_b ? std::conj(B(c, k)) : B(k, c);
            if (b == cd(0.0)) continue;
            for (std::uint32_t r = 0; r < A.rows; ++r) C(r, c) += A(r, k) * b;
        }
    return C;
}

double norm1(const dense &A) {
    double best = 0.0;
    for (std::uint32_t c = 0; c < A.cols; ++c) {
        double s = 0.0;
        for (std::uint32_t r = 0; r < A.rows; ++r) s += std::abs(A(r, c));
        best = std::max(best, s);
    }
    return best;
}

} // namespace

dense reference_R(const sparse &F, const dense &G, std::uint32_t p, std::uint32_t q) {
    const std::uint32_t n = G.rows;
    dense GJ = G;
    // Negating the last q columns applies J, so G is expected to have p + q columns.
    for (std::uint32_t c = p; c < p + q; ++c)
        for (std::uint32_t r = 0; r < n; ++r) GJ(r, c) = -GJ(r, c);
    dense T = multiply(GJ, G, true); // F^k G J G^H (F^H)^k, k = 0
    const dense Fd = to_dense(F);
    dense R(n, n);
    // F is strictly lower triangular, so the terms k = 0..n-1 are the whole sum.
    for (std::uint32_t k = 0; k < n; ++k) { // F is nilpotent: F^n = 0
        for (std::size_t e = 0; e < R.a.size(); ++e) R.a[e] += T.a[e];
        T = multiply(multiply(Fd, T, false), Fd, true);
    }
    return R;
}

namespace {

dense from_parts(std::uint32_t n, const vec &L_re, const vec *L_im) {
    dense L(n, n);
    // Reads n * n entries by column, so the arrays need room for at least n columns. A real run
    // leaves L_im empty and must pass null here.
    for (std::size_t k = 0; k < L.a.size(); ++k) L.a[k] = cd(L_re[k], L_im ? (*L_im)[k] : 0.0);
    return L;
}

} // namespace

double growth_factor(const dense &R, const vec &L_re, const vec *L_im) {
    dense A = from_parts(R.rows, L_re, L_im);
    for (cd &z : A.a) z = std::abs(z);
    return std::max(1.0, norm1(multiply(A, A, true)) / norm1(R));
}

double scaled_residual(const dense &R, const vec &L_re, const vec *L_im, const vec &d,
                       bool growth) {
    const std::uint32_t n = R.rows;
    const dense L = from_parts(n, L_re, L_im);
    dense LD = L;
    // Storage is by column, so k / n is the column: with n = 3, entry 4 is in column 1 and is
    // scaled by d[1].
    for (std::size_t k = 0; k < LD.a.size(); ++k) LD.a[k] *= d[k / n];
    dense E = multiply(LD, L, true);
    for (std::size_t k = 0; k < E.a.size(); ++k) E.a[k] -= R.a[k];
    double scale = n * norm1(R) * std::numeric_limits<double>::epsilon();
    // The factor turns ||R|| into the larger of the two norms: with ||R|| = 2 and a product norm
    // of 10 it is 5, giving 10.
    if (growth) scale *= growth_factor(R, L_re, L_im);
    return norm1(E) / scale;
}

bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    // Comparing bytes tells +0 from -0, which == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult same_bits(const vec &want, const vec &got) {
    if (want.size() != got.size())
        return ::testing::AssertionFailure() << "lengths " << want.size() << " and " << got.size();
    for (std::size_t k = 0; k < want.size(); ++k)
        if (!same(want[k], got[k]))
            return ::testing::AssertionFailure()
                   << "entry " << k << ": " << want[k] << " != " << got[k];
    return ::testing::AssertionSuccess();
}

bool is_plus_zero(double x) { return x == 0.0 && !std::signbit(x); }

} // namespace qt

namespace qt {

std::int32_t call_driver(const sparse &F, factor_run &run, std::uint32_t p, std::uint32_t q,
                         std::uint32_t m, bool complex_kind, int threads) {
    const std::uint32_t n = F.n;
    // For parts_driver the cast wraps -1 to a huge count, but t is read only on the threaded
    // branches.
    const auto t = static_cast<std::uint32_t>(threads);
    if (complex_kind)
        return threads == parts_driver
                   ? complex_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), F.im.data(),
                                    run.G.data(), p, q, n, m, run.L_re.data(), run.L_im.data(),
                                    run.d.data())
                   : quorvel_complex_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(),
                                                    F.im.data(), run.G.data(), p, q, n, m,
                                                    run.L_re.data(), run.L_im.data(),
                                                    run.d.data(), t);
    return threads == parts_driver
               ? real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), run.G.data(), p, q, n, m,
                             run.L_re.data(), run.d.data())
               : quorvel_real_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(),
                                             run.G.data(), p, q, n, m, run.L_re.data(),
                                             run.d.data(), t);
}

factor_run run_driver(const sparse &F, const vec &G, std::uint32_t p, std::uint32_t q,
                      std::uint32_t m, bool complex_kind, std::uint32_t room, int threads) {
    const std::uint32_t n = F.n;
    factor_run out;
    out.G = G;
    // Widening n first keeps the product n * room from wrapping at 32 bits.
    out.L_re.assign(std::size_t{n} * room, kSentinel);
    // The real drivers take no imaginary array, so it stays empty for them.
    out.L_im.assign(complex_kind ? std::size_t{n} * room : 0, kSentinel);
    out.d.assign(room, kSentinel);
    out.code = call_driver(F, out, p, q, m, complex_kind, threads);
    return out;
}

} // namespace qt
