// One batch of one-pass forward substitutions through quorvel_forward, R_k - F R_k F^H =
// G_k J G_k^H and Y_k = L_k^-1 B_k with no factor stored, and what each slice's pivots and Y_k
// give: sign and log|det R_k|, B_k^H R_k^-1 B_k, or the Gaussian log-likelihood of the columns
// of B_k.
#ifndef QUORVEL_PY_FORWARD_JOB_HPP
#define QUORVEL_PY_FORWARD_JOB_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include <vector>

#include "buffers.hpp"
#include "call.hpp"
#include "outcome.hpp"
#include "quorvel.h"
#include "sparse_operator.hpp"

namespace quorvel_py {

// What a slice's pass yields besides its signs d_k.
enum class forward_product {
    pivots,    // sign and log|det R_k|; no right-hand side
    whitened,  // Y_k = L_k^-1 B_k itself
    quad_form, // B_k^H R_k^-1 B_k = Y_k^H diag(d_k) Y_k, k x k
    quad,      // its diagonal alone, b^H R_k^-1 b for each column b: the library's sums, which
               // are the diagonal's bits (d(i) = +-1 multiplies exactly)
    loglik,    // per column b of B_k: the Gaussian log-density of b with covariance R_k
};

struct forward_job : counted_job {

    number_kind kind;
    forward_product product;
    std::uint32_t n, p, q, k; // k right-hand sides per slice (0 for the pivots alone)
    std::size_t slices;
    unsigned threads; // the library's count: a batch's slices at once, or one slice's team
    on_failure policy;
    bool check_finite;

    strided_source G_source, B_source; // the caller's G (slices, n, p+q) and B (slices, n, k)
    generator_view G;                  // G as the library reads it: in place, or a copy
    sparse_operator F;

    // per slice: d_k, the pivots, B_k (becoming Y_k: a result for whiten), and what the
    // product asks for (the others stay empty)
    buffer<double> d, diag, sign, logdet, Y, Q, value;
    buffer<std::uint32_t> info, inertia; // inertia: the counts of +1 and -1 in d (loglik)
    buffer<slice_status> status;
    buffer<quorvel_trust> trust;

    volatile std::int32_t cancel = 0;
    std::atomic<bool> reading{true};

    std::size_t per_number() const { return kind == number_kind::complex ? 2 : 1; }
    std::size_t b_len() const { return std::size_t{n} * k * per_number(); }
    std::size_t q_len() const { return std::size_t{k} * k * per_number(); }

    void execute();
    void beside() {
        if (check_finite && G.in_place) G.look(G_source, kind);
    }

  private:
    std::uint32_t first_non_finite(const double *diag, const double *y) const;
    void products(std::size_t s, const double *y);
    void mark_failed(std::size_t s);
    void outcome(const std::vector<quorvel_status> &st);
    void finish_completed(std::size_t s, const quorvel_status &st);
};

// rows of results (a slice's n) below which another thread for the products does not pay
constexpr std::size_t products_share = std::size_t{1} << 16;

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

// What the product asks for from a completed pass beyond the library's sign and log|det|, each
// sum in index order
inline void forward_job::products(std::size_t s, const double *y) {
    const double *ds = d.get() + s * n;
    const bool real = kind == number_kind::real;
    const auto re = [&](std::size_t i, std::uint32_t c) { return real ? y[i + std::size_t{c} * n] : y[2 * (i + std::size_t{c} * n)]; };
    const auto im = [&](std::size_t i, std::uint32_t c) { return real ? 0.0 : y[2 * (i + std::size_t{c} * n) + 1]; };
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
        // -(y^H R^-1 y + log det R + n log pi).  value holds the library's y^H diag(d) y, the
        // running sum in row order of |y(i)|^2 as every d(i) is +1
        constexpr double pi = 3.141592653589793;
        const double norm = static_cast<double>(n) * std::log(real ? 2.0 * pi : pi);
        for (std::uint32_t c = 0; c < k; ++c) {
            const double quad = value[s * k + c];
            value[s * k + c] = real ? -0.5 * (quad + logdet[s] + norm) : -(quad + logdet[s] + norm);
        }
    }
}

