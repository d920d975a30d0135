// The plain transcription of the log-likelihood's gradient for one slice, row by row in the
// order of its formulas, that the engine's vectorised sweep is compared against: a recursion
// with a hyperbolic Householder step, checkpoints of its generator, and its adjoint swept
// backwards segment by segment.
//
// Step i on the generator G (rows i..n-1 live), g = G(i,:), J = diag(I_p, -I_q):
//     s = g J g^H,  r = sqrt(s),  u = J g^H / r,  l = G u (l(i) = r),
//     alpha = g_0 / |g_0|,  v = e_0 + alpha u,  c = v^H J v = 2 (1 + |u_0|),
//     G'(:, k) = G(:, k) - (2/c) (G v) conj(v_k) J_k  (k >= 1),  G'(:, 0) = F l.
// H = I - 2 v v^H J / c is J-unitary with H e_0 = -alpha u, so G' generates the Schur
// complement and l is the column of the Cholesky factor (positive diagonal).  The loss sees L
// alone: l = -mu (|L^-1 y|^2 + sum log s_i + n log 2pi (pi)), mu = 1/2 (real) or 1 (complex).
// With z = L^-1 y and x = L^-H z = R^-1 y its adjoint is  Lbar = 2 mu x z^H (lower part),
// sbar_i = -mu / s_i per column; x is found in the backward sweep, which meets the columns of L
// in reverse order.  alpha = g_0 / |g_0| is differentiated too: only with that phase is
// H e_0 parallel to u, so the loss depends on it away from that point (real: a sign, constant).
//
// Gradients of real functions of complex values are d/dRe + i d/dIm throughout: for w = a z
// the adjoint of z is conj(a) wbar, for w = conj(z) it is conj(wbar).
#include "loglik_plain.hpp"


#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvel::loglik_plain {

using loglik::rows_of_F;
using loglik::slice_result;

