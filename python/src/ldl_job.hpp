// One batch of factorizations R_k - F R_k F^H = G_k J G_k^H -> L_k diag(d_k) L_k^H, one slice each,
// with each factor's growth and a check that it holds no inf or NaN.
#ifndef QUORVEL_PY_LDL_JOB_HPP
#define QUORVEL_PY_LDL_JOB_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "buffers.hpp"
#include "outcome.hpp"
#include "sparse_operator.hpp"
#include "quorvel.h"
#include "slices.hpp"

namespace quorvel_py {

struct ldl_job : counted_job {

    number_kind kind;
    std::uint32_t n, p, q, m;
    std::size_t slices;
    unsigned engine_threads; // threads of one engine call, 0 the engine's choice (a batch: 1)
    unsigned touch_threads;  // threads that fault in a single call's fresh L
    std::uint32_t stores = QUORVEL_STORES_BY_SIZE; // how the engine writes each L_k
    on_failure policy;
    input_check check;

    strided_source source; // the caller's G, (slices, n, p + q)
    sparse_operator F;

    // per slice k: G_k (work copy, overwritten), L_k, d_k, the growth, completed steps, outcome
    buffer<double> G, L, d, growth;
    buffer<std::uint32_t> info;
    buffer<slice_status> status;

    std::size_t doubles_per_number() const { return kind == number_kind::complex ? 2 : 1; }
    std::size_t g_len() const { return std::size_t{n} * (std::size_t{p} + q) * doubles_per_number(); }
    std::size_t l_len() const { return std::size_t{n} * m * doubles_per_number(); }
    std::size_t result_bytes() const { return (l_len() + m) * sizeof(double); } // L_k and d_k

    struct scratch {
        buffer<double> im;         // complex: the engine's imaginary parts of L_k
        buffer<double> row_abs2;   // the growth's P(i): sum of |L(i, j)|^2 over positive steps j
        buffer<double> row_signed; // the growth's N(i): the same over negative steps
                                   // (both made by the engine as it writes L_k, where d_k holds
                                   // both signs)
        double peak = 0.0;         // the largest |value| the engine wrote to L_k
    };

    bool load(std::size_t k, scratch &);
    bool run(std::size_t k, scratch &s);

  private:
    std::int32_t engine_call(double *g, double *l, double *l_im, double *dd, scratch &s) const;
    std::uint32_t growth_of(const double *l, const double *dd, scratch &s, double &gamma) const;
    void sums_of(const double *l, const double *dd, scratch &s) const;
};

// The one place a slice meets the engine: a single call runs on the count set or asked for (by
// default 0, the engine's own choice), each slice of a batch on its worker's thread alone
// (engine_threads = 1).  The engine
// also keeps the largest |value| it writes to L, and makes the growth's row sums P and N as it
// writes the columns of L where d holds both signs.
inline std::int32_t ldl_job::engine_call(double *g, double *l, double *l_im, double *dd,
                                         scratch &s) const {
    if (!s.row_abs2) {
        s.row_abs2 = allocate<double>(n, "the growth's row sums (" + std::to_string(n) + " doubles)");
        s.row_signed = allocate<double>(n, "the growth's row sums (" + std::to_string(n) + " doubles)");
    }
    const quorvel_ldl_options o{engine_threads, stores, s.row_abs2.get(), s.row_signed.get()};
    if (kind == number_kind::real)
        return ::quorvel_real_ldl_gs_peak(F.counts.data(), F.cols.data(), F.vals_re.data(), g, p,
                                          q, n, m, l, dd, &o, &s.peak);
    return ::quorvel_complex_ldl_gs_peak(F.counts.data(), F.cols.data(), F.vals_re.data(),
                                         F.vals_im.data(), g, p, q, n, m, l, l_im, dd, &o, &s.peak);
}

// Whether the growth of a factor of k columns whose d has one sign is exactly 1 by its peak x:
// then N = 0 (or P = 0), and where x is finite, x*x > 0 and k*x*x stays well below the largest
// double, every row sum is finite and the largest is at least x*x > 0, so that
// max (P+N) / max |P-N| = max P / max P = 1 without forming a sum.
inline bool growth_is_one(double peak, std::uint32_t k) {
    const double square = peak * peak; // inf or NaN for a peak that is
    return square > 0.0 && square <= std::numeric_limits<double>::max() / (2.0 * k);
}

// whether the first k entries of d hold +1 and -1 both
inline bool both_signs(const double *dd, std::uint32_t k) {
    return std::find(dd, dd + k, 1.0) != dd + k && std::find(dd, dd + k, -1.0) != dd + k;
}

// P and N of the m columns of L (complex: interleaved) for a d of one sign, where the engine left
// them unmade: one running sum per row in step order, |L|^2 = re*re (+ im*im) formed first, the
// engine's own additions; the sum of the other sign all 0.0.
inline void ldl_job::sums_of(const double *l, const double *dd, scratch &s) const {
    double *sum = m > 0 && dd[0] < 0.0 ? s.row_signed.get() : s.row_abs2.get();
    std::fill_n(s.row_abs2.get(), n, 0.0);
    std::fill_n(s.row_signed.get(), n, 0.0);
    const bool complex = kind == number_kind::complex;
    for (std::uint32_t j = 0; j < m; ++j)
        for (std::uint32_t i = j; i < n; ++i) {
            const std::size_t e = std::size_t{j} * n + i;
            const double a2 = complex ? l[2 * e] * l[2 * e] + l[2 * e + 1] * l[2 * e + 1]
                                      : l[e] * l[e];
            sum[i] = sum[i] + a2;
        }
}

// gamma = max_i sum_j |L(i,j)|^2 / max_i |sum_j d(j) |L(i,j)|^2|, from the engine's row sums P(i)
// and N(i) of |L(i,j)|^2 over the positive and the negative steps: the row norms are P + N and
// the diagonal of L diag(d) L^H is P - N.  Returns m when L is finite, else the first column
// holding inf or NaN (searched for only when some P + N is not finite).  Squares that overflow
// from finite entries make gamma inf without failing the slice.  For a d of one sign, gamma = 1
// exactly from the peak where that is safe; elsewhere P and N are made from L first.
inline std::uint32_t ldl_job::growth_of(const double *l, const double *dd, scratch &s,
                                        double &gamma) const {
    if (!both_signs(dd, m)) {
        if (growth_is_one(s.peak, m)) {
            gamma = 1.0;
            return m;
        }
        sums_of(l, dd, s);
    }
    const double *const P = s.row_abs2.get(), *const N = s.row_signed.get();
    double top = 0.0, diag = 0.0;
    bool finite = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double row = P[i] + N[i];
        finite = finite && row <= std::numeric_limits<double>::max(); // false for inf and NaN
        top = std::max(top, row);
        diag = std::max(diag, std::fabs(P[i] - N[i]));
    }
    gamma = top / diag;
    if (finite) return m;
    const std::size_t per = doubles_per_number();
    for (std::uint32_t j = 0; j < m; ++j)
        for (std::size_t e = std::size_t{j} * n * per; e < (std::size_t{j} + 1) * n * per; ++e)
            if (!std::isfinite(l[e])) return j;
    gamma = std::numeric_limits<double>::infinity();
    return m;
}