// NaN in every result of slice s (errors="nan")
inline void forward_job::mark_failed(std::size_t s) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill_n(d.get() + s * n, n, nan);
    if (sign) sign[s] = nan, logdet[s] = nan;
    if (product == forward_product::whitened) std::fill_n(Y.get() + s * b_len(), b_len(), nan);
    if (Q) std::fill_n(Q.get() + s * q_len(), q_len(), nan);
    if (value) std::fill_n(value.get() + s * k, k, nan);
}

// The copy of B (and of G where not read in place), the library's pass over every slice, then
// each slice's outcome.  B is copied once per slice, since the pass overwrites it with Y.
inline void forward_job::execute() {
    std::vector<bool> b_finite(slices, true);
    G.take(G_source, kind, cancel);
    if (product != forward_product::pivots) {
        batch_copy B = copy_batch(B_source, kind, true, b_finite, cancel,
                                  "the right-hand sides (" + std::to_string(slices) + " x " +
                                      std::to_string(n) + " x " + std::to_string(k) + " numbers)");
        Y = std::move(B.data);
    }
    if (!G.in_place) reading = false; // from here on nothing of the caller's is read
    if (cancel != 0) return;
    std::fill_n(status.get(), slices, slice_status::not_run);
    std::fill_n(info.get(), slices, 0u);
    // an argument error, whatever the policy: the call raises for the first one (a G read in
    // place is looked at beside the library's call, whose results then go unused)
    const auto unfit = [&] {
        if (!check_finite) return false;
        bool any = false;
        for (std::size_t s = 0; s < slices; ++s)
            if (!G.finite[s] || !b_finite[s]) {
                status[s] = G.finite[s] ? slice_status::bad_rhs : slice_status::bad_input;
                any = true;
            }
        return any;
    };
    const bool b_unfit = std::find(b_finite.begin(), b_finite.end(), false) != b_finite.end();
    if (check_finite && G.in_place && b_unfit) {
        G.look(G_source, kind); // B is unfit already: no call
        reading = false;
    }
    if (G.looked == 2 && unfit()) return;
    std::vector<quorvel_status> st(std::max<std::size_t>(slices, 1));
    const quorvel_operator op = F.descriptor();
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    o.errors = policy == on_failure::nan ? QUORVEL_ERRORS_NAN : QUORVEL_ERRORS_STOP;
    o.cancel = &cancel;
    // under STOP the library runs every slice before the first failing one, which the call
    // raises for
    const quorvel_generator gen{n, p, q, kind == number_kind::complex ? 1u : 0u, G.data, G.ld,
                                slices, G.stride};
    quorvel_forward_out out{};
    out.B = k > 0 ? Y.get() : nullptr;
    out.k = k;
    out.ldb = n;
    out.B_stride = std::size_t{n} * k;
    out.diag = diag.get();
    out.diag_stride = n;
    out.d = d.get();
    out.d_stride = n;
    out.logdet = logdet ? logdet.get() : nullptr;
    out.sign = sign ? sign.get() : nullptr;
    out.inertia = inertia ? inertia.get() : nullptr;
    const bool quad = product == forward_product::quad || product == forward_product::loglik;
    out.quad = quad ? value.get() : nullptr;
    out.status = st.data();
    out.trust = trust.get();
    check_call(::quorvel_forward(&op, &gen, n, &out, &o), st[0]);
    // the library writes every d of a slice it ran (0.0 past its steps); a slice it did not run
    // holds zeros, as the errors show them.  Here rather than before the call: a pass over all
    // of d cost 1.7 ms on the call's thread (2000 x 256, its fresh pages faulted in)
    for (std::size_t s = 0; s < slices; ++s)
        if (st[s].code == QUORVEL_CANCELLED || st[s].code == QUORVEL_NO_MEMORY)
            std::fill_n(d.get() + s * n, n, 0.0);
    if (G.in_place) {
        if (check_finite) G.look(G_source, kind);
        reading = false;
        if (unfit()) {
            std::fill_n(trust.get(), slices, quorvel_trust{}); // as for slices not run
            return;
        }
    }
    outcome(st);
}