namespace {

struct cx {
    double re, im;
};
inline cx operator+(cx a, cx b) { return {a.re + b.re, a.im + b.im}; }
inline cx operator-(cx a, cx b) { return {a.re - b.re, a.im - b.im}; }
inline cx operator*(cx a, cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline cx operator*(double a, cx b) { return {a * b.re, a * b.im}; }
inline cx conj(cx a) { return {a.re, -a.im}; }
inline double real(cx a) { return a.re; }
inline double abs2(cx a) { return a.re * a.re + a.im * a.im; }
inline double modulus(cx a) { return std::hypot(a.re, a.im); }
inline cx from_real(cx, double a) { return {a, 0.0}; }
inline cx zero(cx) { return {0.0, 0.0}; }

inline double conj(double a) { return a; }
inline double real(double a) { return a; }
inline double abs2(double a) { return a * a; }
inline double modulus(double a) { return std::fabs(a); }
inline double from_real(double, double a) { return a; }
inline double zero(double) { return 0.0; }

// Everything one slice's sweep holds, of number kind T; W = p + q where known when compiled
// (0: read at run time), so that the row loops' sums stay in registers.
template <class T, uint32_t W> struct sweep {
    const rows_of_F &F;
    uint32_t n, p, q, wr, k;
    double mu; // 1/2 real, 1 complex
    // per step, from the first pass
    std::vector<T> z;       // n x k, column-major: L^-1 y
    std::vector<double> r;  // L(i,i)
    std::vector<T> l;       // the current column of L (rows < i zero)
    std::vector<T> lbar, acc, zic;

    sweep(const rows_of_F &f, uint32_t order, uint32_t pp, uint32_t qq, uint32_t kk, double m)
        : F(f), n(order), p(pp), q(qq), wr(pp + qq), k(kk), mu(m),
          sc(W > 0 ? 0 : std::size_t{7} * (pp + qq)), dsc(W > 0 ? 0 : std::size_t{2} * (pp + qq)) {}
    // the per-step arrays: on the stack for a known width, else in sc and dc (7 w and 2 w)
    static constexpr uint32_t cap = W > 0 ? W : 1;
    std::vector<T> sc;
    std::vector<double> dsc;
    uint32_t width() const { return W > 0 ? W : wr; }

    T fval(int64_t e) const {
        T v = from_real(T{}, F.re[e]);
        if constexpr (sizeof(T) == sizeof(cx))
            if (F.im != nullptr) v.im = F.im[e];
        return v;
    }
    double Jk(uint32_t c) const { return c < p ? 1.0 : -1.0; }

    // The quantities of step i from row i of the state: s, r, u, alpha, |u_0|.  False where
    // s is not positive (detail set).
    struct step_parts {
        double s, r, u0abs, coef; // coef = 2 / c = 1 / (1 + |u_0|)
        T alpha;
        std::vector<T> u, v;      // v(0) = 1 + |u_0|
    };
    bool parts(const T *g, step_parts &P, uint32_t &detail) const {
        const uint32_t w = width();
        double s = 0.0;
        for (uint32_t c = 0; c < w; ++c) s = c < p ? s + abs2(g[c]) : s - abs2(g[c]);
        if (!(s > 0.0)) {
            detail = s != s ? QUORVEL_DETAIL_NAN_PIVOT
                            : (s < 0.0 ? QUORVEL_DETAIL_INDEFINITE : QUORVEL_DETAIL_ZERO_PIVOT);
            return false;
        }
        P.s = s;
        P.r = std::sqrt(s);
        for (uint32_t c = 0; c < w; ++c) P.u[c] = (Jk(c) / P.r) * conj(g[c]);
        const double a0 = modulus(g[0]);
        P.alpha = a0 > 0.0 ? (1.0 / a0) * g[0] : from_real(T{}, 1.0);
        P.u0abs = a0 / P.r;
        P.coef = 1.0 / (1.0 + P.u0abs);
        P.v[0] = from_real(T{}, 1.0 + P.u0abs);
        for (uint32_t c = 1; c < w; ++c) P.v[c] = P.alpha * P.u[c];
        return true;
    }

    // Step i on the row-major state G (rows i..n-1 at G + i*w): G becomes the state of step
    // i + 1 on rows i+1..n-1, l holds column i of L.  With b (k columns of the forward
    // substitution, ld n) the rows below i take b(r) -= l(r) z(i).
    void forward(T *G, uint32_t i, const step_parts &P, T *b) {
        const uint32_t w = width();
        T stack[2 * cap];
        T *h = W > 0 ? stack : sc.data(), *u = h + w;
        for (uint32_t c = 0; c < w; ++c) u[c] = P.u[c];
        for (uint32_t c = 1; c < w; ++c) h[c] = (P.coef * Jk(c)) * conj(P.v[c]);
        if (i > 0) l[i - 1] = zero(T{});
        l[i] = from_real(T{}, P.r);
        const uint32_t kb = b != nullptr ? k : 0;
        std::vector<T> zi(kb);
        for (uint32_t c = 0; c < kb; ++c) zi[c] = b[c * std::size_t{n} + i];
        for (uint32_t rr = i + 1; rr < n; ++rr) {
            T *row = G + std::size_t{rr} * w;
            T lr = zero(T{});
            for (uint32_t c = 0; c < w; ++c) lr = lr + row[c] * u[c];
            const T t = row[0] + P.alpha * lr;
            for (uint32_t c = 1; c < w; ++c) row[c] = row[c] - t * h[c];
            l[rr] = lr;
            for (uint32_t c = 0; c < kb; ++c) {
                T &br = b[c * std::size_t{n} + rr];
                br = br - lr * zi[c];
            }
        }
        // column 0 becomes F l on rows i+1..n-1 (entries of l above row i are zero)
        if (F.shift > 0) { // the same sums of one term each
            const uint32_t b = F.shift;
            const T one = from_real(T{}, 1.0);
            for (uint32_t rr = i + 1; rr < n; ++rr)
                G[std::size_t{rr} * w] = rr >= b && rr - b >= i ? zero(T{}) + one * l[rr - b] : zero(T{});
            return;
        }
        for (uint32_t rr = n; rr-- > i + 1;) {
            T acc = zero(T{});
            for (int64_t e = F.rowptr[rr]; e < F.rowptr[rr + 1]; ++e)
                if (static_cast<uint32_t>(F.col[e]) >= i) acc = acc + fval(e) * l[F.col[e]];
            G[std::size_t{rr} * w] = acc;
        }
    }

    // The adjoint of step i: Gi the state before it (rows i..n-1 at Gi), bar the adjoint of the
    // state after it on rows i+1..n-1, becoming the adjoint of the state before it on rows
    // i..n-1; x (k columns, ld n) known below row i, x(i) made here.  wld: the weight of
    // log det R in the loss.
    void backward(const T *Gi, uint32_t i, T *bar, T *x, double wld, step_parts &P) {
        const uint32_t w = width();
        uint32_t detail = 0;
        parts(Gi, P, detail); // succeeded in the first pass on the same bits
        const double kappa = 2.0 * mu;
        for (uint32_t rr = i; rr < n; ++rr) lbar[rr] = zero(T{});
        if (F.shift > 0) {
            const T one = from_real(T{}, 1.0);
            for (uint32_t col = i; col + F.shift < n; ++col)
                lbar[col] = lbar[col] + one * bar[std::size_t{col + F.shift} * w];
        }
        for (uint32_t rr = F.shift > 0 ? n : i + 1; rr < n; ++rr) {
            const T b0 = bar[std::size_t{rr} * w];
            for (int64_t e = F.rowptr[rr]; e < F.rowptr[rr + 1]; ++e) {
                const uint32_t col = static_cast<uint32_t>(F.col[e]);
                if (col >= i) lbar[col] = lbar[col] + conj(fval(e)) * b0;
            }
        }
        acc.assign(k, zero(T{}));
        zic.resize(k);
        for (uint32_t c = 0; c < k; ++c) zic[c] = conj(z[c * std::size_t{n} + i]);
        // hv = -coef J_k v_k, cv = conj(v), hj = -coef J_k, cj = 2 J_k / c^2; a: a row of bar
        T stack[6 * cap];
        double dstack[2 * cap];
        T *vbar = W > 0 ? stack : sc.data() + w, *ubar = vbar + w, *hv = ubar + w, *u = hv + w,
          *cv = u + w, *a = cv + w;
        double *hj = W > 0 ? dstack : dsc.data(), *cj = hj + w;
        for (uint32_t c = 0; c < w; ++c) {
            vbar[c] = ubar[c] = zero(T{});
            hv[c] = (-P.coef * Jk(c)) * P.v[c];
            u[c] = P.u[c];
            cv[c] = conj(P.v[c]);
            hj[c] = -P.coef * Jk(c);
            cj[c] = P.coef * P.coef * 0.5 * Jk(c); // 2 J_k / c^2
        }
        double cbar = 0.0;
        const T alpha = P.alpha, cu0 = conj(P.u[0]), cv0 = cv[0];
        for (uint32_t rr = i + 1; rr < n; ++rr) {
            const T *G = Gi + std::size_t{rr - i} * w;
            T *A = bar + std::size_t{rr} * w;
            T lr = zero(T{});
            for (uint32_t c = 0; c < w; ++c) lr = lr + G[c] * u[c];
            T lb = lbar[rr];
            for (uint32_t c = 0; c < k; ++c) {
                const T xr = x[c * std::size_t{n} + rr];
                acc[c] = acc[c] + conj(lr) * xr;
                lb = lb + kappa * (xr * zic[c]);
            }
            const T t = G[0] + alpha * lr;
            T tb = zero(T{});
            for (uint32_t c = 1; c < w; ++c) {
                a[c] = A[c];
                tb = tb + hv[c] * a[c];
            }
            for (uint32_t c = 0; c < w; ++c) {
                const T g = conj(G[c]);
                vbar[c] = vbar[c] + g * tb;
                ubar[c] = ubar[c] + g * lb;
            }
            for (uint32_t c = 1; c < w; ++c) {
                const T at = conj(a[c]) * t;
                vbar[c] = vbar[c] + hj[c] * at;
                cbar = cbar + cj[c] * real(cv[c] * at);
            }
            A[0] = tb * cv0 + lb * cu0;
            for (uint32_t c = 1; c < w; ++c) A[c] = a[c] + tb * cv[c] + lb * conj(u[c]);
        }
        double rbar = real(lbar[i]);
        for (uint32_t c = 0; c < k; ++c) {
            T &xi = x[c * std::size_t{n} + i];
            xi = (1.0 / P.r) * (z[c * std::size_t{n} + i] - acc[c]);
            rbar = rbar + kappa * real(xi * zic[c]);
        }
        // v = e_0 + alpha u and c = 2 (1 + Re(alpha u_0)), in u and in alpha = g_0 / |g_0|
        T abar = (2.0 * cbar) * conj(P.u[0]);
        for (uint32_t c = 0; c < w; ++c) {
            ubar[c] = ubar[c] + conj(P.alpha) * vbar[c];
            abar = abar + conj(P.u[c]) * vbar[c];
        }
        ubar[0] = ubar[0] + (2.0 * cbar) * conj(P.alpha);
        double uu = 0.0;
        for (uint32_t c = 0; c < w; ++c) uu = uu + real(conj(ubar[c]) * P.u[c]);
        rbar = rbar - uu / P.r;
        const double sbar = -wld / P.s + rbar / (2.0 * P.r);
        T *gb = bar + std::size_t{i} * w;
        for (uint32_t c = 0; c < w; ++c)
            gb[c] = (Jk(c) / P.r) * conj(ubar[c]) + (2.0 * sbar * Jk(c)) * Gi[c];
        // alpha's phase moves with g_0's (real: a sign, no derivative)
        const double a0 = modulus(Gi[0]);
        if (a0 > 0.0) {
            const double along = real(conj(P.alpha) * abar);
            gb[0] = gb[0] + (1.0 / a0) * (abar - along * P.alpha);
        }
    }
};

template <class T, uint32_t W>
slice_result run(const rows_of_F &F, const T *G0, uint32_t n, uint32_t p, uint32_t q,
                 const T *Y, uint32_t k, uint64_t ldy, double *ll, double *logdet, T *dG, T *dY,
                 double *pivots, double mu) {
    const uint32_t w = p + q;
    const bool grad = dG != nullptr || dY != nullptr;
    sweep<T, W> S(F, n, p, q, k, mu);
    const uint32_t seg = grad ? segment_length(n) : n;
    const uint32_t segments = (n + seg - 1) / seg;
    // checkpoint j: rows j*seg..n-1 of the state before step j*seg
    std::vector<std::size_t> ck_at(segments + 1, 0);
    for (uint32_t j = 0; j < segments; ++j)
        ck_at[j + 1] = ck_at[j] + (grad ? std::size_t{n - j * seg} * w : 0);
    std::vector<T> state, ck, segbuf, bar, x;
    try {
        state.resize(std::size_t{n} * w);
        S.z.resize(std::size_t{n} * k);
        S.r.resize(n);
        S.l.assign(n, zero(T{}));
        if (grad) {
            ck.resize(ck_at[segments]);
            segbuf.resize(std::size_t{seg} * n * w);
            bar.assign(std::size_t{n} * w, zero(T{}));
            x.assign(std::size_t{n} * k, zero(T{}));
            S.lbar.resize(n);
        }
    } catch (...) {
        return {QUORVEL_NO_MEMORY, 0, 0};
    }
    for (uint32_t rr = 0; rr < n; ++rr)
        for (uint32_t c = 0; c < w; ++c) state[std::size_t{rr} * w + c] = G0[rr + std::size_t{c} * n];
    for (uint32_t c = 0; c < k; ++c)
        for (uint32_t rr = 0; rr < n; ++rr) S.z[c * std::size_t{n} + rr] = Y[c * ldy + rr];
    typename sweep<T, W>::step_parts P{0, 0, 0, 0, T{}, std::vector<T>(w), std::vector<T>(w)};
    double ld = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        if (grad && i % seg == 0)
            std::memcpy(ck.data() + ck_at[i / seg], state.data() + std::size_t{i} * w,
                        sizeof(T) * std::size_t{n - i} * w);
        uint32_t detail = 0;
        if (!S.parts(state.data() + std::size_t{i} * w, P, detail)) return {QUORVEL_BREAKDOWN, i, detail};
        S.r[i] = P.r;
        pivots[i] = P.r;
        for (uint32_t c = 0; c < k; ++c) {
            T &zi = S.z[c * std::size_t{n} + i];
            zi = (1.0 / P.r) * zi;
        }
        S.forward(state.data(), i, P, S.z.data());
        ld = ld + 2.0 * std::log(P.r);
    }
    *logdet = ld;
    const double log2pi = std::log(mu == 0.5 ? 2.0 * M_PI : M_PI);
    for (uint32_t c = 0; c < k; ++c) {
        double quad = 0.0;
        for (uint32_t rr = 0; rr < n; ++rr) quad = quad + abs2(S.z[c * std::size_t{n} + rr]);
        ll[c] = -mu * (quad + ld + n * log2pi);
    }
    if (!grad) return {QUORVEL_OK, n, 0};
    const double wld = mu * (k > 0 ? k : 1);
    for (uint32_t j = segments; j-- > 0;) {
        const uint32_t a = j * seg, b = a + seg < n ? a + seg : n;
        std::memcpy(state.data() + std::size_t{a} * w, ck.data() + ck_at[j],
                    sizeof(T) * std::size_t{n - a} * w);
        for (uint32_t i = a; i < b; ++i) {
            std::memcpy(segbuf.data() + std::size_t{i - a} * n * w, state.data() + std::size_t{i} * w,
                        sizeof(T) * std::size_t{n - i} * w);
            if (i + 1 < b) {
                uint32_t detail = 0;
                S.parts(state.data() + std::size_t{i} * w, P, detail);
                S.forward(state.data(), i, P, nullptr);
            }
        }
        for (uint32_t i = b; i-- > a;)
            S.backward(segbuf.data() + std::size_t{i - a} * n * w, i, bar.data(), x.data(), wld, P);
    }
    if (dG != nullptr)
        for (uint32_t rr = 0; rr < n; ++rr)
            for (uint32_t c = 0; c < w; ++c) dG[rr + std::size_t{c} * n] = bar[std::size_t{rr} * w + c];
    if (dY != nullptr)
        for (uint32_t c = 0; c < k; ++c)
            for (uint32_t rr = 0; rr < n; ++rr)
                dY[c * ldy + rr] = (-2.0 * mu) * x[c * std::size_t{n} + rr];
    return {QUORVEL_OK, n, 0};
}

} // namespace