// G_k from the caller's strides into the job's column-major work slice; false when it holds NaN
// or infinity and the call checks for them
inline bool ldl_job::load(std::size_t k, scratch &) {
    const std::size_t w = std::size_t{p} + q;
    double *dst = G.get() + k * g_len();
    const bool finite = kind == number_kind::real
                            ? source.copy(k, dst, n, w)
                            : source.copy(k, reinterpret_cast<std::complex<double> *>(dst), n, w);
    if (check == input_check::finite && !finite) {
        status[k] = slice_status::bad_input;
        return false;
    }
    return true;
}

inline bool ldl_job::run(std::size_t k, scratch &s) {
    double *g = G.get() + k * g_len();
    double *l = L.get() + k * l_len();
    double *dd = d.get() + k * m;
    double *l_im = nullptr;
    if (kind == number_kind::complex) {
        if (!s.im)
            s.im = allocate<double>(std::size_t{n} * m, "the imaginary parts of one factor (" +
                                                            std::to_string(n) + " x " +
                                                            std::to_string(m) + " doubles)");
        l_im = s.im.get();
    }
    // a single call's fresh L faulted in on several threads before the engine writes it: at
    // n = 4000, 15-21 ms a call (median) without, 10 ms with; the kernel zeroes each page in the
    // thread that touches it first, which on the engine's one thread would be all of them
    if (touch_threads > 1) {
        if (!L.get_deleter().reused) first_touch(l, l_len() * sizeof(double), touch_threads);
        if (l_im && !s.im.get_deleter().reused)
            first_touch(l_im, std::size_t{n} * m * sizeof(double), touch_threads);
    }
    // d starts as zeros: the engine writes +-1 for each completed step and nothing after a stop
    std::fill_n(dd, m, 0.0);
    const std::int32_t code = engine_call(g, l, l_im, dd, s);
    if (code == 1)
        throw out_of_memory("could not allocate the engine's scratch vector of max(p, q, n) = " +
                            std::to_string(std::max({p, q, n})) + " numbers");
    std::uint32_t steps = 0;
    while (steps < m && dd[steps] != 0.0) ++steps;
    if (kind == number_kind::complex) {
        // interleave in place from the back: pair e lands at doubles 2e and 2e+1, never below
        // the real part e it reads, and every real part below e still stands where the engine put it
        for (std::size_t e = std::size_t{n} * steps; e-- > 0;) {
            const double re = l[e];
            l[2 * e] = re;
            l[2 * e + 1] = l_im[e];
        }
    }
    slice_status outcome = slice_status::done;
    double gamma = std::numeric_limits<double>::quiet_NaN();
    if (code == 2) {
        outcome = row_norm_is_nan(kind, g, n, p, q, steps) ? slice_status::non_finite : slice_status::zero_minor;
    } else {
        const std::uint32_t bad = growth_of(l, dd, s, gamma);
        if (bad < m) outcome = slice_status::non_finite, steps = bad;
    }
    status[k] = outcome;
    info[k] = steps;
    growth[k] = gamma;
    const bool failed = outcome != slice_status::done;
    if (failed && policy == on_failure::nan) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::fill_n(l, l_len(), nan);
        std::fill_n(dd, m, nan);
        growth[k] = nan;
    }
    return failed;
}

} // namespace quorvel_py

#endif
