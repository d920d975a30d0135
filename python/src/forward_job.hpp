// One batch of one-pass forward substitutions, R_k - F R_k F^H = G_k J G_k^H and Y_k = L_k^-1 B_k
// with no factor stored, one slice each, and what each slice's pivots and Y_k give: sign and
// log|det R_k|, B_k^H R_k^-1 B_k, or the Gaussian log-likelihood of the columns of B_k.
#ifndef QUORVEL_PY_FORWARD_JOB_HPP
#define QUORVEL_PY_FORWARD_JOB_HPP

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "buffers.hpp"
#include "outcome.hpp"
#include "quorvel.h"
#include "slices.hpp"
#include "sparse_operator.hpp"

namespace quorvel_py {

// What a slice's pass yields besides its signs d_k.
enum class forward_product {
    pivots,    // sign and log|det R_k|; no right-hand side
    whitened,  // Y_k = L_k^-1 B_k itself
    quad_form, // B_k^H R_k^-1 B_k = Y_k^H diag(d_k) Y_k, k x k
    loglik,    // per column b of B_k: the Gaussian log-density of b with covariance R_k
};

// (sign, log|det|) of L diag(d) L^H from the m pivots of L and d: sign = prod d(i), and
// log|det| = sum_i log |L(i,i)|^2 in index order, |l|^2 = re*re + im*im for complex pivots
// (interleaved).  One order, so a slice has the bits of a single call.
inline void pivot_slogdet(number_kind kind, const double *diag, const double *d, std::uint32_t m,
                          double &sign, double &logabsdet) {
    bool negative = false;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < m; ++i) {
        negative = negative != (d[i] < 0.0);
        const double modulus = kind == number_kind::real
                                   ? diag[i] * diag[i]
                                   : diag[2 * i] * diag[2 * i] + diag[2 * i + 1] * diag[2 * i + 1];
        sum += std::log(modulus);
    }
    sign = negative ? -1.0 : 1.0;
    logabsdet = sum;
}

struct forward_job : counted_job {

    number_kind kind;
    forward_product product;
    std::uint32_t n, p, q, k; // k right-hand sides per slice (0 for the pivots alone)
    std::size_t slices;
    unsigned engine_threads; // threads of one engine call (a batch runs its slices one per thread)
    on_failure policy;
    input_check check;

    strided_source G_source, B_source; // the caller's G (slices, n, p+q) and B (slices, n, k)
    sparse_operator F;

    // per slice: d_k, and what the product asks for (the others stay empty)
    buffer<double> d, sign, logdet, Y, Q, value;
    buffer<std::uint32_t> info;
    buffer<slice_status> status;

    std::size_t per_number() const { return kind == number_kind::complex ? 2 : 1; }
    std::size_t g_len() const { return std::size_t{n} * (std::size_t{p} + q) * per_number(); }
    std::size_t b_len() const { return std::size_t{n} * k * per_number(); }
    std::size_t q_len() const { return std::size_t{k} * k * per_number(); }
    // d_k and what the product writes per slice
    std::size_t result_bytes() const {
        const std::size_t per_slice = product == forward_product::whitened ? b_len()
                                      : product == forward_product::quad_form ? q_len()
                                                                              : std::size_t{k} + 2;
        return (n + per_slice) * sizeof(double);
    }

    struct scratch {
        buffer<double> g;    // G_k, overwritten by the pass
        buffer<double> b;    // B_k, overwritten by Y_k, when Y_k is not itself a result
        buffer<double> diag; // the pivots L(i,i)
    };

    bool load(std::size_t s, scratch &w);
    bool run(std::size_t s, scratch &w);

  private:
    double *rhs(std::size_t s, scratch &w) const {
        return product == forward_product::whitened ? Y.get() + s * b_len() : w.b.get();
    }
    std::uint32_t first_non_finite(const double *diag, const double *y) const;
    void products(std::size_t s, const double *diag, const double *y);
    void mark_failed(std::size_t s);
};

// G_s and B_s from the caller's strides into column-major work arrays; false when one holds NaN
// or infinity and the call checks for them
inline bool forward_job::load(std::size_t s, scratch &w) {
    if (!w.g) {
        w.g = allocate<double>(g_len(), "the work copy of the generator");
        w.diag = allocate<double>(std::size_t{n} * per_number(), "the pivots");
        if (product != forward_product::whitened && k > 0)
            w.b = allocate<double>(b_len(), "the work copy of the right-hand sides");
    }
    const std::size_t width = std::size_t{p} + q;
    const bool real = kind == number_kind::real;
    const auto copy = [&](const strided_source &from, double *to, std::size_t cols) {
        return real ? from.copy(s, to, n, cols)
                    : from.copy(s, reinterpret_cast<std::complex<double> *>(to), n, cols);
    };
    const bool g_finite = copy(G_source, w.g.get(), width);
    const bool b_finite = k == 0 || copy(B_source, rhs(s, w), k);
    if (check == input_check::finite && !(g_finite && b_finite)) {
        status[s] = g_finite ? slice_status::bad_rhs : slice_status::bad_input;
        return false;
    }
    return true;
}