uint32_t segment_length(uint32_t n) {
    const double s = std::sqrt(0.5 * n);
    const uint32_t seg = static_cast<uint32_t>(s);
    return seg > 0 ? seg : 1;
}

slice_result gradient_slice(const rows_of_F &F, bool complex, const double *G, uint32_t n,
                            uint32_t p, uint32_t q, const double *Y, uint32_t k, uint64_t ldy,
                            double *ll, double *logdet, double *dG, double *dY, double *pivots) {
    const uint32_t w = p + q;
    if (complex) {
        const cx *Gc = reinterpret_cast<const cx *>(G), *Yc = reinterpret_cast<const cx *>(Y);
        cx *dGc = reinterpret_cast<cx *>(dG), *dYc = reinterpret_cast<cx *>(dY);
        if (w == 2) return run<cx, 2>(F, Gc, n, p, q, Yc, k, ldy, ll, logdet, dGc, dYc, pivots, 1.0);
        if (w == 4) return run<cx, 4>(F, Gc, n, p, q, Yc, k, ldy, ll, logdet, dGc, dYc, pivots, 1.0);
        return run<cx, 0>(F, Gc, n, p, q, Yc, k, ldy, ll, logdet, dGc, dYc, pivots, 1.0);
    }
    if (w == 2) return run<double, 2>(F, G, n, p, q, Y, k, ldy, ll, logdet, dG, dY, pivots, 0.5);
    if (w == 4) return run<double, 4>(F, G, n, p, q, Y, k, ldy, ll, logdet, dG, dY, pivots, 0.5);
    return run<double, 0>(F, G, n, p, q, Y, k, ldy, ll, logdet, dG, dY, pivots, 0.5);
}

} // namespace quorvel::loglik_plain
