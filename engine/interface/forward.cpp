// quorvel_forward: every slice of a batch through the one-pass forward substitution, with the
// log-determinant's parts, the inertia and the quadratic forms of each.
#include "interface.hpp"
#include "shared/trust.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel::iface {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// |x + iy|: fabs(x) for a real value (y = 0), else hypot(x, y); neither overflows nor
// underflows where the square would
double modulus(double x, double y, bool complex) {
    return complex ? std::hypot(x, y) : std::fabs(x);
}

// What one participant keeps between its slices.
struct scratch {
    buffer<double> g, diag, d, sums, L;
};

// A second run's factor kept in scratch up to this many bytes (the optimised drivers, with the
// sums fused); past it the plain step loop, in O(n) memory
constexpr std::size_t kept_factor_bytes = std::size_t{64} << 20;

struct forward_batch final : slice_batch<quorvel_forward_out> {
    void run() override { run_slices<scratch>(*this); }
    static bool fits(const quorvel_forward_out *out, const quorvel_generator *G, uint32_t m);
    static uint64_t slice_bytes(const quorvel_forward_out *out, const quorvel_generator *G, uint32_t m);
    quorvel_status slice(uint64_t s, scratch &w);
    quorvel_trust slice_trust(uint64_t s, const double *diag, const double *d, uint32_t steps,
                              scratch &w);
    void fill_failed(uint64_t s);
    double *B_of(uint64_t s) const {
        return out->B + s * out->B_stride * (G->complex != 0 ? 2 : 1);
    }
};

// every output of slice s NaN (QUORVEL_ERRORS_NAN); its inertia 0, 0
void forward_batch::fill_failed(uint64_t s) {
    const std::size_t per = G->complex != 0 ? 2 : 1;
    if (out->k > 0)
        for (uint32_t c = 0; c < out->k; ++c)
            std::fill_n(B_of(s) + c * out->ldb * per, std::size_t{G->n} * per, nan);
    if (out->diag != nullptr) std::fill_n(out->diag + s * out->diag_stride * per, m * per, nan);
    if (out->d != nullptr) std::fill_n(out->d + s * out->d_stride, m, nan);
    if (out->logdet != nullptr) out->logdet[s] = nan;
    if (out->sign != nullptr) out->sign[s] = nan;
    if (out->inertia != nullptr) out->inertia[2 * s] = out->inertia[2 * s + 1] = 0;
    if (out->quad != nullptr) std::fill_n(out->quad + s * out->k, out->k, nan);
    if (out->trust != nullptr) out->trust[s] = trust::unknown();
}

quorvel_status forward_batch::slice(uint64_t s, scratch &w) {
    const uint32_t n = G->n, width = G->p + G->q, k = out->k;
    const bool cx = G->complex != 0;
    const std::size_t per = cx ? 2 : 1, ldb = out->ldb;
    // the trust's room first, so that nothing fails once the slice's outputs are written:
    // P, N and the plain loop's scratch
    const std::size_t sums = 2 * std::size_t{n} + trust::row_sums_scratch(G->p, G->q, n, cx);
    if (!w.g.reserve(std::size_t{n} * width * per) || !w.d.reserve(m) ||
        (out->diag == nullptr && !w.diag.reserve(m * per)) ||
        (out->trust != nullptr && !w.sums.reserve(sums + m))) {
        if (o.errors == QUORVEL_ERRORS_NAN) fill_failed(s);
        return slice_status(QUORVEL_NO_MEMORY, 0, s);
    }
    double *g = w.g.get(), *d = w.d.get();
    double *diag = out->diag != nullptr ? out->diag + s * out->diag_stride * per : w.diag.get();
    double *B = k > 0 ? B_of(s) : nullptr;
    copy_slice(G, s, g);
    std::fill_n(d, m, 0.0); // the engine writes +-1 for each completed step
    const int32_t code =
        cx ? quorvel_complex_forward(F->counts.get(), F->cols.get(), F->re, F->im, g, G->p, G->q,
                                     n, m, B, k, static_cast<uint32_t>(ldb), diag, d,
                                     engine_threads)
           : quorvel_real_forward(F->counts.get(), F->cols.get(), F->re, g, G->p, G->q, n, m, B, k,
                                  static_cast<uint32_t>(ldb), diag, d, engine_threads);
    if (code == 1) {
        if (o.errors == QUORVEL_ERRORS_NAN) fill_failed(s);
        return slice_status(QUORVEL_NO_MEMORY, 0, s);
    }
    uint32_t steps = 0;
    while (steps < m && d[steps] != 0.0) ++steps;
    quorvel_status st = slice_status(code == 2 ? QUORVEL_BREAKDOWN : QUORVEL_OK, steps, s);
    if (code == 2) st.detail = breakdown_detail(g, n, G->p, G->q, cx, steps);
    // not finite: a pivot first (its step), else a value of L^-1 B (step m)
    if (st.code == QUORVEL_OK) {
        for (uint32_t i = 0; i < steps && st.code == QUORVEL_OK; ++i)
            if (!std::isfinite(diag[i * per]) || !std::isfinite(diag[i * per + per - 1]))
                st = slice_status(QUORVEL_NOT_FINITE, i, s);
        for (uint32_t c = 0; c < k && st.code == QUORVEL_OK; ++c)
            for (std::size_t e = 0; e < n * per; ++e)
                if (!std::isfinite(B[c * ldb * per + e])) {
                    st = slice_status(QUORVEL_NOT_FINITE, m, s);
                    break;
                }
    }
    if (o.errors == QUORVEL_ERRORS_NAN && st.code != QUORVEL_OK) {
        fill_failed(s);
        return st;
    }
    // log |det| = sum of 2 log |L(i,i)| in step order, the sign and the inertia, all over the
    // completed steps
    double logdet = 0.0, sign = 1.0;
    uint32_t positive = 0;
    for (uint32_t i = 0; i < steps; ++i) {
        logdet = logdet + 2.0 * std::log(modulus(diag[i * per], cx ? diag[2 * i + 1] : 0.0, cx));
        sign = sign * d[i];
        positive += d[i] > 0.0 ? 1 : 0;
    }
    if (out->trust != nullptr) out->trust[s] = slice_trust(s, diag, d, steps, w);
    if (out->logdet != nullptr) out->logdet[s] = logdet;
    if (out->sign != nullptr) out->sign[s] = sign;
    if (out->inertia != nullptr) {
        out->inertia[2 * s] = positive;
        out->inertia[2 * s + 1] = steps - positive;
    }
    // y^H diag(d) y of each column: one running sum in row order of +-|y(i)|^2, the square first
    if (out->quad != nullptr)
        for (uint32_t c = 0; c < k; ++c) {
            const double *y = B + c * ldb * per;
            double sum = 0.0;
            for (uint32_t i = 0; i < steps; ++i) {
                const double t = cx ? y[2 * i] * y[2 * i] + y[2 * i + 1] * y[2 * i + 1] : y[i] * y[i];
                sum = d[i] > 0.0 ? sum + t : sum - t;
            }
            out->quad[s * k + c] = sum;
        }
    if (out->d != nullptr) std::copy_n(d, m, out->d + s * out->d_stride);
    return st;
}