// The first step whose pivot or row of Y is not finite, n when all are finite.  Row i of Y is
// final at step i, and an inf in column i of L reaches the rows of Y below (as inf, or as NaN
// against a zero), so with right-hand sides this sees every overflow of the factor.
inline std::uint32_t forward_job::first_non_finite(const double *diag, const double *y) const {
    const std::size_t per = per_number();
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::size_t e = 0; e < per; ++e)
            if (!std::isfinite(diag[i * per + e])) return i;
        for (std::uint32_t c = 0; c < k; ++c)
            for (std::size_t e = 0; e < per; ++e)
                if (!std::isfinite(y[(i + std::size_t{c} * n) * per + e])) return i;
    }
    return n;
}

// What the product asks for from a completed pass, each sum in index order
inline void forward_job::products(std::size_t s, const double *diag, const double *y) {
    const double *ds = d.get() + s * n;
    const bool real = kind == number_kind::real;
    const auto re = [&](std::size_t i, std::uint32_t c) { return real ? y[i + std::size_t{c} * n] : y[2 * (i + std::size_t{c} * n)]; };
    const auto im = [&](std::size_t i, std::uint32_t c) { return real ? 0.0 : y[2 * (i + std::size_t{c} * n) + 1]; };
    if (product == forward_product::pivots || product == forward_product::loglik)
        pivot_slogdet(kind, diag, ds, n, sign[s], logdet[s]);
    if (product == forward_product::quad_form) {
        // Q(a,b) = sum_i conj(y(i,a)) (d(i) y(i,b)), the upper triangle, mirrored conjugate
        double *qs = Q.get() + s * q_len();
        for (std::uint32_t b = 0; b < k; ++b)
            for (std::uint32_t a = 0; a <= b; ++a) {
                double sr = 0.0, si = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double wr = ds[i] * re(i, b), wi = ds[i] * im(i, b);
                    sr += real ? re(i, a) * wr : re(i, a) * wr + im(i, a) * wi;
                    if (!real) si += re(i, a) * wi - im(i, a) * wr;
                }
                const std::size_t ab = std::size_t{a} * k + b, ba = std::size_t{b} * k + a;
                if (real) {
                    qs[ab] = sr, qs[ba] = sr;
                } else {
                    qs[2 * ab] = sr, qs[2 * ab + 1] = si;
                    qs[2 * ba] = sr, qs[2 * ba + 1] = a == b ? si : -si;
                }
            }
    }
    if (product == forward_product::loglik) {
        // real: -(y^T R^-1 y + log det R + n log 2 pi) / 2; complex (circularly symmetric):
        // -(y^H R^-1 y + log det R + n log pi); R^-1 = L^-H L^-1 as every d(i) is +1
        constexpr double pi = 3.141592653589793;
        const double norm = static_cast<double>(n) * std::log(real ? 2.0 * pi : pi);
        for (std::uint32_t c = 0; c < k; ++c) {
            double quad = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                quad += real ? re(i, c) * re(i, c) : re(i, c) * re(i, c) + im(i, c) * im(i, c);
            value[s * k + c] = real ? -0.5 * (quad + logdet[s] + norm) : -(quad + logdet[s] + norm);
        }
    }
}

// NaN in every result of slice s (errors="nan")
inline void forward_job::mark_failed(std::size_t s) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill_n(d.get() + s * n, n, nan);
    if (sign) sign[s] = nan, logdet[s] = nan;
    if (Y) std::fill_n(Y.get() + s * b_len(), b_len(), nan);
    if (Q) std::fill_n(Q.get() + s * q_len(), q_len(), nan);
    if (value) std::fill_n(value.get() + s * k, k, nan);
}

inline bool forward_job::run(std::size_t s, scratch &w) {
    double *ds = d.get() + s * n;
    double *y = k > 0 ? rhs(s, w) : nullptr;
    // d starts as zeros: the engine writes +-1 for each completed step and nothing after a stop
    std::fill_n(ds, n, 0.0);
    const std::int32_t code =
        kind == number_kind::real
            ? ::quorvel_real_forward(F.counts.data(), F.cols.data(), F.vals_re.data(), w.g.get(), p,
                                     q, n, n, y, k, n, w.diag.get(), ds, engine_threads)
            : ::quorvel_complex_forward(F.counts.data(), F.cols.data(), F.vals_re.data(),
                                        F.vals_im.data(), w.g.get(), p, q, n, n, y, k, n,
                                        w.diag.get(), ds, engine_threads);
    if (code == 1)
        throw out_of_memory("could not allocate the engine's work space of max(p, q, n) + n = " +
                            std::to_string(std::max({p, q, n}) + std::size_t{n}) + " numbers");
    std::uint32_t steps = 0;
    while (steps < n && ds[steps] != 0.0) ++steps;
    slice_status outcome = slice_status::done;
    if (code == 2) {
        outcome = row_norm_is_nan(kind, w.g.get(), n, p, q, steps) ? slice_status::non_finite
                                                                   : slice_status::zero_minor;
    } else if ((steps = first_non_finite(w.diag.get(), y)) < n) {
        outcome = slice_status::non_finite;
    } else if (product == forward_product::loglik) {
        const std::uint32_t negative =
            static_cast<std::uint32_t>(std::find_if(ds, ds + n, [](double x) { return x < 0.0; }) - ds);
        if (negative < n) outcome = slice_status::not_definite, steps = negative;
    }
    if (outcome == slice_status::done) products(s, w.diag.get(), y);
    status[s] = outcome;
    info[s] = steps;
    const bool failed = outcome != slice_status::done;
    if (failed && policy == on_failure::nan) mark_failed(s);
    return failed;
}

} // namespace quorvel_py

#endif
