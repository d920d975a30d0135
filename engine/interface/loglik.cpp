// quorvel_loglik: the Gaussian log-likelihood of each column of Y and its gradient, per slice of
// a batch on the pool: the value alone by the forward pass, the gradient by its own sweep.
#include "interface.hpp"
#include "loglik_adjoint.hpp"
#include "shared/trust.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel::iface {

namespace {

// Written to every output of a failed slice when the options ask for QUORVEL_ERRORS_NAN.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The call's arguments as the batch reads them (status first looked for by run_call).
struct loglik_args {
    const double *Y;
    uint32_t k;
    // Both count elements, not doubles, so a complex call doubles them through per(). The leading
    // dimension ldy serves Y and dY alike.
    uint64_t ldy, Y_stride;
    const quorvel_loglik_out *o;
    quorvel_status *status;
};

// Buffers that outlive a slice: rowptr and col describe F and are kept, while the others are
// overwritten by each slice that uses them.
struct scratch {
    buffer<double> g, B, diag, d, ll;
    buffer<int64_t> rowptr;
    buffer<int32_t> col;
};

struct loglik_batch final : slice_batch<loglik_args> {
    // b where F (as w's rows hold it) is exactly the down-shift by b >= 1, else 0
    uint32_t shift_of(const scratch &w, uint32_t n) const {
        // For n = 4 and b = 1 the accepted pattern is rowptr 0,0,1,2,3 with columns 0,1,2 and unit
        // values. A nonzero result lets the sweep replace products with F by a move of rows, so a
        // near match must give 0.
        const int64_t *rp = w.rowptr.get();
        uint32_t b = 0;
        while (b < n && rp[b + 1] == rp[b]) ++b;
        // No leading empty row means no down-shift, and b = n means F has no entries at all.
        if (b == 0 || b >= n) return 0;
        for (uint32_t r = b; r < n; ++r) {
            const int64_t e = rp[r];
            if (rp[r + 1] != e + 1 || w.col.get()[e] != static_cast<int32_t>(r - b) ||
                F->re[e] != 1.0 || (F->im != nullptr && F->im[e] != 0.0))
                return 0;
        }
        return b;
    }
    void run() override { run_slices<scratch>(*this); }
    static bool fits(const loglik_args *a, const quorvel_generator *G, uint32_t m);
    static uint64_t slice_bytes(const loglik_args *a, const quorvel_generator *G, uint32_t m);
    quorvel_status slice(uint64_t s, scratch &w);
    void fill_failed(uint64_t s);
    std::size_t per() const { return G->complex != 0 ? 2 : 1; }
    // A Y_stride of 0 gives every slice the same Y.
    const double *Y_of(uint64_t s) const { return out->Y + s * out->Y_stride * per(); }
};

// every output of slice s NaN (QUORVEL_ERRORS_NAN)
void loglik_batch::fill_failed(uint64_t s) {
    // dG is filled as one block because its columns are packed at n, whereas dY goes column by
    // column so that padding between n and ldy stays untouched.
    const quorvel_loglik_out *o = out->o;
    const std::size_t n = G->n, w = G->p + G->q, k = out->k;
    if (o->loglik != nullptr) std::fill_n(o->loglik + s * k, k, nan);
    if (o->logdet != nullptr) o->logdet[s] = nan;
    if (o->dG != nullptr) std::fill_n(o->dG + s * o->dG_stride * per(), n * w * per(), nan);
    if (o->dY != nullptr)
        for (std::size_t c = 0; c < k; ++c)
            std::fill_n(o->dY + (s * o->dY_stride + c * out->ldy) * per(), n * per(), nan);
    if (o->trust != nullptr) o->trust[s] = trust::unknown();
}

quorvel_status loglik_batch::slice(uint64_t s, scratch &w) {
    // Three similar names meet here: out is the call's arguments, lo the caller's output struct,
    // and o the options.
    const quorvel_loglik_out *lo = out->o;
    const uint32_t n = G->n, width = G->p + G->q, k = out->k;
    const bool cx = G->complex != 0;
    const std::size_t pe = per();
    const bool grad = lo->dG != nullptr || lo->dY != nullptr;
    // Without QUORVEL_ERRORS_NAN the outputs keep whatever was written before the failure.
    const auto failed = [&](quorvel_status st) {
        if (o.errors == QUORVEL_ERRORS_NAN) fill_failed(s);
        return st;
    };
    // B is needed only for the value alone; the gradient sweep keeps its own copy of Y.
    if (!w.g.reserve(std::size_t{n} * width * pe) || !w.diag.reserve(std::size_t{n} * pe) ||
        !w.d.reserve(n) || !w.ll.reserve(k) ||
        (!grad && k > 0 && !w.B.reserve(std::size_t{n} * k * pe))) {
        // Set here as well because fill_failed runs only under QUORVEL_ERRORS_NAN.
        if (lo->trust != nullptr) lo->trust[s] = trust::unknown();
        return failed(slice_status(QUORVEL_NO_MEMORY, 0, s));
    }
    double *g = w.g.get(), *diag = w.diag.get(), *ll = w.ll.get();
    copy_slice(G, s, g);
    const double *Y = k > 0 ? Y_of(s) : nullptr;
    double logdet = 0.0;
    uint32_t steps = 0;
    quorvel_status st = slice_status(QUORVEL_OK, n, s);
    // The density's factor: 1/2 for real data, 1 for complex, paired with log 2pi or log pi below.
    const double mu = cx ? 1.0 : 0.5;
    if (grad) {
        if (w.rowptr.get() == nullptr) { // F row by row, 0-based, once per participant
            if (!w.rowptr.reserve(std::size_t{n} + 1)) {
                if (lo->trust != nullptr) lo->trust[s] = trust::unknown();
                return failed(slice_status(QUORVEL_NO_MEMORY, 0, s));
            }
            int64_t *rp = w.rowptr.get();
            rp[0] = 0;
            // A count of zero or less is an empty row: counts 0,1,2 give rowptr 0,0,1,3.
            for (uint32_t r = 0; r < n; ++r) rp[r + 1] = rp[r] + (F->counts.get()[r] > 0 ? F->counts.get()[r] : 0);
            if (!w.col.reserve(static_cast<std::size_t>(rp[n]))) {
                if (lo->trust != nullptr) lo->trust[s] = trust::unknown();
                return failed(slice_status(QUORVEL_NO_MEMORY, 0, s));
            }
            // F's columns are 1-based and the sweep indexes from 0.
            for (int64_t e = 0; e < rp[n]; ++e) w.col.get()[e] = F->cols.get()[e] - 1;
        }
        const loglik::rows_of_F rows{w.rowptr.get(), w.col.get(), F->re, F->im, shift_of(w, n)};
        double *dG = lo->dG != nullptr ? lo->dG + s * lo->dG_stride * pe : nullptr;
        double *dY = lo->dY != nullptr && k > 0 ? lo->dY + s * lo->dY_stride * pe : nullptr;
        // dG and dY are written straight into the caller's arrays, and only once all n steps have
        // succeeded; ll, logdet and diag go to local storage.
        const loglik::slice_result r = loglik::gradient_slice(
            rows, cx, g, n, G->p, G->q, Y, k, out->ldy, ll, &logdet, dG, dY, diag);
        if (r.code == QUORVEL_NO_MEMORY) {
            if (lo->trust != nullptr) lo->trust[s] = trust::unknown();
            return failed(slice_status(QUORVEL_NO_MEMORY, 0, s));
        }
        // n on success, otherwise the index of the step that broke down, so diag holds exactly
        // this many pivots.
        steps = r.step;
        if (r.code == QUORVEL_BREAKDOWN) {
            st = slice_status(QUORVEL_BREAKDOWN, r.step, s);
            st.detail = r.detail;
        }
        // The expansion is in place and must run downwards: going up, i = 0 would zero diag[1]
        // before pivot 1 had moved to diag[2].
        if (cx) // the sweep keeps the real pivots; the trust reads them as pairs below
            for (uint32_t i = steps; i-- > 0;) {
                diag[2 * i] = diag[i];
                diag[2 * i + 1] = 0.0;
            }
    } else {
        double *B = w.B.get(), *d = w.d.get();
        // Y is packed from leading dimension ldy to n, since the forward pass replaces B by L^-1 Y
        // and the caller's Y is const.
        for (uint32_t c = 0; c < k; ++c)
            std::copy_n(Y + c * out->ldy * pe, std::size_t{n} * pe, B + c * std::size_t{n} * pe);
        // Zeros make a step that was never reached read as not positive in the scan below.
        std::fill_n(d, n, 0.0);
        const int32_t code =
            cx ? quorvel_complex_forward(F->counts.get(), F->cols.get(), F->re, F->im, g, G->p,
                                         G->q, n, n, B, k, n, diag, d, engine_threads)
               : quorvel_real_forward(F->counts.get(), F->cols.get(), F->re, g, G->p, G->q, n, n,
                                      B, k, n, diag, d, engine_threads);
        if (code == 1) {
            if (lo->trust != nullptr) lo->trust[s] = trust::unknown();
            return failed(slice_status(QUORVEL_NO_MEMORY, 0, s));
        }
        while (steps < n && d[steps] > 0.0) ++steps;
        // The first d that is not positive marks the breakdown. A negative one is indefinite; zero
        // and NaN both fail the < 0 test and are told apart by breakdown_detail.
        if (steps < n) {
            st = slice_status(QUORVEL_BREAKDOWN, steps, s);
            st.detail = d[steps] < 0.0 ? QUORVEL_DETAIL_INDEFINITE
                                       : breakdown_detail(g, n, G->p, G->q, cx, steps);
        } else {
            // log det is twice the sum of log |L(i,i)|: pivots 2 and 3 give 2 log 6, about 3.58.
            for (uint32_t i = 0; i < n; ++i)
                logdet = logdet + 2.0 * std::log(cx ? std::hypot(diag[2 * i], diag[2 * i + 1])
                                                    : std::fabs(diag[i]));
            const double lp = std::log(cx ? M_PI : 2.0 * M_PI);
            for (uint32_t c = 0; c < k; ++c) {
                const double *z = B + c * std::size_t{n} * pe;
                double quad = 0.0;
                for (std::size_t e = 0; e < n * pe; ++e) quad = quad + z[e] * z[e];
                // Real case with n = 1, z = 1 and pivot 2: -0.5 (1 + 1.386 + 1.838), about -2.112.
                ll[c] = -mu * (quad + logdet + n * lp);
            }
        }
    }
    if (lo->trust != nullptr) {
        // After a breakdown only the pivots before it count. This must precede failed(), which may
        // replace the result by unknown.
        trust::pivots piv(n);
        for (uint32_t i = 0; i < steps; ++i)
            piv.add(1.0, cx ? std::hypot(diag[2 * i], diag[2 * i + 1]) : std::fabs(diag[i]));
        lo->trust[s] = trust::finish(piv, 1.0, n);
    }
    // A breakdown leaves before loglik and logdet are stored.
    if (st.code != QUORVEL_OK) return failed(st);
    // Overflow can pass every pivot test, so the results themselves are checked, the scalars first
    // and the gradients only while all is finite.
    bool finite = std::isfinite(logdet);
    for (uint32_t c = 0; c < k; ++c) finite = finite && std::isfinite(ll[c]);
    if (finite && lo->dG != nullptr) {
        const double *dG = lo->dG + s * lo->dG_stride * pe;
        for (std::size_t e = 0; e < std::size_t{n} * width * pe && finite; ++e) finite = std::isfinite(dG[e]);
    }
    if (finite && lo->dY != nullptr)
        for (uint32_t c = 0; c < k && finite; ++c) {
            // Only the n rows of each column are tested, as the padding up to ldy is the caller's.
            const double *dY = lo->dY + (s * lo->dY_stride + c * out->ldy) * pe;
            for (std::size_t e = 0; e < std::size_t{n} * pe && finite; ++e) finite = std::isfinite(dY[e]);
        }
    // Stored before the verdict, so non-finite values reach the caller unless failed() overwrites
    // them with NaN.
    if (lo->loglik != nullptr) std::copy_n(ll, k, lo->loglik + s * k);
    if (lo->logdet != nullptr) lo->logdet[s] = logdet;
    if (!finite) return failed(slice_status(QUORVEL_NOT_FINITE, n, s));
    return st;
}

// Strides matter only with more than one slice. Y may be shared through stride 0, but dG and dY
// need room per slice: n = 4 and p + q = 2 require dG_stride of at least 8.
bool loglik_batch::fits(const loglik_args *a, const quorvel_generator *G, uint32_t) {
    const quorvel_loglik_out *o = a->o;
    if (o == nullptr) return false;
    if (a->k > 0 && (a->Y == nullptr || a->ldy < G->n)) return false;
    if (G->batch <= 1) return true;
    if (a->k > 0 && a->Y_stride != 0 && a->Y_stride < a->ldy * a->k) return false;
    const uint64_t w = uint64_t{G->p} + G->q;
    if (o->dG != nullptr && o->dG_stride < uint64_t{G->n} * w) return false;
    if (o->dY != nullptr && a->k > 0 && o->dY_stride < a->ldy * a->k) return false;
    return true;
}

// Counts the gradient outputs alone: complex, n = 100, p + q = 2, k = 3 with both requested gives
// 16 (200 + 300) = 8000 bytes.
uint64_t loglik_batch::slice_bytes(const loglik_args *a, const quorvel_generator *G, uint32_t) {
    const uint64_t per = G->complex != 0 ? 2 : 1, w = uint64_t{G->p} + G->q;
    return 8 * per * ((a->o->dG != nullptr ? uint64_t{G->n} * w : 0) +
                      (a->o->dY != nullptr ? uint64_t{G->n} * a->k : 0));
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

extern "C" QUORVEL_API int32_t quorvel_loglik(const quorvel_operator *F, const quorvel_generator *G,
                                              const double *Y, uint32_t k, uint64_t ldy,
                                              uint64_t Y_stride, const quorvel_loglik_out *out,
                                              const quorvel_options *options) {
    // Tested before args is built, which reads out->status; a null G is passed on to run_call with
    // order 0.
    if (out == nullptr) return QUORVEL_INVALID;
    const loglik_args args{Y, k, ldy, Y_stride, out, out->status};
    return run_call<loglik_batch>(F, G, G != nullptr ? G->n : 0, &args, options);
}