// Each slice's status and steps from the library's, as for the factor; a completed pass whose
// pivots or Y are not finite has overflowed, and one with a negative pivot is no covariance
// where the log-likelihood needs one.
inline void forward_job::outcome(const std::vector<quorvel_status> &st) {
    const std::size_t per = per_number();
    const std::size_t g_len = std::size_t{n} * (std::size_t{p} + q) * per;
    const auto completed = [&](std::size_t s) {
        return st[s].code == QUORVEL_OK || st[s].code == QUORVEL_NOT_FINITE;
    };
    // the completed slices' checks and products: a few numbers for a slice the library found
    // finite, a pass over the results for one it did not, and the k x k forms a pass over Y,
    // shared among the call's threads (on the call's thread alone a pass over every slice's
    // results took as long as the library's batch on four)
    const unsigned team =
        product != forward_product::quad_form
            ? 1u
            : static_cast<unsigned>(std::max<std::size_t>(
                  1, std::min<std::size_t>(threads == 0 ? std::thread::hardware_concurrency() : threads,
                                           slices * n / products_share)));
    on_threads(team, [&](unsigned t) {
        for (std::size_t s = slices * t / team; s < slices * (t + 1) / team; ++s)
            if (completed(s)) finish_completed(s, st[s]);
    });
    bool failed = false;
    for (std::size_t s = 0; s < slices; ++s) {
        if (!completed(s)) {
            slice_status outcome = slice_status::not_run;
            std::uint32_t steps = 0;
            if (st[s].code == QUORVEL_BREAKDOWN) {
                steps = st[s].step;
                outcome = breakdown_outcome(st[s]);
            } else if (st[s].code == QUORVEL_NO_MEMORY && (!failed || policy == on_failure::nan)) {
                throw out_of_memory("could not allocate the engine's work space for one slice (" +
                                    byte_size(8.0 * per * (std::max({p, q, n}) + double(n) + g_len)) + ")");
            } // else not run: after an earlier failure, or cancelled (the caller has raised already)
            status[s] = outcome;
            info[s] = steps;
        }
        if (status[s] != slice_status::done && status[s] != slice_status::not_run) {
            failed = true;
            if (policy == on_failure::nan) mark_failed(s);
        }
    }
}

// A slice the library completed: not finite where its pivots or Y are not, not definite at its
// first negative pivot where the log-likelihood needs a covariance, else done with its products
inline void forward_job::finish_completed(std::size_t s, const quorvel_status &st) {
    const std::size_t per = per_number();
    slice_status outcome = slice_status::done;
    std::uint32_t steps = n;
    const double *ds = d.get() + s * n;
    const double *dg = diag.get() + s * n * per;
    const double *y = k > 0 ? Y.get() + s * b_len() : nullptr;
    // the library's OK says every pivot and every value of Y is finite
    if (st.code == QUORVEL_NOT_FINITE) {
        outcome = slice_status::non_finite;
        if ((steps = first_non_finite(dg, y)) == n) steps = st.step;
    } else if (product == forward_product::loglik && inertia[2 * s + 1] > 0) {
        const auto negative = static_cast<std::uint32_t>(
            std::find_if(ds, ds + n, [](double x) { return x < 0.0; }) - ds);
        outcome = slice_status::not_definite, steps = negative;
    }
    if (outcome == slice_status::done) products(s, y);
    status[s] = outcome;
    info[s] = steps;
}

} // namespace quorvel_py

#endif
