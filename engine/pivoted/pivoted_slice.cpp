// One slice of quorvel_solve by elimination with pivoting on the Cauchy-like form.
#include "cauchy.hpp"
#include "interface/solve_paths.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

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

} // namespace

int32_t pivoted_slice(const slice_in &in, const slice_out &out, uint32_t) {
    const uint32_t n = in.n, r = in.p + in.q, k = out.B ? out.k : 0;
    const bool complex = in.complex != 0;
    auto refuse = [&](int32_t arg) {
        *out.status = quorvel_status{QUORVEL_INVALID, arg, 0, QUORVEL_DETAIL_NONE, 0};
        return QUORVEL_INVALID;
    };
    if (in.F == nullptr || in.F->form != QUORVEL_OPERATOR_SHIFT || in.F->b == 0) return refuse(1);
    pivoted::stein_input si{n, r, in.p, columns(in.G, n, r, complex), {}};
    if (in.H) si.H = columns(in.H, n, r, complex);
    pivoted::frame f(n, in.F->b);
    uint32_t classes = 0, small = n;
    for (uint32_t c = 0; c < f.b; ++c)
        if (f.size[c] != 0) ++classes, small = std::min(small, f.size[c]);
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
        sym = pivoted::eliminate_hermitian(Ch, nullptr, 0, false);
    }
    pivoted::cauchy_like C;
    for (uint32_t c = 0; c < f.b; ++c) {
        f.tl[c] = 0.0;
        f.tr[c] = f.even() ? 0.5 : 0.5 / (small + 1.0);
    }
    pivoted::general_form(si, f, C);

    // the right-hand sides in the frame's order, then W^H (or Q^H)
    std::vector<cx> Y(uint64_t{n} * k), B0;
    for (uint32_t q = 0; q < k; ++q) {
        const double *b = out.B + q * out.ldb * (complex ? 2 : 1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = f.orig[i];
            Y[i + uint64_t{q} * n] = complex ? cx(b[2 * o], b[2 * o + 1]) : cx(b[o], 0.0);
        }
    }
    // b^H R^-1 b = (Q_phi^H P b)^H (C^-1 W^H P b)
    const bool fallback_quad = out.quad != nullptr;
    if (fallback_quad) {
        B0 = Y;
        for (uint32_t q = 0; q < k; ++q) f.to_nodes(&B0[uint64_t{q} * n], true);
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
    if (fallback_quad)
        for (uint32_t q = 0; q < k; ++q) {
            double s = 0.0;
            for (uint32_t i = 0; i < n; ++i)
                s += (std::conj(B0[i + uint64_t{q} * n]) * Y[i + uint64_t{q} * n]).real();
            out.quad[q] = s;
        }
    for (uint32_t q = 0; q < k; ++q) {
        cx *y = &Y[uint64_t{q} * n];
        f.from_nodes(y, true);
        double *b = out.B + q * out.ldb * (complex ? 2 : 1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = f.orig[i];
            if (complex) b[2 * o] = y[i].real(), b[2 * o + 1] = y[i].imag();
            else b[o] = y[i].real();
        }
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
    *out.status = quorvel_status{QUORVEL_OK, 0, n, QUORVEL_DETAIL_NONE, 0};
    return QUORVEL_OK;
}

} // namespace quorvel::solve
