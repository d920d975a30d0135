// quorvel_factor: every slice of a batch through the _peak drivers, with its growth and status.
#include "interface.hpp"
#include "row_sums.hpp"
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

// whether the first k entries of d hold +1 and -1 both
bool both_signs(const double *d, uint32_t k) {
    return std::find(d, d + k, 1.0) != d + k && std::find(d, d + k, -1.0) != d + k;
}

// whether quorvel_growth takes a d of one sign to 1.0 by the peak alone
bool growth_by_peak(double peak, uint32_t k) {
    const double square = peak * peak;
    return k > 0 && square > 0.0 && square <= DBL_MAX / (2.0 * k);
}

// the first of columns 0..k-1 of L (n rows; im null: real) holding inf or NaN; k if none
uint32_t first_not_finite(const double *re, const double *im, uint32_t n, uint32_t k) {
    for (uint32_t j = 0; j < k; ++j)
        for (const double *plane : {re, im})
            if (plane != nullptr)
                for (uint32_t r = 0; r < n; ++r)
                    if (!std::isfinite(plane[std::size_t{j} * n + r])) return j;
    return k;
}

// Columns of L times the unit that makes each diagonal entry real and positive: real, the sign
// of L(j,j); complex, with t = max(|re|, |im|) of L(j,j), u = re/t, v = im/t, h = sqrt(u*u + v*v):
// c = (u/h, -v/h), L(r,j) = L(r,j) * c for r > j (re*c.re - im*c.im, re*c.im + im*c.re), and
// L(j,j) = (t*h, +0.0) exactly.  L L^H is unchanged: each column turns by a unit.
void cholesky_columns(double *re, double *im, uint32_t n, uint32_t m) {
    for (uint32_t j = 0; j < m; ++j) {
        double *a = re + std::size_t{j} * n;
        if (im == nullptr) {
            if (a[j] < 0.0)
                for (uint32_t r = j; r < n; ++r) a[r] = -a[r];
            continue;
        }
        double *b = im + std::size_t{j} * n;
        const double t = std::max(std::fabs(a[j]), std::fabs(b[j]));
        if (!(t > 0.0)) continue;
        const double u = a[j] / t, v = b[j] / t, h = std::sqrt(u * u + v * v);
        const double cre = u / h, cim = -v / h;
        for (uint32_t r = j + 1; r < n; ++r) {
            const double x = a[r], y = b[r];
            a[r] = x * cre - y * cim;
            b[r] = x * cim + y * cre;
        }
        a[j] = t * h;
        b[j] = 0.0;
    }
}

// split parts of n*k values into interleaved pairs in place: the real parts at the head of the
// pairs' room, from the back, so that pair e (doubles 2e, 2e+1) never lies below a real part
// not yet read
void interleave(double *pairs, const double *im, std::size_t count) {
    for (std::size_t e = count; e-- > 0;) {
        const double x = pairs[e];
        pairs[2 * e] = x;
        pairs[2 * e + 1] = im[e];
    }
}

// What one participant keeps between its slices.
struct scratch {
    buffer<double> g, d, re, im, P, N, diag;
};

struct factor_batch final : slice_batch<quorvel_factor_out> {
    void run() override { run_slices<scratch>(*this); }
    static bool fits(const quorvel_factor_out *out, const quorvel_generator *G, uint32_t m);
    static uint64_t slice_bytes(const quorvel_factor_out *out, const quorvel_generator *G, uint32_t m);
    quorvel_status slice(uint64_t s, scratch &w);
    void fill_failed(uint64_t s);
};

// every output of slice s NaN (QUORVEL_ERRORS_NAN)
void factor_batch::fill_failed(uint64_t s) {
    const std::size_t n = G->n, nm = n * m;
    const bool cx = G->complex != 0;
    if (out->L != nullptr) {
        const bool split = out->L_im != nullptr;
        const std::size_t at = s * out->L_stride * (cx && !split ? 2 : 1);
        std::fill_n(out->L + at, cx && !split ? 2 * nm : nm, nan);
        if (split) std::fill_n(out->L_im + s * out->L_stride, nm, nan);
    }
    if (out->d != nullptr) std::fill_n(out->d + s * out->d_stride, m, nan);
    if (out->growth != nullptr) out->growth[s] = nan;
    if (out->peak != nullptr) out->peak[s] = nan;
    if (out->P != nullptr) std::fill_n(out->P + s * out->sums_stride, n, nan);
    if (out->N != nullptr) std::fill_n(out->N + s * out->sums_stride, n, nan);
    if (out->trust != nullptr) out->trust[s] = trust::unknown();
}

// the pivots of the k completed columns of L (im null: real), |L(i,i)| by fabs or hypot.  The
// diagonal is gathered first in a loop of independent loads: L has often just been stored past
// the caches, and each entry is a miss of its own, which the processor then overlaps.
trust::pivots factor_pivots(const double *re, const double *im, const double *d, uint32_t n,
                            uint32_t k, double *diag) {
    for (uint32_t i = 0; i < k; ++i) diag[i] = re[i + std::size_t{i} * n];
    if (im != nullptr)
        for (uint32_t i = 0; i < k; ++i) diag[i] = std::hypot(diag[i], im[i + std::size_t{i} * n]);
    trust::pivots piv(n);
    for (uint32_t i = 0; i < k; ++i) piv.add(d[i], std::fabs(diag[i]));
    return piv;
}

