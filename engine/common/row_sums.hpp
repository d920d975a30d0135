// The row sums of a factor's squared moduli, split by the sign of each step:
//
//     P(r) = sum over positive steps j <= r of |L(r,j)|^2,   N(r) = the same over negative steps,
//
// one running sum per row in step order, each term |L|^2 = re*re (real) or re*re + im*im
// (complex) formed on its own: P(r) = P(r) + |L(r,j)|^2 for j = 0, 1, ...  From them, the row
// norms of L are P + N and the diagonal of L diag(d) L^H is P - N.
//
// Beside them, the peak of a factor: the largest |x| over its stored values (real and imaginary
// parts alike) as the largest bit pattern with the sign bit cleared.  Those patterns order as
// the magnitudes do, and NaN patterns lie above inf, which lies above every finite value; an
// integer maximum is exact and independent of the order, so the peak has the same bits however
// the values are split among vector lanes and threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace quorvel {

// sum(r) = sum(r) + |x(r)|^2 for r = 0..len-1; x split into real and imaginary parts (im null:
// real)
inline void add_squares(double *__restrict sum, const double *__restrict re,
                        const double *__restrict im, std::size_t len) {
    if (im == nullptr)
        for (std::size_t r = 0; r < len; ++r) sum[r] = sum[r] + re[r] * re[r];
    else
        for (std::size_t r = 0; r < len; ++r) sum[r] = sum[r] + (re[r] * re[r] + im[r] * im[r]);
}

// sum(r) = sum(r) + |z(r)|^2 for r = 0..len-1, z interleaved complex (re, im pairs)
inline void add_interleaved_squares(double *__restrict sum, const double *__restrict z,
                                    std::size_t len) {
    for (std::size_t r = 0; r < len; ++r)
        sum[r] = sum[r] + (z[2 * r] * z[2 * r] + z[2 * r + 1] * z[2 * r + 1]);
}

// the sign bit of a double's pattern, cleared to give |x|
constexpr std::uint64_t magnitude_mask = ~(std::uint64_t{1} << 63);

// the pattern of |x|: non-negative as a signed 64-bit integer, so signed and unsigned maxima agree
inline std::int64_t magnitude_bits(double x) {
    std::int64_t b;
    std::memcpy(&b, &x, sizeof b);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(b) & magnitude_mask);
}

// the double whose pattern is `bits`
inline double from_bits(std::int64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// peak = max(peak, pattern of |x(r)|) for r = 0..len-1 (a loop the compiler keeps in vectors)
inline void add_peak(std::int64_t &peak, const double *__restrict x, std::size_t len) {
    std::int64_t top = peak;
    for (std::size_t r = 0; r < len; ++r) {
        const std::int64_t b = magnitude_bits(x[r]);
        top = b > top ? b : top;
    }
    peak = top;
}

// Columns per turn of the pass over a factor: each row's two sums are loaded and stored once a
// turn instead of once a column (the pass reads L at the speed of memory that way).
constexpr std::uint32_t sum_columns = 8;

// P, N (either may be null) over rows [from, to) of the first k columns of L (n x k or wider,
// column-major; L_im null for a real factor), the signs in d: the same additions in the same
// order for each row as the fused steps make, whatever the split of the rows.  A turn takes
// columns j0 .. j0+7 together from row j0 on: above its diagonal a column holds exact +0, whose
// square added leaves a sum as it is, and a column of the other sign adds +0 the same way.  The
// rows' sums start at 0.0 here.
inline void factor_row_sums(const double *L_re, const double *L_im, const double *d,
                            std::uint32_t n, std::uint32_t k, std::uint32_t from, std::uint32_t to,
                            double *P, double *N) {
    if (from >= to) return;
    for (double *sum : {P, N})
        if (sum != nullptr)
            for (std::uint32_t r = from; r < to; ++r) sum[r] = 0.0;
    for (std::uint32_t j0 = 0; j0 < k && j0 < to; j0 += sum_columns) {
        const std::uint32_t w = k - j0 < sum_columns ? k - j0 : sum_columns;
        const std::uint32_t r0 = from > j0 ? from : j0;
        const double *re[sum_columns], *im[sum_columns];
        bool positive[sum_columns];
        for (std::uint32_t c = 0; c < w; ++c) {
            re[c] = L_re + std::size_t{j0 + c} * n;
            im[c] = L_im != nullptr ? L_im + std::size_t{j0 + c} * n : nullptr;
            positive[c] = d[j0 + c] > 0.0;
        }
        for (std::uint32_t r = r0; r < to; ++r) {
            double p = P != nullptr ? P[r] : 0.0, q = N != nullptr ? N[r] : 0.0;
            for (std::uint32_t c = 0; c < w; ++c) {
                const double a2 = L_im == nullptr ? re[c][r] * re[c][r]
                                                  : re[c][r] * re[c][r] + im[c][r] * im[c][r];
                p = p + (positive[c] ? a2 : 0.0);
                q = q + (positive[c] ? 0.0 : a2);
            }
            if (P != nullptr) P[r] = p;
            if (N != nullptr) N[r] = q;
        }
    }
}

// the peak's pattern over rows [from, to) of the first k columns of L, as factor_row_sums reads them
inline std::int64_t factor_peak(const double *L_re, const double *L_im, std::uint32_t n,
                                std::uint32_t k, std::uint32_t from, std::uint32_t to) {
    std::int64_t peak = 0;
    if (from >= to) return peak;
    for (std::uint32_t j = 0; j < k; ++j)
        for (const double *plane : {L_re, L_im})
            if (plane != nullptr) add_peak(peak, plane + std::size_t{j} * n + from, to - from);
    return peak;
}

} // namespace quorvel
