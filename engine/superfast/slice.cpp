// quorvel::solve::superfast_slice: log |det R|, its sign, the inertia, R^-1 B and b^H R^-1 b of
// one Toeplitz slice (F the shift by one, p = q = 1, R Hermitian) in O(n log^2 n).
#include "interface/solve_paths.hpp"
#include "recursion.hpp"
#include "solve_toeplitz.hpp"
#include "toeplitz_column.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

namespace quorvel::solve {

namespace {

using superfast::cpx;
using superfast::cvec;

// Relative slack of the test that rows 1..n-1 of G lie on one J-isotropic line (R Toeplitz):
// rows a Toeplitz generator's J-unitary rotation leaves agree to a few eps; a Toeplitz-like R
// that is no Toeplitz matrix is off by O(1).
constexpr double toeplitz_slack = 1e-10;

// status = {code, argument, step, detail}; returns code
int32_t finish(const slice_out &out, int32_t code, int32_t argument, uint32_t step,
               uint32_t detail) {
    *out.status = quorvel_status{code, argument, step, detail, 0};
    return code;
}

// The line rows 1..n-1 of [u v] lie on (w J w^H = 0), or false where they do not.
bool toeplitz_line(const cvec &u, const cvec &v, cpx &w0, cpx &w1) {
    const std::size_t n = u.size();
    double best = 0.0;
    w0 = 1.0;
    w1 = 1.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double size = std::norm(u[i]) + std::norm(v[i]);
        if (size > best) {
            best = size;
            w0 = u[i];
            w1 = v[i];
        }
    }
    const double a = std::abs(w0), b = std::abs(w1);
    if (!(std::fabs(a - b) <= toeplitz_slack * (a + b)))
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        const double cross = std::abs(u[i] * w1 - v[i] * w0);
        if (!(cross <= toeplitz_slack * (std::abs(u[i]) + std::abs(v[i])) * (a + b)))
            return false;
    }
    return true;
}

// the steps, then X = R^-1 B and b^H R^-1 b from x = R^-1 e_1, for a checked slice
int32_t run(const slice_in &in, const slice_out &out) {
    const uint32_t n = in.n;
    const bool cx = in.complex != 0;
    const auto at = [&](uint32_t r, uint32_t c) -> cpx {
        const std::size_t e = r + std::size_t{c} * n;
        return cx ? cpx{in.G[2 * e], in.G[2 * e + 1]} : cpx{in.G[e], 0.0};
    };
    cvec uv[2] = {cvec(n), cvec(n)};
    cvec &u = uv[0], &v = uv[1];
    for (uint32_t i = 0; i < n; ++i) {
        u[i] = at(i, 0);
        v[i] = at(i, 1);
    }
    const uint32_t k = out.B != nullptr ? out.k : 0;
    superfast::first_column_request want{};
    cvec x;
    // a generator that is no Toeplitz one is refused before any work; one holding inf or NaN
    // runs its steps, which stop where the value reaches a pivot row, as the recursion's do
    bool refuse = false;
    if (k > 0 && !toeplitz_line(u, v, want.w0, want.w1)) {
        bool finite = true;
        for (uint32_t i = 0; i < n; ++i)
            finite = finite && std::isfinite(std::abs(u[i])) && std::isfinite(std::abs(v[i]));
        if (finite)
            return finish(out, QUORVEL_INVALID, 2, 0, QUORVEL_DETAIL_NONE);
        refuse = true;
    }
    const bool solve = k > 0 && !refuse;
    if (solve) {
        x.resize(n);
        want.x = x.data();
    }

    superfast::fft_plans fft;
    fft.real = !cx;
    superfast::step_log log;
    log.singular_level = n * DBL_EPSILON;
    const bool ok = superfast::run_steps(fft, uv, n, log, solve ? &want : nullptr);
    uv[0] = uv[1] = cvec();

    if (out.logdet != nullptr)
        *out.logdet = log.logdet + log.logdet_carry;
    if (out.sign != nullptr)
        *out.sign = log.negative_det ? -1.0 : 1.0;
    if (out.inertia != nullptr) {
        out.inertia[0] = log.positive;
        out.inertia[1] = log.negative;
    }
    *out.trust = superfast::steps_trust(log, n);
    if (!ok)
        return finish(out, QUORVEL_BREAKDOWN, 0, log.done, log.detail);
    if (refuse)
        return finish(out, QUORVEL_INVALID, 2, 0, QUORVEL_DETAIL_NONE);
    if (k == 0)
        return finish(out, QUORVEL_OK, 0, n, QUORVEL_DETAIL_NONE);

    // x = R^-1 e_1 up to scale: its first entry is 1 / (the last step's J-norm), the ratio of
    // det R to its leading minor of order n - 1
    const cpx s = 1.0 / (x[0] * log.last_jnorm);
    for (auto &xi : x)
        xi *= s;
    x[0] = x[0].real();
    fft.release(); // the recursion's lengths are not the solve's
    superfast::gohberg_semencul gs(fft, x);
    x = cvec(); // held by gs as its spectra
    cvec b(n), &y = b;
    bool finite = true;
    for (uint32_t c = 0; c < k; ++c) {
        double *col = out.B + c * out.ldb * (cx ? 2 : 1);
        for (uint32_t i = 0; i < n; ++i)
            b[i] = cx ? cpx{col[2 * i], col[2 * i + 1]} : cpx{col[i], 0.0};
        const double q = gs.apply(b.data(), b.data());
        if (out.quad != nullptr)
            out.quad[c] = q;
        finite = finite && std::isfinite(q);
        for (uint32_t i = 0; i < n; ++i) {
            if (cx) {
                col[2 * i] = y[i].real();
                col[2 * i + 1] = y[i].imag();
            } else {
                col[i] = y[i].real();
            }
            finite = finite && std::isfinite(y[i].real()) && std::isfinite(y[i].imag());
        }
    }
    if (!finite)
        return finish(out, QUORVEL_NOT_FINITE, 0, n, QUORVEL_DETAIL_NONE);
    return finish(out, QUORVEL_OK, 0, n, QUORVEL_DETAIL_NONE);
}

} // namespace

// the arguments this path takes (F the shift by one, p = q = 1, H null), then run; one thread
int32_t superfast_slice(const slice_in &in, const slice_out &out, uint32_t /*threads*/) {
    if (in.F == nullptr || in.F->form != QUORVEL_OPERATOR_SHIFT || in.F->b != 1)
        return finish(out, QUORVEL_INVALID, 1, 0, QUORVEL_DETAIL_NONE);
    if (in.p != 1)
        return finish(out, QUORVEL_INVALID, 3, 0, QUORVEL_DETAIL_NONE);
    if (in.q != 1)
        return finish(out, QUORVEL_INVALID, 4, 0, QUORVEL_DETAIL_NONE);
    if (in.H != nullptr || in.n == 0)
        return finish(out, QUORVEL_INVALID, 2, 0, QUORVEL_DETAIL_NONE);
    try {
        return run(in, out);
    } catch (const std::bad_alloc &) {
        return finish(out, QUORVEL_NO_MEMORY, 0, 0, QUORVEL_DETAIL_NONE);
    }
}

} // namespace quorvel::solve