quorvel_status factor_batch::slice(uint64_t s, scratch &w) {
    const uint32_t n = G->n, width = G->p + G->q;
    const bool cx = G->complex != 0, split = out->L_im != nullptr;
    const std::size_t per = cx ? 2 : 1, nm = std::size_t{n} * m;
    // the drivers make P and N fused with the steps, and only once d turns out to have both
    // signs (a pass over L after the call cost as much as the factor itself)
    const bool sums = out->P != nullptr || out->N != nullptr || out->growth != nullptr ||
                      out->trust != nullptr;
    const auto no_memory = [&] {
        if (o.errors == QUORVEL_ERRORS_NAN) fill_failed(s);
        return slice_status(QUORVEL_NO_MEMORY, 0, s);
    };
    if (!w.g.reserve(std::size_t{n} * width * per) || !w.d.reserve(m) ||
        (out->trust != nullptr && !w.diag.reserve(m)))
        return no_memory();
    // where the engine writes L: the caller's array (a complex one's real parts at the head of
    // its pairs, to be interleaved after), else this participant's own
    double *re = nullptr, *im = nullptr;
    if (out->L != nullptr) re = out->L + s * out->L_stride * (cx && !split ? 2 : 1);
    else if (w.re.reserve(nm)) re = w.re.get();
    if (cx) {
        if (split) im = out->L_im + s * out->L_stride;
        else if (w.im.reserve(nm)) im = w.im.get();
    }
    if (re == nullptr || (cx && im == nullptr)) return no_memory();
    double *P = nullptr, *N = nullptr;
    if (sums) {
        if (out->P != nullptr) P = out->P + s * out->sums_stride;
        else if (w.P.reserve(n)) P = w.P.get();
        if (out->N != nullptr) N = out->N + s * out->sums_stride;
        else if (w.N.reserve(n)) N = w.N.get();
        if (P == nullptr || N == nullptr) return no_memory();
    }
    double *g = w.g.get();
    copy_slice(G, s, g);
    double *d = w.d.get();
    std::fill_n(d, m, 0.0); // the engine writes +-1 for each completed step
    const quorvel_ldl_options eo{engine_threads, o.stores, P, N};
    double peak = 0.0;
    const int32_t code =
        cx ? quorvel_complex_ldl_gs_peak(F->counts.get(), F->cols.get(), F->re, F->im, g, G->p,
                                         G->q, n, m, re, im, d, &eo, &peak)
           : quorvel_real_ldl_gs_peak(F->counts.get(), F->cols.get(), F->re, g, G->p, G->q, n, m,
                                      re, d, &eo, &peak);
    if (code == 1) return no_memory();
    uint32_t k = 0;
    while (k < m && d[k] != 0.0) ++k;
    quorvel_status st = slice_status(QUORVEL_OK, k, s);
    if (code == 2) {
        st.code = QUORVEL_BREAKDOWN;
        st.detail = breakdown_detail(g, n, G->p, G->q, cx, k);
    }
    const bool finite = peak <= DBL_MAX; // the peak is inf or NaN where any value is
    if (!finite && st.code == QUORVEL_OK) {
        st.code = QUORVEL_NOT_FINITE;
        st.step = first_not_finite(re, im, n, k);
    }
    // a d of one sign: the drivers may leave P and N unmade; they are made here in the order the
    // drivers make them, where asked for or where the growth needs them
    if (sums && !both_signs(d, k) &&
        (out->P != nullptr || out->N != nullptr ||
         (out->growth != nullptr && !growth_by_peak(peak, k))))
        factor_row_sums(re, im, d, n, k, 0, n, P, N);
    if (o.errors == QUORVEL_ERRORS_NAN && st.code != QUORVEL_OK) {
        fill_failed(s);
        return st;
    }
    if (out->growth != nullptr) out->growth[s] = finite ? quorvel_growth(P, N, n, d, k, peak) : nan;
    if (out->peak != nullptr) out->peak[s] = peak;
    if (out->trust != nullptr) {
        const trust::pivots piv = factor_pivots(re, im, d, n, k, w.diag.get());
        out->trust[s] = trust::finish(piv, finite ? trust::growth(P, N, n, d, k) : nan, n);
    }
    if ((o.flags & QUORVEL_CHOLESKY) != 0 && st.code == QUORVEL_OK && out->L != nullptr &&
        std::find(d, d + m, -1.0) == d + m)
        cholesky_columns(re, im, n, m);
    if (cx && !split && out->L != nullptr) interleave(re, im, std::size_t{n} * k);
    if (out->d != nullptr) std::copy_n(d, m, out->d + s * out->d_stride);
    return st;
}

// the outputs' own checks: split parts only for a complex G, strides that keep slices apart
bool factor_batch::fits(const quorvel_factor_out *out, const quorvel_generator *G, uint32_t m) {
    if (out->L_im != nullptr && (G->complex == 0 || out->L == nullptr)) return false;
    if (G->batch <= 1) return true;
    const uint64_t nm = uint64_t{G->n} * m;
    return (out->L == nullptr || out->L_stride >= nm) && (out->d == nullptr || out->d_stride >= m) &&
           ((out->P == nullptr && out->N == nullptr) || out->sums_stride >= G->n);
}

// the bytes a slice writes to the caller's arrays: L (and its split parts), d, P and N
uint64_t factor_batch::slice_bytes(const quorvel_factor_out *out, const quorvel_generator *G,
                                   uint32_t m) {
    const uint64_t nm = uint64_t{G->n} * m, per = G->complex != 0 ? 2 : 1;
    return 8 * ((out->L != nullptr ? nm * per : 0) + (out->d != nullptr ? m : 0) +
                (out->P != nullptr ? G->n : 0) + (out->N != nullptr ? G->n : 0));
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

extern "C" QUORVEL_API int32_t quorvel_factor(const quorvel_operator *F, const quorvel_generator *G,
                                              uint32_t m, const quorvel_factor_out *out,
                                              const quorvel_options *options) {
    return run_call<factor_batch>(F, G, m, out, options);
}
