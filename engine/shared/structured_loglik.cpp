// quorvel_toeplitz_loglik and quorvel_block_toeplitz_loglik: the log-likelihood of a (block)
// Toeplitz covariance and its gradient in the first block row, through quorvel_loglik on a
// Cholesky-based generator and the displacement's gradient recovered from dl/dG.
#include "quorvel.h"
#include "optimised/tuning.hpp"
#include "superfast/toeplitz_column.hpp"
#include "toeplitz_gradient.hpp"
#include "trust.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Real and complex input share one arithmetic through this pair: get() fills im with 0 for real
// data, and put() drops it again on the way out.
struct cx {
    double re, im;
};
inline cx add(cx a, cx b) { return {a.re + b.re, a.im + b.im}; }
inline cx sub(cx a, cx b) { return {a.re - b.re, a.im - b.im}; }
inline cx mul(cx a, cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline cx conj(cx a) { return {a.re, -a.im}; }
inline cx scale(double s, cx a) { return {s * a.re, s * a.im}; }

// element (i, j) of a K-row array, column-major with leading dimension ld, as a complex value
inline cx get(const double *A, uint64_t ld, uint32_t i, uint64_t j, bool complex) {
    // The index counts elements, not doubles, and is formed in 64 bits. A complex element e takes
    // the doubles 2e and 2e + 1, so i = 1, j = 2, ld = 3 gives e = 7 and doubles 14 and 15.
    const uint64_t e = i + j * ld;
    return complex ? cx{A[2 * e], A[2 * e + 1]} : cx{A[e], 0.0};
}
inline void put(double *A, uint64_t ld, uint64_t i, uint64_t j, bool complex, cx v) {
    const uint64_t e = i + j * ld;
    if (complex) {
        A[2 * e] = v.re;
        A[2 * e + 1] = v.im;
    } else {
        // In the real case v.im is dropped. It is zero there, since every operand came from get()
        // or from real arithmetic.
        A[e] = v.re;
    }
}

// C (K x K lower, row-major) with C C^H = (T_0 + T_0^H) / 2; false where that is not positive
// definite (or not finite)
bool cholesky(const double *T, uint64_t ldt, uint32_t K, bool complex, std::vector<cx> &C) {
    // Row by row, each entry needs only the rows above and the entries to its left, so C can be
    // reused from slice to slice without clearing. The strict upper triangle is never written. For
    // T_0 = [4 2; 2 5] the rows come out as (2) and (1, 2).
    for (uint32_t i = 0; i < K; ++i)
        for (uint32_t j = 0; j <= i; ++j) {
            // Averaging with the conjugate transpose reads both triangles of T_0, so a slightly
            // non-Hermitian block is accepted, and a diagonal entry gets imaginary part 0.
            cx a = scale(0.5, add(get(T, ldt, i, j, complex), conj(get(T, ldt, j, i, complex))));
            for (uint32_t t = 0; t < j; ++t) a = sub(a, mul(C[i * K + t], conj(C[j * K + t])));
            if (i == j) {
                // The negated comparison also rejects NaN, and isfinite rejects infinity. A
                // non-finite entry left of the diagonal is caught here too, when its square is
                // subtracted from its row's pivot.
                if (!(a.re > 0.0) || !std::isfinite(a.re)) return false;
                C[i * K + i] = {std::sqrt(a.re), 0.0};
            } else {
                C[i * K + j] = scale(1.0 / C[j * K + j].re, a);
            }
        }
    return true;
}

// G = [X^H | Y^H] (n x 2K, ld n) with X = C^-1 [H_0 T_1 ... T_{N-1}], Y = X with its first
// block zeroed
void generator(const double *T, uint64_t ldt, uint32_t K, uint32_t N, bool complex,
               const std::vector<cx> &C, double *G) {
    // Solves C x = b by forward substitution for each column of the block row, and writes conj(x)
    // as one row of G. With K = 1 and T = [4 2 1], C is 2, x runs through 2, 1, 0.5, and G's rows
    // are (2, 0), (1, 1), (0.5, 0.5).
    const uint64_t n = uint64_t{N} * K;
    std::vector<cx> x(K);
    for (uint64_t col = 0; col < n; ++col) {
        for (uint32_t i = 0; i < K; ++i) {
            // The first K columns must use the same Hermitian part that cholesky() factored, so
            // that X's first block is C^H. Only here is col narrowed to 32 bits, where it is below
            // K.
            cx b = col < K ? scale(0.5, add(get(T, ldt, i, col, complex),
                                            conj(get(T, ldt, static_cast<uint32_t>(col), i, complex))))
                           : get(T, ldt, i, col, complex);
            for (uint32_t t = 0; t < i; ++t) b = sub(b, mul(C[i * K + t], x[t]));
            x[i] = scale(1.0 / C[i * K + i].re, b);
        }
        for (uint32_t a = 0; a < K; ++a) {
            put(G, n, col, a, complex, conj(x[a]));
            // The second K columns differ from the first only in the zero block, so X^H X - Y^H Y
            // keeps the first block row and column and cancels elsewhere.
            put(G, n, col, K + a, complex, col < K ? cx{0.0, 0.0} : conj(x[a]));
        }
    }
}

// dl/dT (K x n, ld K) from dl/dG (n x 2K, ld n): with M = (dG_+ + dG_-) / 2 and B = M C^-1,
// the first block column of the displacement's gradient, dT_0 = B_0's Hermitian part and
// dT_j = 2 B_j^H
void block_gradient(const double *dG, uint32_t K, uint32_t N, bool complex,
                    const std::vector<cx> &C, double *dT) {
    const uint64_t n = uint64_t{N} * K;
    std::vector<cx> B(n * K);
    for (uint64_t r = 0; r < n; ++r)
        for (uint32_t a = K; a-- > 0;) {
            // Solves B C = M one row at a time. C is lower triangular, so column a depends on the
            // columns after it and a must run downwards. e0 and e1 are the same row and column in
            // the two halves of dG.
            const uint64_t e0 = r + uint64_t{a} * n, e1 = r + uint64_t{K + a} * n;
            cx v = complex ? cx{0.5 * (dG[2 * e0] + dG[2 * e1]), 0.5 * (dG[2 * e0 + 1] + dG[2 * e1 + 1])}
                           : cx{0.5 * (dG[e0] + dG[e1]), 0.0};
            for (uint32_t b = a + 1; b < K; ++b) v = sub(v, mul(B[r * K + b], C[b * K + a]));
            // C's diagonal is real and positive whenever cholesky() returned true, which is why
            // this may be called only for slices that were factored.
            B[r * K + a] = scale(1.0 / C[a * K + a].re, v);
        }
    for (uint32_t a = 0; a < K; ++a)
        for (uint32_t b = 0; b < K; ++b)
            put(dT, K, a, b, complex, scale(0.5, add(B[a * K + b], conj(B[b * K + a]))));
    for (uint64_t col = K; col < n; ++col)
        for (uint32_t a = 0; a < K; ++a) {
            // Block j and its column b lead back to row j * K + b of B, which is col itself. With
            // K = 2, col = 5 gives j = 2, b = 1. The factor 2 is there because T_j stands in the
            // covariance twice, once conjugated below the diagonal.
            const uint64_t j = col / K, b = col % K;
            put(dT, K, a, col, complex, scale(2.0, conj(B[(j * K + b) * K + a])));
        }
}

} // namespace

