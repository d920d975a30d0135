// One slice of quorvel_solve by elimination with pivoting on the Cauchy-like form.
#include "cauchy.hpp"
#include "interface/solve_paths.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

namespace quorvel::solve {

namespace {

using pivoted::cx;

std::vector<cx> columns(const double *X, uint32_t n, uint32_t r, bool complex) {
    std::vector<cx> v(uint64_t{n} * r);
    for (uint64_t i = 0; i < v.size(); ++i)
        v[i] = complex ? cx(X[2 * i], X[2 * i + 1]) : cx(X[i], 0.0);
    return v;
}

// pi(i) of the steps: the weakest relative pivot and the first step singular to working
// precision, as the trust record states them for this path
void fill_trust(quorvel_trust &t, const pivoted::elimination &e, uint32_t n) {
    const double eps = DBL_EPSILON;
    t.growth = std::isfinite(e.growth) ? e.growth : std::numeric_limits<double>::quiet_NaN();
    t.bound = n * eps * t.growth;
    t.weak_pivot = 1.0;
    t.weak_step = 0;
    t.singular_step = QUORVEL_NO_STEP;
    double top = e.pivots.empty() ? 0.0 : e.pivots[0];
    for (std::size_t i = 1; i < e.pivots.size(); ++i) {
        const double rel = e.pivots[i] / top;
        if (rel < t.weak_pivot) t.weak_pivot = rel, t.weak_step = static_cast<uint32_t>(i);
        if (t.singular_step == QUORVEL_NO_STEP && e.pivots[i] < n * eps * top)
            t.singular_step = static_cast<uint32_t>(i);
        top = std::fmax(top, e.pivots[i]);
    }
    t.method = QUORVEL_METHOD_PIVOTED;
    t.flags = 0;
    if (!(t.bound <= QUORVEL_TRUST_LEVEL)) t.flags |= QUORVEL_TRUST_INACCURATE;
    if (t.singular_step != QUORVEL_NO_STEP) t.flags |= QUORVEL_TRUST_SINGULAR;
}

// R x from the generator: R(i,j) = sum_{kb <= min(i,j)} sum_t g_t(i-kb) s_t conj(h_t(j-kb)); the
// parts apart, each h_t^H x summed in two chains (even and odd j) so that the passes vectorise
std::vector<cx> times_R(const pivoted::stein_input &si, uint32_t b, const cx *x) {
    const uint32_t n = si.n, r = si.r;
    const uint64_t N = n;
    const bool herm = si.H.empty();
    const std::vector<cx> &H = herm ? si.G : si.H;
    std::vector<double> gr(N * r), gi(N * r), hr(N * r), hi(N * r), xr(n), xi(n), outr(n, 0.0), outi(n, 0.0);
    for (uint64_t e = 0; e < N * r; ++e) {
        gr[e] = si.G[e].real(), gi[e] = si.G[e].imag();
        hr[e] = H[e].real(), hi[e] = H[e].imag();
    }
    for (uint32_t i = 0; i < n; ++i) xr[i] = x[i].real(), xi[i] = x[i].imag();
    for (uint64_t kb = 0; kb < n; kb += b)
        for (uint32_t t = 0; t < r; ++t) {
            const double *ar = &hr[t * N], *ai = &hi[t * N], *yr = &xr[kb], *yi = &xi[kb];
            const uint64_t m = N - kb;
            double w0r = 0.0, w0i = 0.0, w1r = 0.0, w1i = 0.0;
            uint64_t j = 0;
            for (; j + 2 <= m; j += 2) {
                w0r += ar[j] * yr[j] + ai[j] * yi[j];
                w0i += ar[j] * yi[j] - ai[j] * yr[j];
                w1r += ar[j + 1] * yr[j + 1] + ai[j + 1] * yi[j + 1];
                w1i += ar[j + 1] * yi[j + 1] - ai[j + 1] * yr[j + 1];
            }
            if (j < m) {
                w0r += ar[j] * yr[j] + ai[j] * yi[j];
                w0i += ar[j] * yi[j] - ai[j] * yr[j];
            }
            double wr = w0r + w1r, wi = w0i + w1i;
            if (herm && t >= si.p) wr = -wr, wi = -wi;
            const double *cr = &gr[t * N], *ci = &gi[t * N];
            double *zr = &outr[kb], *zi = &outi[kb];
            for (uint64_t i = 0; i < m; ++i) {
                zr[i] += cr[i] * wr - ci[i] * wi;
                zi[i] += cr[i] * wi + ci[i] * wr;
            }
        }
    std::vector<cx> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = cx(outr[i], outi[i]);
    return out;
}

} // namespace

namespace {

int32_t slice_body(const slice_in &in, const slice_out &out) {
    const uint32_t n = in.n, r = in.p + in.q, k = out.B ? out.k : 0;
    const bool complex = in.complex != 0;
    auto refuse = [&](int32_t arg) {
        *out.status = quorvel_status{QUORVEL_INVALID, arg, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_INVALID;
    };
    if (in.F == nullptr || in.F->form != QUORVEL_OPERATOR_SHIFT || in.F->b == 0) return refuse(1);
    pivoted::stein_input si{n, r, in.p, columns(in.G, n, r, complex), {}};
    if (in.H) si.H = columns(in.H, n, r, complex);
    // an inf or NaN in the generators reaches every entry of the Cauchy-like form: no step
    bool finite = true;
    for (const cx &x : si.G) finite &= std::isfinite(x.real()) && std::isfinite(x.imag());
    for (const cx &x : si.H) finite &= std::isfinite(x.real()) && std::isfinite(x.imag());
    if (!finite) {
        pivoted::elimination none;
        none.growth = std::numeric_limits<double>::quiet_NaN();
        if (out.trust) fill_trust(*out.trust, none, n), out.trust->flags |= QUORVEL_TRUST_SINGULAR;
        if (out.logdet) *out.logdet = std::numeric_limits<double>::quiet_NaN();
        if (out.sign) out.sign[0] = 0.0;
        if (out.sign && complex && in.H) out.sign[1] = 0.0;
        *out.status = quorvel_status{QUORVEL_BREAKDOWN, 0, 0, QUORVEL_DETAIL_NAN_PIVOT, 0};
        return QUORVEL_BREAKDOWN;
    }
    pivoted::frame f(n, in.F->b);
    uint32_t classes = 0;
    for (uint32_t c = 0; c < f.b; ++c)
        classes += f.size[c] != 0;
    // x, log |det R|, its sign and b^H R^-1 b by the general elimination whatever R; a
    // Hermitian R's inertia by the symmetric one on the congruent form, which is less accurate
    // for the rest (its free diagonal's rounding is carried along by the multipliers)
    if (in.H != nullptr && (out.inertia || out.quad)) return refuse(6);
    if (in.H == nullptr && out.inertia && !f.even()) return refuse(6);
    pivoted::elimination sym;
    if (in.H == nullptr && out.inertia) {
        pivoted::frame fh(n, in.F->b);
        for (uint32_t c = 0, u = 0; c < fh.b; ++c) {
            fh.tl[c] = fh.tr[c] = static_cast<double>(u) / classes;
            u += fh.size[c] != 0;
        }
        pivoted::cauchy_like Ch;
        pivoted::hermitian_form(si, fh, Ch);
        sym = pivoted::eliminate_hermitian(Ch);
    }
    pivoted::cauchy_like C;
    // the right nodes apart from each other as well: the border of the solve has them as its
    f.general_shifts();
    pivoted::general_form(si, f, C);

    // the right-hand sides in the frame's order, then W^H (or Q^H)
    std::vector<cx> Y(uint64_t{n} * k);
    for (uint32_t q = 0; q < k; ++q) {
        const double *b = out.B + q * out.ldb * (complex ? 2 : 1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = f.orig[i];
            Y[i + uint64_t{q} * n] = complex ? cx(b[2 * o], b[2 * o + 1]) : cx(b[o], 0.0);
        }
    }
    for (uint32_t q = 0; q < k; ++q) f.to_nodes(&Y[uint64_t{q} * n], false);
    pivoted::elimination e = pivoted::eliminate_general(C, Y.data(), k);
    if (e.code != 0) {
        if (out.trust) fill_trust(*out.trust, e, n), out.trust->flags |= QUORVEL_TRUST_SINGULAR;
        if (out.logdet) *out.logdet = e.detail == QUORVEL_DETAIL_ZERO_PIVOT
                                          ? -std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::quiet_NaN();
        if (out.sign) out.sign[0] = 0.0;
        if (out.sign && complex && in.H) out.sign[1] = 0.0;
        *out.status = quorvel_status{e.code, 0, e.step, e.detail, 0};
        return e.code;
    }
    // x in the original order, then one step of refinement: dx = R^-1 (b - R x), the residual
    // made from the generator and solved by the same elimination of C repeated (C as it
    // entered, the pivot order kept), so that no factor is stored
    std::vector<cx> x(uint64_t{n} * k), D(uint64_t{n} * k), dx(n);
    std::vector<double> quad(k, 0.0);
    auto to_original = [&](cx *y, cx *v) {
        f.from_nodes(y, true);
        for (uint32_t i = 0; i < n; ++i) v[f.orig[i]] = y[i];
    };
    auto b_of = [&](uint32_t q, uint32_t i) {
        const double *b = out.B + q * out.ldb * (complex ? 2 : 1);
        return complex ? cx(b[2 * i], b[2 * i + 1]) : cx(b[i], 0.0);
    };
    for (uint32_t q = 0; q < k; ++q) to_original(&Y[uint64_t{q} * n], &x[uint64_t{q} * n]);
    if (k > 0) {
        for (uint32_t q = 0; q < k; ++q) {
            cx *xq = &x[uint64_t{q} * n], *d = &D[uint64_t{q} * n];
            const std::vector<cx> Rx = times_R(si, f.b, xq);
            for (uint32_t i = 0; i < n; ++i) d[i] = b_of(q, f.orig[i]) - Rx[f.orig[i]];
            f.to_nodes(d, false);
        }
        pivoted::eliminate_general(C, D.data(), k, e.swap_with.data());
        for (uint32_t q = 0; q < k; ++q) {
            to_original(&D[uint64_t{q} * n], dx.data());
            for (uint32_t i = 0; i < n; ++i) x[i + uint64_t{q} * n] += dx[i];
        }
    }
    for (uint32_t q = 0; q < k; ++q)
        for (uint32_t i = 0; i < n; ++i) quad[q] += (std::conj(b_of(q, i)) * x[i + uint64_t{q} * n]).real();
    // a solution holding inf or NaN (an inf or NaN in B, or overflow) is not a success
    bool x_finite = true;
    for (const cx &v : x) x_finite &= std::isfinite(v.real()) && std::isfinite(v.imag());
    // every allocation made: the outputs from here on
    for (uint32_t q = 0; q < k; ++q) {
        double *bw = out.B + q * out.ldb * (complex ? 2 : 1);
        const cx *xq = &x[uint64_t{q} * n];
        for (uint32_t i = 0; i < n; ++i) {
            if (complex) bw[2 * i] = xq[i].real(), bw[2 * i + 1] = xq[i].imag();
            else bw[i] = xq[i].real();
        }
        if (out.quad) out.quad[q] = quad[q];
    }
    if (out.logdet) *out.logdet = e.logdet;
    const double tau = 6.283185307179586476925286766559 * C.phase_turns;
    const cx phase = e.phase * cx(std::cos(tau), std::sin(tau));
    if (out.sign) {
        if (complex && in.H) out.sign[0] = phase.real(), out.sign[1] = phase.imag();
        else out.sign[0] = phase.real() >= 0.0 ? 1.0 : -1.0;
    }
    if (out.trust) fill_trust(*out.trust, e, n);
    if (out.inertia) {
        // the symmetric elimination's signs agree with the determinant's, or are not trusted
        out.inertia[0] = sym.pos;
        out.inertia[1] = sym.neg;
        const double parity = (sym.neg & 1u) ? -1.0 : 1.0;
        if (sym.code != 0 || sym.pos + sym.neg != n || parity != (phase.real() >= 0.0 ? 1.0 : -1.0))
            if (out.trust) out.trust->flags |= QUORVEL_TRUST_INACCURATE;
    }
    if (!x_finite) {
        *out.status = quorvel_status{QUORVEL_NOT_FINITE, 0, n, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_NOT_FINITE;
    }
    *out.status = quorvel_status{QUORVEL_OK, 0, n, QUORVEL_DETAIL_NONE, 0};
    return QUORVEL_OK;
}

} // namespace

// The slice's room (generators, factors, transforms) comes from the C++ runtime: a refusal is
// the slice's QUORVEL_NO_MEMORY, its outputs then as they were (they are written once every
// allocation is made).
int32_t pivoted_slice(const slice_in &in, const slice_out &out, uint32_t) {
    try {
        return slice_body(in, out);
    } catch (const std::bad_alloc &) {
        *out.status = quorvel_status{QUORVEL_NO_MEMORY, 0, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_NO_MEMORY;
    }
}

} // namespace quorvel::solve