// The trust of slice s from its pivots and, where d has both signs, the row sums of a second run
// of its steps (L is not kept, and the sums cost nothing where d has one sign, whose growth is
// 1.0): the P and N quorvel_factor makes, so the same growth.  The room for P, N and the plain
// loop was had before the pass; the drivers' faster run is tried where its factor can be had,
// and the plain loop takes over where it or its own allocations are not.
quorvel_trust forward_batch::slice_trust(uint64_t s, const double *diag, const double *d,
                                         uint32_t steps, scratch &w) {
    const uint32_t n = G->n;
    const bool cx = G->complex != 0;
    const std::size_t per = cx ? 2 : 1;
    trust::pivots piv(n);
    bool finite = true;
    for (uint32_t i = 0; i < steps; ++i) {
        const double x = diag[i * per], y = cx ? diag[i * per + 1] : 0.0;
        finite = finite && std::isfinite(x) && std::isfinite(y);
        piv.add(d[i], modulus(x, y, cx));
    }
    double growth = finite ? 1.0 : nan;
    if (finite && trust::both_signs(d, steps)) {
        double *g = w.g.get(), *P = w.sums.get(), *N = P + n, *signs = N + n;
        double *loop = signs + m;
        copy_slice(G, s, g);
        const std::size_t nm = std::size_t{n} * steps;
        int32_t code = 1;
        if (nm * per * sizeof(double) <= kept_factor_bytes && w.L.reserve(nm * per)) {
            double *re = w.L.get(), *im = cx ? re + nm : nullptr;
            const quorvel_ldl_options eo{engine_threads, QUORVEL_STORES_BY_SIZE, P, N};
            code = cx ? quorvel_complex_ldl_gs_ex(F->counts.get(), F->cols.get(), F->re, F->im, g,
                                                  G->p, G->q, n, steps, re, im, signs, &eo)
                      : quorvel_real_ldl_gs_ex(F->counts.get(), F->cols.get(), F->re, g, G->p,
                                               G->q, n, steps, re, signs, &eo);
        }
        if (code == 1) { // not had: the plain loop on a fresh copy
            copy_slice(G, s, g);
            trust::schur_row_sums(F->counts.get(), F->cols.get(), F->re, F->im, cx, g, G->p, G->q,
                                  n, steps, P, N, loop);
        }
        growth = trust::rowwise_growth(P, N, n);
    }
    return trust::finish(piv, growth, n);
}

// the outputs' own checks: right-hand sides the engine can take, strides that keep slices apart
bool forward_batch::fits(const quorvel_forward_out *out, const quorvel_generator *G, uint32_t m) {
    if (out->whitened != nullptr) return false;
    if (out->k > 0 && (out->B == nullptr || out->ldb < G->n || out->ldb > UINT32_MAX)) return false;
    if (G->batch <= 1) return true;
    return (out->k == 0 || out->B_stride >= out->ldb * out->k) &&
           (out->diag == nullptr || out->diag_stride >= m) && (out->d == nullptr || out->d_stride >= m);
}

// the bytes a slice writes to the caller's arrays: its B columns, diag and d
uint64_t forward_batch::slice_bytes(const quorvel_forward_out *out, const quorvel_generator *G,
                                    uint32_t m) {
    const uint64_t per = G->complex != 0 ? 2 : 1;
    return 8 * (uint64_t{G->n} * out->k * per + (out->diag != nullptr ? m * per : 0) +
                (out->d != nullptr ? m : 0));
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

extern "C" QUORVEL_API int32_t quorvel_forward(const quorvel_operator *F, const quorvel_generator *G,
                                               uint32_t m, const quorvel_forward_out *out,
                                               const quorvel_options *options) {
    return run_call<forward_batch>(F, G, m, out, options);
}