// Works in three passes: factor each T_0 and build its generator, run quorvel_loglik once over the
// whole batch, then turn each dl/dG into dl/dT with the factor kept from the first pass.
extern "C" QUORVEL_API int32_t quorvel_block_toeplitz_loglik(
    const double *T, uint32_t K, uint32_t N, uint64_t ldt, uint32_t complex, uint64_t batch,
    uint64_t T_stride, const double *Y, uint32_t k, uint64_t ldy, uint64_t Y_stride,
    const quorvel_structured_loglik_out *out, const quorvel_options *options) {
    // The product of two 32-bit values fits 64 bits, so the limit below is tested on the true
    // order.
    const uint64_t n64 = uint64_t{K} * N;
    int32_t argument = 0;
    if (K == 0 || N == 0 || n64 > INT32_MAX || ldt < K || complex > 1 || (T == nullptr && batch > 0))
        argument = 1;
    else if (out == nullptr || (k > 0 && (Y == nullptr || ldy < n64)))
        argument = 6;
    // A fault in T's arguments is reported before one in Y's. Only status[0] is written, and out
    // itself may be null here.
    if (argument != 0) {
        if (out != nullptr && out->status != nullptr)
            out->status[0] = quorvel_status{QUORVEL_INVALID, argument, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_INVALID;
    }
    if (batch == 0) return QUORVEL_OK;
    const uint32_t n = static_cast<uint32_t>(n64);
    const bool cx_ = complex != 0;
    // per is the number of doubles in an element, slice the doubles in one n x 2K generator. For K
    // = 2, N = 3, complex, that is 6 * 4 * 2 = 48.
    const std::size_t per = cx_ ? 2 : 1, slice = std::size_t{n} * 2 * K * per;
    std::vector<double> G, dG;
    std::vector<cx> Cs;
    std::vector<quorvel_status> own;
    try {
        // The zero fill matters: a slice whose T_0 fails below is skipped and must still hold a
        // defined, zero generator.
        G.assign(slice * batch, 0.0);
        Cs.assign(std::size_t{K} * K * batch, cx{0.0, 0.0});
        if (out->dT != nullptr) dG.resize(slice * batch);
        // The gradient pass reads each slice's status, so one is kept here when the caller asks
        // for none.
        if (out->status == nullptr) own.resize(batch);
    } catch (...) {
        return QUORVEL_NO_MEMORY;
    }
    std::vector<cx> C(std::size_t{K} * K);
    for (uint64_t s = 0; s < batch; ++s) {
        const double *Ts = T + s * T_stride * per;
        // a T_0 that is not positive definite leaves a zero generator: breakdown at step 0
        if (!cholesky(Ts, ldt, K, cx_, C)) continue;
        generator(Ts, ldt, K, N, cx_, C, G.data() + s * slice);
        // C is overwritten by the next slice, while block_gradient() needs this one after the
        // whole batch has run.
        std::copy(C.begin(), C.end(), Cs.begin() + static_cast<std::ptrdiff_t>(s * K * K));
    }
    const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, K, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator Gd = {n, K, K, complex, G.data(), n, batch, std::size_t{n} * 2 * K};
    quorvel_status *status = out->status != nullptr ? out->status : own.data();
    quorvel_loglik_out lo = {};
    lo.loglik = out->loglik;
    lo.logdet = out->logdet;
    // dG is an internal buffer, requested only when dT is wanted. The strides count elements, not
    // doubles.
    lo.dG = out->dT != nullptr ? dG.data() : nullptr;
    lo.dG_stride = std::size_t{n} * 2 * K;
    lo.dY = out->dY;
    lo.dY_stride = ldy * k;
    lo.trust = out->trust;
    lo.status = status;
    const int32_t code = quorvel_loglik(&F, &Gd, Y, k, ldy, Y_stride, &lo, options);
    // Other failure codes go on, because a batch with one failed slice can still hold slices with
    // a valid gradient.
    if (code == QUORVEL_INVALID || code == QUORVEL_NO_MEMORY || out->dT == nullptr) return code;
    const std::size_t dslice = std::size_t{K} * n * per;
    for (uint64_t s = 0; s < batch; ++s) {
        double *dT = out->dT + s * dslice;
        // A failed slice's dT is left untouched unless the caller asked for NaN, and a cancelled
        // one is left untouched even then.
        if (status[s].code == QUORVEL_OK) {
            std::vector<cx> Cv(Cs.begin() + static_cast<std::ptrdiff_t>(s * K * K),
                               Cs.begin() + static_cast<std::ptrdiff_t>((s + 1) * K * K));
            block_gradient(dG.data() + s * slice, K, N, cx_, Cv, dT);
        } else if (status[s].code != QUORVEL_CANCELLED && options != nullptr &&
                   options->errors == QUORVEL_ERRORS_NAN) {
            for (std::size_t e = 0; e < dslice; ++e) dT[e] = std::nan("");
        }
    }
    return code;
}

namespace {

// Every slice by the Levinson route (v from the superfast steps where `method` asks for them),
// in index order on the caller's thread; under
// QUORVEL_ERRORS_STOP the slices after the first failure are not run.
int32_t levinson_batch(const double *c, uint32_t n, bool complex, uint64_t batch,
                       uint64_t c_stride, const double *Y, uint32_t k, uint64_t ldy,
                       uint64_t Y_stride, const quorvel_structured_loglik_out *out,
                       uint32_t method, uint32_t errors) {
    const bool fast = method == QUORVEL_METHOD_SUPERFAST ||
                      (method == QUORVEL_METHOD_AUTO && n >= quorvel::superfast_crossover);
    // The first check to fail stops everything, before a slice is run, and names argument 6 as the
    // block version does.
    if (out == nullptr || (k > 0 && (Y == nullptr || ldy < n))) {
        if (out != nullptr && out->status != nullptr)
            out->status[0] = quorvel_status{QUORVEL_INVALID, 6, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_INVALID;
    }
    const std::size_t per = complex ? 2 : 1;
    // Both are scratch shared by the slices; results are copied out of ll only after the slice's
    // status is known.
    std::vector<double> ll(k), pivots(n);
    // The first failure in index order becomes the return value; later failures show only in
    // status.
    int32_t first = QUORVEL_OK;
    for (uint64_t s = 0; s < batch; ++s) {
        quorvel_status st{QUORVEL_OK, 0, n, QUORVEL_DETAIL_NONE, s};
        if (first != QUORVEL_OK && errors == QUORVEL_ERRORS_STOP) {
            st = quorvel_status{QUORVEL_CANCELLED, 0, 0, QUORVEL_DETAIL_NONE, s};
            if (out->status != nullptr) out->status[s] = st;
            continue;
        }
        double logdet = 0.0;
        uint32_t step = 0;
        double *dc = out->dT != nullptr ? out->dT + s * n * per : nullptr;
        double *dY = out->dY != nullptr && k > 0 ? out->dY + s * ldy * k * per : nullptr;
        // Negative means no route has finished. After the routes, 0 is success, 1 out of memory
        // and 2 a breakdown at step.
        int32_t code = -1;
        bool took_fast = false;
        quorvel_trust fast_trust{};
        const double *cs = c + s * c_stride * per, *Ys = k > 0 ? Y + s * Y_stride * per : nullptr;
        try {
            if (fast) {
                // v from the superfast steps where they complete on a definite R (under AUTO,
                // with no trust flag), else the Levinson route
                std::vector<std::complex<double>> v(n);
                const int r = quorvel::superfast::toeplitz_first_column(cs, n, complex, v.data(),
                                                                        &logdet, &fast_trust);
                // Running out of memory ends the slice without trying the Levinson route. Any
                // other unaccepted result leaves code at -1 and so falls through to it.
                if (r == 1) code = 1;
                else if (r == 0 && (method == QUORVEL_METHOD_SUPERFAST || fast_trust.flags == 0)) {
                    code = quorvel::toeplitz::column_loglik(v.data(), n, complex, logdet, Ys, k,
                                                            ldy, ll.data(), dc, dY);
                    took_fast = true;
                    step = n;
                }
            }
            if (code < 0)
                code = quorvel::toeplitz::levinson_loglik(cs, n, complex, Ys, k, ldy, ll.data(),
                                                          &logdet, dc, dY, pivots.data(), &step);
        } catch (...) {
            // An exception stays within its slice and becomes an out-of-memory status, so none
            // crosses the C interface from here.
            code = 1;
        }
        bool finite = code == 0 && std::isfinite(logdet);
        for (uint32_t q = 0; q < k && finite; ++q) finite = std::isfinite(ll[q]);
        // The scan stops at the first bad value, since finite is part of the loop condition.
        for (std::size_t e = 0; dc != nullptr && finite && e < n * per; ++e) finite = std::isfinite(dc[e]);
        if (code == 1) st = quorvel_status{QUORVEL_NO_MEMORY, 0, 0, QUORVEL_DETAIL_NONE, s};
        else if (code == 2) st = quorvel_status{QUORVEL_BREAKDOWN, 0, step, QUORVEL_DETAIL_INDEFINITE, s};
        else if (!finite) st = quorvel_status{QUORVEL_NOT_FINITE, 0, n, QUORVEL_DETAIL_NONE, s};
        // A breakdown at step 0 comes from c_0 itself: NaN, the only value unequal to itself, and
        // zero get their own detail, while a negative c_0 stays INDEFINITE.
        if (code == 2 && step == 0 && !(c[s * c_stride * per] == 0.0)) {
            if (c[s * c_stride * per] != c[s * c_stride * per]) st.detail = QUORVEL_DETAIL_NAN_PIVOT;
        } else if (code == 2 && step == 0) {
            st.detail = QUORVEL_DETAIL_ZERO_PIVOT;
        }
        if (out->trust != nullptr) {
            if (code == 1) {
                out->trust[s] = quorvel::trust::unknown();
            } else if (took_fast) {
                out->trust[s] = fast_trust;
            } else {
                quorvel::trust::pivots piv(n);
                // After a breakdown only the pivots before the failing step count: with n = 8 and
                // step = 3, those at 0, 1 and 2.
                for (uint32_t i = 0; i < (code == 2 ? step : n); ++i) piv.add(1.0, pivots[i]);
                quorvel_trust t = quorvel::trust::finish(piv, 1.0, n);
                t.method = QUORVEL_METHOD_AUTO;
                out->trust[s] = t;
            }
        }
        if (st.code == QUORVEL_OK || errors != QUORVEL_ERRORS_NAN) {
            // A NOT_FINITE slice still hands over its loglik values, so the caller can see which
            // are bad, but its logdet is held back.
            if (out->loglik != nullptr && st.code != QUORVEL_BREAKDOWN && st.code != QUORVEL_NO_MEMORY)
                for (uint32_t q = 0; q < k; ++q) out->loglik[s * k + q] = ll[q];
            if (out->logdet != nullptr && st.code == QUORVEL_OK) out->logdet[s] = logdet;
        } else {
            // Overwrites whatever the routes had already put in dc and dY, so partial results
            // don't remain.
            const double nan = std::nan("");
            if (out->loglik != nullptr)
                for (uint32_t q = 0; q < k; ++q) out->loglik[s * k + q] = nan;
            if (out->logdet != nullptr) out->logdet[s] = nan;
            for (std::size_t e = 0; dc != nullptr && e < n * per; ++e) dc[e] = nan;
            for (std::size_t e = 0; dY != nullptr && e < std::size_t{n} * per * k; ++e) dY[e] = nan;
            if (out->trust != nullptr) out->trust[s] = quorvel::trust::unknown();
        }
        if (out->status != nullptr) out->status[s] = st;
        if (first == QUORVEL_OK && st.code != QUORVEL_OK) first = st.code;
    }
    return first;
}

} // namespace

extern "C" QUORVEL_API int32_t quorvel_toeplitz_loglik(
    const double *c, uint32_t n, uint32_t complex, uint64_t batch, uint64_t c_stride,
    const double *Y, uint32_t k, uint64_t ldy, uint64_t Y_stride,
    const quorvel_structured_loglik_out *out, const quorvel_options *options) {
    const std::size_t per = complex != 0 ? 2 : 1;
    const bool bad = n == 0 || n > INT32_MAX || complex > 1 || (c == nullptr && batch > 0);
    bool imaginary = false;
    for (uint64_t s = 0; !bad && complex != 0 && s < batch; ++s)
        imaginary = imaginary || c[2 * s * c_stride + 1] != 0.0;
    if (bad || imaginary) {
        if (out != nullptr && out->status != nullptr)
            out->status[0] = quorvel_status{QUORVEL_INVALID, 1, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_INVALID;
    }
    uint32_t method = QUORVEL_METHOD_AUTO, errors = QUORVEL_ERRORS_STOP;
    if (options != nullptr) {
        // size tells how much of the structure the caller has. A field is read only when size
        // reaches its end, so a shorter structure keeps the defaults set above.
        if (options->size == 0 ||
            (options->size >= offsetof(quorvel_options, method) + sizeof(uint32_t) &&
             options->method > QUORVEL_METHOD_SUPERFAST) ||
            (options->size >= offsetof(quorvel_options, errors) + sizeof(uint32_t) &&
             options->errors > QUORVEL_ERRORS_NAN)) {
            if (out != nullptr && out->status != nullptr)
                out->status[0] = quorvel_status{QUORVEL_INVALID, 7, 0, QUORVEL_DETAIL_NONE, 0};
            return QUORVEL_INVALID;
        }
        if (options->size >= offsetof(quorvel_options, method) + sizeof(uint32_t))
            method = options->method;
        if (options->size >= offsetof(quorvel_options, errors) + sizeof(uint32_t))
            errors = options->errors;
    }
    // AUTO and SUPERFAST both go to the Levinson batch, which chooses between its two routes; only
    // SCHUR continues to the generator.
    if (method != QUORVEL_METHOD_SCHUR)
        return levinson_batch(c, n, complex != 0, batch, c_stride, Y, k, ldy, Y_stride, out, method,
                              errors);
    // T_j = conj(c_j), the first row of R as a 1 x n block row
    std::vector<double> T;
    try {
        T.resize(std::size_t{n} * per * batch);
    } catch (...) {
        return QUORVEL_NO_MEMORY;
    }
    for (uint64_t s = 0; s < batch; ++s)
        for (std::size_t j = 0; j < n; ++j) {
            const double *cs = c + s * c_stride * per;
            double *Ts = T.data() + s * n * per;
            if (complex != 0) {
                Ts[2 * j] = cs[2 * j];
                Ts[2 * j + 1] = -cs[2 * j + 1];
            } else {
                Ts[j] = cs[j];
            }
        }
    // Block order 1 with n blocks: leading dimension 1, and slices packed n elements apart.
    const int32_t code = quorvel_block_toeplitz_loglik(T.data(), 1, n, 1, complex, batch, n, Y, k,
                                                       ldy, Y_stride, out, options);
    // dl/dc_j = conj(dl/dT_j); c_0 is real, its imaginary part gets 0
    if (out != nullptr && out->dT != nullptr && complex != 0 && code != QUORVEL_INVALID &&
        code != QUORVEL_NO_MEMORY)
        for (uint64_t s = 0; s < batch; ++s) {
            double *d = out->dT + s * 2 * std::size_t{n};
            // A NaN is kept, since it marks a failed slice; anything else becomes 0.
            d[1] = d[1] == d[1] ? 0.0 : d[1];
            for (std::size_t j = 1; j < n; ++j) d[2 * j + 1] = -d[2 * j + 1];
        }
    return code;
}
