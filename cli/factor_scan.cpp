// The finite check and the growth of a factor: in one pass over its lower triangle, or from the
// row sums (or, for a d of one sign, the peak) the engine made as it wrote the factor.
#include "factor_scan.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace ldlgs {

namespace {

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

} // namespace

namespace {

// Columns taken together per row: the row sums are read and written once per block instead of
// once per column.  Measured on the demo matrix, n = 8000, real: 0.096 s one column at a time,
// 0.039 s in blocks of 8 on one thread (about the speed of reading L), 0.012 s on 8 threads;
// SPD Toeplitz n = 8000 in the tool's fresh memory: 8.3-13 ms on 8 threads, 7.6-9.7 ms on 12.
constexpr std::size_t block = 8;
constexpr unsigned max_threads = 12;
constexpr std::size_t rows_per_thread = 512; // below this a thread costs more than it saves

// Columns c0..c0+k-1 of L on rows [from, to), from >= c0 (above its diagonal a column holds
// exact zeros, which add nothing): the row sums gain sum_j |L(r,j)|^2 and sum_j d(j)|L(r,j)|^2;
// true when every entry is finite.  No branch in the loop, so that it runs at the speed of
// reading L.
template <bool complex>
bool add_columns(const MatrixView &L, const Matrix &d, std::size_t c0, std::size_t k,
                 std::size_t from, std::size_t to, double *row_norm, double *diagonal) {
    const std::size_t n = static_cast<std::size_t>(L.rows);
    const double most = std::numeric_limits<double>::max();
    const double *re[block], *im[block];
    double sign[block];
    for (std::size_t j = 0; j < k; ++j) {
        re[j] = L.re + (c0 + j) * n;
        im[j] = complex ? L.im + (c0 + j) * n : nullptr;
        sign[j] = d.re[c0 + j];
    }
    int bad = 0;
    for (std::size_t r = from; r < to; ++r) {
        double norm = row_norm[r], diag = diagonal[r];
        for (std::size_t j = 0; j < k; ++j) {
            const double x = re[j][r], y = complex ? im[j][r] : 0.0;
            bad |= !(std::fabs(x) <= most) | !(std::fabs(y) <= most);
            const double a2 = x * x + y * y; // |L(r,j)|^2
            norm += a2;
            diag += sign[j] * a2;
        }
        row_norm[r] = norm;
        diagonal[r] = diag;
    }
    return bad == 0;
}


// Rows [from, to) of every column: each row's sums run over the columns in one order whatever
// the split, so the figures do not depend on the number of threads.  True when all finite.
bool scan_rows(const MatrixView &L, const Matrix &d, std::size_t from, std::size_t to,
               double *row_norm, double *diagonal) {
    const std::size_t m = static_cast<std::size_t>(L.cols);
    bool ok = true;
    for (std::size_t c0 = 0; c0 < m && c0 < to; c0 += block) {
        const std::size_t k = std::min(block, m - c0), start = std::max(from, c0);
        ok &= L.complex ? add_columns<true>(L, d, c0, k, start, to, row_norm, diagonal)
                        : add_columns<false>(L, d, c0, k, start, to, row_norm, diagonal);
    }
    return ok;
}

// The first entry, in column order, that is not finite.
void locate(const MatrixView &L, FactorScan &out) {
    const std::size_t n = static_cast<std::size_t>(L.rows), m = static_cast<std::size_t>(L.cols);
    for (std::size_t c = 0; c < m; ++c)
        for (std::size_t r = c; r < n; ++r) {
            const double x = L.re[r + c * n], y = L.complex ? L.im[r + c * n] : 0.0;
            if (finite(x) && finite(y)) continue;
            out.finite = false;
            out.row = static_cast<int>(r);
            out.column = static_cast<int>(c);
            out.value = finite(x) ? y : x;
            out.growth = std::numeric_limits<double>::quiet_NaN();
            return;
        }
}

// gamma = max_r norm(r) / max_r |diagonal(r)|, row(r) giving the pair (inf when the diagonal
// vanishes)
template <class Row> double growth_over_rows(std::size_t n, Row row) {
    double most_norm = 0.0, most_diagonal = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        const auto [norm, diagonal] = row(r);
        most_norm = std::fmax(most_norm, norm);
        most_diagonal = std::fmax(most_diagonal, std::fabs(diagonal));
    }
    return most_norm / most_diagonal;
}

// Whether the growth of a factor of k columns whose d has one sign is exactly 1 by its peak x:
// then N = 0 (or P = 0), and where x is finite, x*x > 0 and k*x*x stays well below the largest
// double, every row sum is finite and the largest is at least x*x > 0, so that
// max (P+N) / max |P-N| = max P / max P = 1 without forming a sum.
bool growth_is_one(double peak, std::size_t k) {
    const double square = peak * peak; // inf or NaN for a peak that is
    return square > 0.0 &&
           square <= std::numeric_limits<double>::max() / (2.0 * static_cast<double>(k));
}

bool both_signs(const Matrix &d) {
    return std::find(d.re.begin(), d.re.end(), 1.0) != d.re.end() &&
           std::find(d.re.begin(), d.re.end(), -1.0) != d.re.end();
}

} // namespace

FactorScan scan_kept(const MatrixView &L, const Matrix &d, const RowSums &kept) {
    if (both_signs(d)) return scan_sums(L, kept.P.data(), kept.N.data());
    if (!growth_is_one(kept.peak, d.re.size())) return scan_factor(L, d);
    FactorScan out;
    out.growth = 1.0;
    return out;
}

FactorScan scan_sums(const MatrixView &L, const double *P, const double *N) {
    FactorScan out;
    const std::size_t n = static_cast<std::size_t>(L.rows);
    for (std::size_t r = 0; r < n; ++r)
        if (!finite(P[r] + N[r])) { // inf or NaN in row r, or squares that overflow
            locate(L, out);
            if (!out.finite) return out;
            break;
        }
    out.growth = growth_over_rows(n, [&](std::size_t r) {
        return std::pair<double, double>{P[r] + N[r], P[r] - N[r]};
    });
    return out;
}

FactorScan scan_factor(const MatrixView &L, const Matrix &d) {
    FactorScan out;
    const std::size_t n = static_cast<std::size_t>(L.rows);
    std::vector<double> row_norm(n, 0.0), diagonal(n, 0.0);
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>({hw, max_threads, n / rows_per_thread})));
    // row r holds about r entries of the triangle: equal shares end at n*sqrt(t/threads)
    std::vector<std::size_t> bounds(threads + 1, n);
    for (unsigned t = 0; t < threads; ++t)
        bounds[t] = static_cast<std::size_t>(static_cast<double>(n) * std::sqrt(double(t) / threads));
    std::vector<char> ok(threads, 1);
    on_threads(threads, [&](unsigned t) {
        ok[t] = scan_rows(L, d, bounds[t], bounds[t + 1], row_norm.data(), diagonal.data());
    });
    for (char good : ok)
        if (!good) {
            locate(L, out);
            return out;
        }
    out.growth = growth_over_rows(n, [&](std::size_t r) {
        return std::pair<double, double>{row_norm[r], diagonal[r]};
    });
    return out;
}

double growth_bound(const FactorScan &scan, int n) {
    return static_cast<double>(n) * std::numeric_limits<double>::epsilon() * scan.growth;
}

} // namespace ldlgs
