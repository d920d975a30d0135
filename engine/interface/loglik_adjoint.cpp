// The log-likelihood's gradient for one slice: a recursion with a hyperbolic Householder step,
// checkpoints of its generator, and its adjoint swept backwards segment by segment.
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
// Layout: the generator, its adjoint, z, x and l are held by columns, a complex column as its
// n real parts then its n imaginary parts, so that every loop over rows runs over contiguous
// memory and vectorises.  The forward step keeps the plain transcription's order of arithmetic
// row by row (the value is that of the plain recursion, bit for bit); the adjoint's sums over
// rows are split over eight interleaved partial sums, which moves the gradient by rounding.
#include "loglik_adjoint.hpp"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::loglik {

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

// A column of T of order n: a real column is its n values, a complex one its n real parts then
// its n imaginary parts.
template <class T> struct column;
template <> struct column<double> {
    static constexpr std::size_t planes = 1;
    static double get(const double *c, std::size_t, std::size_t r) { return c[r]; }
    static void put(double *c, std::size_t, std::size_t r, double v) { c[r] = v; }
};
template <> struct column<cx> {
    static constexpr std::size_t planes = 2;
    static cx get(const double *c, std::size_t n, std::size_t r) { return {c[r], c[n + r]}; }
    static void put(double *c, std::size_t n, std::size_t r, cx v) {
        c[r] = v.re;
        c[n + r] = v.im;
    }
};

// rows with no dependence between them, told to GCC (clang, the fuzzing build's, is left to
// its own checks)
#if defined(__clang__) || !defined(__GNUC__)
#define QUORVEL_ROWS_INDEPENDENT
#else
#define QUORVEL_ROWS_INDEPENDENT _Pragma("GCC ivdep")
#endif

// Four doubles side by side: the adjoint's sums over rows run in 2 x 4 = 8 partial sums,
// so that they vectorise without reassociating anything the compiler would have to.
// (passed only between inlined functions of this file: the ABI note on 32-byte vectors is moot)
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double pair2 __attribute__((vector_size(32)));
constexpr std::size_t PW = 4; // doubles in a pair2
[[gnu::always_inline]] inline pair2 load2(const double *a) {
    pair2 v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
[[gnu::always_inline]] inline double fold(pair2 a, pair2 b) {
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((b[0] + b[1]) + (b[2] + b[3]));
}

// One column's share of the adjoint's sums over rows r0..n-1, and its update there (g: the
// state's column k, a: the adjoint's, replaced; t, tb, lb: the per-row factors; hc, cc, cvc,
// cuc: the column's constants; first: column 0, whose old adjoint is not read):
//     v = sum conj(g) tb + hc conj(a) t,  u = sum conj(g) lb,  c = sum cc Re(cvc conj(a) t),
//     a <- a + tb cvc + lb cuc  (column 0: tb cvc + lb cuc).
template <class T> struct column_sums {
    T v, u;
    double c;
};
template <bool first>
[[gnu::always_inline]] inline column_sums<double> sums_of(const double *g, double *a, const double *t, const double *tb,
                            const double *lb, std::size_t r0, std::size_t n, std::size_t,
                            double hc, double cc, double cvc, double cuc) {
    pair2 v0{0.0, 0.0, 0.0, 0.0}, v1 = v0, u0 = v0, u1 = v0, c0 = v0, c1 = v0;
    const auto rows = [&](std::size_t e, pair2 &v, pair2 &u, pair2 &cs) {
        const pair2 ge = load2(g + e), be = load2(tb + e), le = load2(lb + e);
        pair2 na;
        if constexpr (first) {
            na = be * cvc + le * cuc;
        } else {
            const pair2 ae = load2(a + e), at = ae * load2(t + e);
            v = v + ge * be + hc * at;
            cs = cs + cc * (cvc * at);
            na = ae + be * cvc + le * cuc;
        }
        if constexpr (first) v = v + ge * be;
        u = u + ge * le;
        std::memcpy(a + e, &na, sizeof na);
    };
    std::size_t r = r0;
    for (; r + 2 * PW <= n; r += 2 * PW) {
        rows(r, v0, u0, c0);
        rows(r + PW, v1, u1, c1);
    }
    for (; r < n; ++r) {
        if constexpr (first) {
            v0[0] = v0[0] + g[r] * tb[r];
            a[r] = tb[r] * cvc + lb[r] * cuc;
        } else {
            const double at = a[r] * t[r];
            v0[0] = v0[0] + g[r] * tb[r] + hc * at;
            c0[0] = c0[0] + cc * (cvc * at);
            a[r] = a[r] + tb[r] * cvc + lb[r] * cuc;
        }
        u0[0] = u0[0] + g[r] * lb[r];
    }
    return {fold(v0, v1), fold(u0, u1), fold(c0, c1)};
}
template <bool first>
[[gnu::always_inline]] inline column_sums<cx> sums_of(const double *g, double *a, const double *t, const double *tb,
                        const double *lb, std::size_t r0, std::size_t n, std::size_t ld,
                        double hc, double cc, cx cvc, cx cuc) {
    pair2 vr0{0.0, 0.0, 0.0, 0.0}, vi0 = vr0, ur0 = vr0, ui0 = vr0, c0 = vr0;
    pair2 vr1 = vr0, vi1 = vr0, ur1 = vr0, ui1 = vr0, c1 = vr0;
    const double *gi = g + ld, *ti = t + ld, *tbi = tb + ld, *lbi = lb + ld;
    double *ai = a + ld;
    // conj(g) tb, conj(a) t and the rest as the complex product spells them
    const auto rows = [&](std::size_t e, pair2 &vr, pair2 &vi, pair2 &ur, pair2 &ui, pair2 &cs) {
        const pair2 gr = load2(g + e), gn = -load2(gi + e);
        const pair2 br = load2(tb + e), bI = load2(tbi + e), lr = load2(lb + e), lI = load2(lbi + e);
        pair2 nr = (br * cvc.re - bI * cvc.im), ni = (br * cvc.im + bI * cvc.re);
        vr = vr + (gr * br - gn * bI);
        vi = vi + (gr * bI + gn * br);
        if constexpr (!first) {
            const pair2 ar = load2(a + e), aI = load2(ai + e), an = -aI;
            const pair2 tr = load2(t + e), tI = load2(ti + e);
            const pair2 atr = ar * tr - an * tI, ati = ar * tI + an * tr;
            vr = vr + hc * atr;
            vi = vi + hc * ati;
            cs = cs + cc * (cvc.re * atr - cvc.im * ati);
            nr = ar + nr;
            ni = aI + ni;
        }
        nr = nr + (lr * cuc.re - lI * cuc.im);
        ni = ni + (lr * cuc.im + lI * cuc.re);
        ur = ur + (gr * lr - gn * lI);
        ui = ui + (gr * lI + gn * lr);
        std::memcpy(a + e, &nr, sizeof nr);
        std::memcpy(ai + e, &ni, sizeof ni);
    };
    std::size_t r = r0;
    for (; r + 2 * PW <= n; r += 2 * PW) {
        rows(r, vr0, vi0, ur0, ui0, c0);
        rows(r + PW, vr1, vi1, ur1, ui1, c1);
    }
    for (; r < n; ++r) {
        const cx G{g[r], gi[r]}, Tt{t[r], ti[r]}, B{tb[r], tbi[r]}, L{lb[r], lbi[r]};
        cx vv = conj(G) * B, na = B * cvc;
        if constexpr (!first) {
            const cx A{a[r], ai[r]}, at = conj(A) * Tt;
            vv = vv + hc * at;
            c0[0] = c0[0] + cc * real(cvc * at);
            na = A + na;
        }
        na = na + L * cuc;
        const cx uu = conj(G) * L;
        vr0[0] = vr0[0] + vv.re;
        vi0[0] = vi0[0] + vv.im;
        ur0[0] = ur0[0] + uu.re;
        ui0[0] = ui0[0] + uu.im;
        a[r] = na.re;
        ai[r] = na.im;
    }
    return {{fold(vr0, vr1), fold(vi0, vi1)}, {fold(ur0, ur1), fold(ui0, ui1)}, fold(c0, c1)};
}

// One y's share of the adjoint over rows r0..n-1: acc = sum conj(l) x, lb += kappa x zc.
[[gnu::always_inline]] inline double y_sums(const double *l, const double *x, double *lb, std::size_t r0, std::size_t n,
                     std::size_t, double kappa, double zc) {
    pair2 s0{0.0, 0.0, 0.0, 0.0}, s1 = s0;
    std::size_t r = r0;
    for (; r + 2 * PW <= n; r += 2 * PW) {
        const pair2 xa = load2(x + r), xb = load2(x + r + PW);
        s0 = s0 + load2(l + r) * xa;
        s1 = s1 + load2(l + r + PW) * xb;
        const pair2 la = load2(lb + r) + kappa * (xa * zc), lbb = load2(lb + r + PW) + kappa * (xb * zc);
        std::memcpy(lb + r, &la, sizeof la);
        std::memcpy(lb + r + PW, &lbb, sizeof lbb);
    }
    for (; r < n; ++r) {
        s0[0] = s0[0] + l[r] * x[r];
        lb[r] = lb[r] + kappa * (x[r] * zc);
    }
    return fold(s0, s1);
}
[[gnu::always_inline]] inline cx y_sums(const double *l, const double *x, double *lb, std::size_t r0, std::size_t n,
                 std::size_t ld, double kappa, cx zc) {
    pair2 sr0{0.0, 0.0, 0.0, 0.0}, si0 = sr0, sr1 = sr0, si1 = sr0;
    const double *li = l + ld, *xi = x + ld;
    double *lbi = lb + ld;
    const auto rows = [&](std::size_t e, pair2 &sr, pair2 &si) {
        const pair2 lr = load2(l + e), ln = -load2(li + e), xr = load2(x + e), xI = load2(xi + e);
        sr = sr + (lr * xr - ln * xI);
        si = si + (lr * xI + ln * xr);
        const pair2 br = load2(lb + e) + kappa * (xr * zc.re - xI * zc.im);
        const pair2 bI = load2(lbi + e) + kappa * (xr * zc.im + xI * zc.re);
        std::memcpy(lb + e, &br, sizeof br);
        std::memcpy(lbi + e, &bI, sizeof bI);
    };
    std::size_t r = r0;
    for (; r + 2 * PW <= n; r += 2 * PW) {
        rows(r, sr0, si0);
        rows(r + PW, sr1, si1);
    }
    for (; r < n; ++r) {
        const cx L{l[r], li[r]}, X{x[r], xi[r]}, s = conj(L) * X, d = kappa * (X * zc);
        sr0[0] = sr0[0] + s.re;
        si0[0] = si0[0] + s.im;
        lb[r] = lb[r] + d.re;
        lbi[r] = lbi[r] + d.im;
    }
    return {fold(sr0, sr1), fold(si0, si1)};
}

// Everything one slice's sweep holds, of number kind T; W = p + q where known when compiled
// (0: read at run time), so that the row loops' column loops unroll.
template <class T, uint32_t W> struct sweep {
    using C = column<T>;
    const rows_of_F &F;
    uint32_t n, p, q, wr, k;
    std::size_t cs; // doubles per column
    double mu;      // 1/2 real, 1 complex
    std::vector<double> z;    // k columns: L^-1 y
    std::vector<double> l;    // the current column of L (rows < i zero)
    std::vector<double> lbar; // its adjoint
    std::vector<double> tsc;  // two columns of the adjoint's per-row factors
    std::vector<T> acc, zic, zi, sc;
    std::vector<double> dsc;

    sweep(const rows_of_F &f, uint32_t order, uint32_t pp, uint32_t qq, uint32_t kk, double m)
        : F(f), n(order), p(pp), q(qq), wr(pp + qq), k(kk), cs(C::planes * order), mu(m),
          zi(kk), sc(W > 0 ? 0 : std::size_t{7} * (pp + qq)),
          dsc(W > 0 ? 0 : std::size_t{2} * (pp + qq)) {}
    static constexpr uint32_t cap = W > 0 ? W : 1;
    uint32_t width() const { return W > 0 ? W : wr; }

    T fval(int64_t e) const {
        T v = from_real(T{}, F.re[e]);
        if constexpr (sizeof(T) == sizeof(cx))
            if (F.im != nullptr) v.im = F.im[e];
        return v;
    }
    double Jk(uint32_t c) const { return c < p ? 1.0 : -1.0; }

    // The quantities of step i from row i of the state S: s, r, u, alpha, |u_0|.  False where
    // s is not positive (detail set).
    struct step_parts {
        double s, r, u0abs, coef; // coef = 2 / c = 1 / (1 + |u_0|)
        T alpha;
        std::vector<T> u, v;      // v(0) = 1 + |u_0|
    };
    [[gnu::always_inline]] bool parts(const double *S, uint32_t i, step_parts &P, uint32_t &detail) const {
        const uint32_t w = width();
        double s = 0.0;
        for (uint32_t c = 0; c < w; ++c) {
            const T g = C::get(S + c * cs, n, i);
            s = c < p ? s + abs2(g) : s - abs2(g);
        }
        if (!(s > 0.0)) {
            detail = s != s ? QUORVEL_DETAIL_NAN_PIVOT
                            : (s < 0.0 ? QUORVEL_DETAIL_INDEFINITE : QUORVEL_DETAIL_ZERO_PIVOT);
            return false;
        }
        P.s = s;
        P.r = std::sqrt(s);
        for (uint32_t c = 0; c < w; ++c) P.u[c] = (Jk(c) / P.r) * conj(C::get(S + c * cs, n, i));
        const T g0 = C::get(S, n, i);
        const double a0 = modulus(g0);
        P.alpha = a0 > 0.0 ? (1.0 / a0) * g0 : from_real(T{}, 1.0);
        P.u0abs = a0 / P.r;
        P.coef = 1.0 / (1.0 + P.u0abs);
        P.v[0] = from_real(T{}, 1.0 + P.u0abs);
        for (uint32_t c = 1; c < w; ++c) P.v[c] = P.alpha * P.u[c];
        return true;
    }

    // Step i from the state S (rows i..n-1) to the state D (rows i+1..n-1; D != S, as column 0
    // of D is written ahead of the rows of S it replaces):
    // l becomes column i of L, and with b (k columns of the forward substitution) the rows
    // below i take b(r) -= l(r) z(i).
    [[gnu::always_inline]] void forward(const double *S, double *D, uint32_t i, const step_parts &P, double *b) {
        const uint32_t w = width();
        T stack[2 * cap];
        T *h = W > 0 ? stack : sc.data(), *u = h + w;
        for (uint32_t c = 0; c < w; ++c) u[c] = P.u[c];
        for (uint32_t c = 1; c < w; ++c) h[c] = (P.coef * Jk(c)) * conj(P.v[c]);
        double *L = l.data();
        if (i > 0) C::put(L, n, i - 1, zero(T{}));
        C::put(L, n, i, from_real(T{}, P.r));
        const T alpha = P.alpha, one = from_real(T{}, 1.0);
        const std::size_t nn = n, s = cs, sh = F.shift;
        double *b0 = b != nullptr && k > 0 ? b : nullptr;
        const T z0 = b0 != nullptr ? C::get(b0, nn, i) : zero(T{});
        // rows from..to-1; put0: column 0 of D from l at the shift, fuse_b: the one column of
        // b updated here, keep_l: l stored for what follows the loop
        const auto rows = [&](std::size_t from, std::size_t to, auto put0, auto fuse_b, auto keep_l) {
            const uint32_t wc = W > 0 ? W : w;
QUORVEL_ROWS_INDEPENDENT
            for (std::size_t rr = from; rr < to; ++rr) {
                T lr = zero(T{});
                for (uint32_t c = 0; c < wc; ++c) lr = lr + C::get(S + c * s, nn, rr) * u[c];
                const T t = C::get(S, nn, rr) + alpha * lr;
                for (uint32_t c = 1; c < wc; ++c)
                    C::put(D + c * s, nn, rr, C::get(S + c * s, nn, rr) - t * h[c]);
                if constexpr (decltype(keep_l)::value) C::put(L, nn, rr, lr);
                if constexpr (decltype(fuse_b)::value) C::put(b0, nn, rr, C::get(b0, nn, rr) - lr * z0);
                if constexpr (decltype(put0)::value) C::put(D, nn, rr + sh, zero(T{}) + one * lr);
            }
        };
        using yes = std::true_type;
        using no = std::false_type;
        if (sh > 0 && (b0 == nullptr || k == 1)) {
            // column 0 of D is l moved down by sh: sums of one term each, as F l would give
            const std::size_t top = i + sh < nn ? i + sh : nn;
            for (std::size_t rr = i + 1; rr < top; ++rr) C::put(D, nn, rr, zero(T{}));
            if (top < nn) C::put(D, nn, top, zero(T{}) + one * C::get(L, nn, i));
            const std::size_t mid = nn > sh ? nn - sh : 0, cut = mid > i + 1 ? mid : i + 1;
            if (b0 != nullptr) {
                rows(i + 1, cut, yes{}, yes{}, no{});
                rows(cut, nn, no{}, yes{}, no{});
            } else {
                rows(i + 1, cut, yes{}, no{}, no{});
                rows(cut, nn, no{}, no{}, no{});
            }
            return;
        }
        rows(i + 1, nn, no{}, no{}, yes{});
        if (b != nullptr)
            for (uint32_t c = 0; c < k; ++c) {
                double *bc = b + c * s;
                const T zc = C::get(bc, nn, i);
QUORVEL_ROWS_INDEPENDENT
                for (std::size_t rr = i + 1; rr < nn; ++rr)
                    C::put(bc, nn, rr, C::get(bc, nn, rr) - C::get(L, nn, rr) * zc);
            }
        // column 0 becomes F l on rows i+1..n-1 (entries of l above row i are zero)
        if (sh > 0) {
            const std::size_t top = i + sh < nn ? i + sh : nn;
            for (std::size_t rr = i + 1; rr < top; ++rr) C::put(D, nn, rr, zero(T{}));
QUORVEL_ROWS_INDEPENDENT
            for (std::size_t rr = top; rr < nn; ++rr)
                C::put(D, nn, rr, zero(T{}) + one * C::get(L, nn, rr - sh));
            return;
        }
        for (uint32_t rr = n; rr-- > i + 1;) {
            T a = zero(T{});
            for (int64_t e = F.rowptr[rr]; e < F.rowptr[rr + 1]; ++e)
                if (static_cast<uint32_t>(F.col[e]) >= i) a = a + fval(e) * C::get(L, nn, F.col[e]);
            C::put(D, nn, rr, a);
        }
    }

    // The adjoint of step i: Gi the state before it (rows i..n-1), bar the adjoint of the
    // state after it on rows i+1..n-1, becoming the adjoint of the state before it on rows
    // i..n-1; x (k columns) known below row i, x(i) made here.  wld: the weight of log det R
    // in the loss.
    [[gnu::always_inline]] void backward(const double *Gi, uint32_t i, double *bar, double *x, double wld, step_parts &P) {
        const uint32_t w = width();
        const std::size_t nn = n, s = cs;
        uint32_t detail = 0;
        parts(Gi, i, P, detail); // succeeded in the first pass on the same bits
        const double kappa = 2.0 * mu;
        double *Lb = lbar.data(), *Lr = l.data(); // l holds G u on the rows below i here
        const T one = from_real(T{}, 1.0);
        if (F.shift > 0) { // lbar = F^H bar(:, 0): bar(:, 0) read sh rows down
            const std::size_t sh = F.shift, mid = nn > sh ? nn - sh : 0, cut = mid > i ? mid : i;
QUORVEL_ROWS_INDEPENDENT
            for (std::size_t col = i; col < cut; ++col)
                C::put(Lb, nn, col, zero(T{}) + one * C::get(bar, nn, col + sh));
            for (std::size_t col = cut; col < nn; ++col) C::put(Lb, nn, col, zero(T{}));
        } else {
            for (std::size_t rr = i; rr < nn; ++rr) C::put(Lb, nn, rr, zero(T{}));
            for (uint32_t rr = i + 1; rr < n; ++rr) {
                const T b0 = C::get(bar, nn, rr);
                for (int64_t e = F.rowptr[rr]; e < F.rowptr[rr + 1]; ++e) {
                    const uint32_t col = static_cast<uint32_t>(F.col[e]);
                    if (col >= i) C::put(Lb, nn, col, C::get(Lb, nn, col) + conj(fval(e)) * b0);
                }
            }
        }
        T stack[6 * cap];
        double dstack[2 * cap];
        T *vbar = W > 0 ? stack : sc.data() + w, *ubar = vbar + w, *hv = ubar + w, *u = hv + w,
          *cv = u + w;
        double *hj = W > 0 ? dstack : dsc.data(), *cj = hj + w;
        for (uint32_t c = 0; c < w; ++c) {
            hv[c] = (-P.coef * Jk(c)) * P.v[c];
            u[c] = P.u[c];
            cv[c] = conj(P.v[c]);
            hj[c] = -P.coef * Jk(c);
            cj[c] = P.coef * P.coef * 0.5 * Jk(c); // 2 J_k / c^2
        }
        const T alpha = P.alpha;
        double *Tt = tsc.data(), *Tb = tsc.data() + s; // t and tb of each row below i
        // l = G u, t = g_0 + alpha l and tb = sum_k -coef J_k v_k bar_k, row by row
        {
            const uint32_t wc = W > 0 ? W : w;
QUORVEL_ROWS_INDEPENDENT
            for (std::size_t rr = i + 1; rr < nn; ++rr) {
                T lr = zero(T{});
                for (uint32_t c = 0; c < wc; ++c) lr = lr + C::get(Gi + c * s, nn, rr) * u[c];
                C::put(Lr, nn, rr, lr);
                C::put(Tt, nn, rr, C::get(Gi, nn, rr) + alpha * lr);
                T tb = zero(T{});
                for (uint32_t c = 1; c < wc; ++c) tb = tb + hv[c] * C::get(bar + c * s, nn, rr);
                C::put(Tb, nn, rr, tb);
            }
        }
        // per y: acc = l^H x below i, and lbar += kappa x conj(z(i)) (the loss's Lbar)
        acc.assign(k, zero(T{}));
        zic.resize(k);
        for (uint32_t c = 0; c < k; ++c) {
            zic[c] = conj(C::get(z.data() + c * s, nn, i));
            acc[c] = y_sums(Lr, x + c * s, Lb, i + 1, nn, nn, kappa, zic[c]);
        }
        // per column: vbar, ubar, cbar from the rows below i, and those rows of bar before the step
        double cbar = 0.0;
        for (uint32_t c = 0; c < w; ++c) {
            const double *Gc = Gi + c * s;
            double *Ac = bar + c * s;
            const column_sums<T> sm =
                c == 0 ? sums_of<true>(Gc, Ac, Tt, Tb, Lb, i + 1, nn, nn, 0.0, 0.0, cv[0], conj(u[0]))
                       : sums_of<false>(Gc, Ac, Tt, Tb, Lb, i + 1, nn, nn, hj[c], cj[c], cv[c], conj(u[c]));
            vbar[c] = sm.v;
            ubar[c] = sm.u;
            if (c > 0) cbar = cbar + sm.c;
        }
        double rbar = real(C::get(Lb, nn, i));
        for (uint32_t c = 0; c < k; ++c) {
            double *xc = x + c * s;
            const T xi = (1.0 / P.r) * (C::get(z.data() + c * s, nn, i) - acc[c]);
            C::put(xc, nn, i, xi);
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
        for (uint32_t c = 0; c < w; ++c)
            C::put(bar + c * s, nn, i,
                   (Jk(c) / P.r) * conj(ubar[c]) + (2.0 * sbar * Jk(c)) * C::get(Gi + c * s, nn, i));
        // alpha's phase moves with g_0's (real: a sign, no derivative)
        const T g0 = C::get(Gi, nn, i);
        const double a0 = modulus(g0);
        if (a0 > 0.0) {
            const double along = real(conj(P.alpha) * abar);
            C::put(bar, nn, i, C::get(bar, nn, i) + (1.0 / a0) * (abar - along * P.alpha));
        }
    }
};

// Compiled for AVX2 and for any x86-64 and picked when the library is loaded, the steps inlined
// into each, as the engine's row passes are; ThreadSanitizer cannot run the load-time resolver
// (QUORVEL_NO_CLONES) and clang refuses clones of hidden functions: those take the default code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(QUORVEL_NO_CLONES) && \
    !defined(__SANITIZE_THREAD__)
#define QUORVEL_LOGLIK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEL_LOGLIK_CLONES
#endif

template <class T, uint32_t W>
QUORVEL_LOGLIK_CLONES slice_result run(const rows_of_F &F, const T *G0, uint32_t n, uint32_t p, uint32_t q,
                 const T *Y, uint32_t k, uint64_t ldy, double *ll, double *logdet, T *dG, T *dY,
                 double *pivots, double mu) {
    using C = column<T>;
    const uint32_t w = p + q;
    const std::size_t cs = C::planes * n, planes = C::planes * w;
    const bool grad = dG != nullptr || dY != nullptr;
    sweep<T, W> S(F, n, p, q, k, mu);
    const uint32_t seg = grad ? segment_length(n) : n;
    const uint32_t segments = (n + seg - 1) / seg;
    // checkpoint j: rows j*seg..n-1 of the state before step j*seg, plane by plane
    std::vector<std::size_t> ck_at(segments + 1, 0);
    for (uint32_t j = 0; j < segments; ++j)
        ck_at[j + 1] = ck_at[j] + (grad ? std::size_t{n - j * seg} * planes : 0);
    std::vector<double> state, ck, segbuf, bar, x;
    try {
        state.resize(2 * w * cs); // the step's source and destination, in turn
        S.z.resize(k * cs);
        S.l.assign(cs, 0.0);
        if (grad) {
            ck.resize(ck_at[segments]);
            segbuf.resize(std::size_t{seg} * w * cs); // slot t: the state before step a + t
            bar.assign(w * cs, 0.0);
            x.assign(k * cs, 0.0);
            S.lbar.resize(cs);
            S.tsc.resize(2 * cs);
        }
    } catch (...) {
        return {QUORVEL_NO_MEMORY, 0, 0};
    }
    for (uint32_t c = 0; c < w; ++c)
        for (uint32_t rr = 0; rr < n; ++rr) C::put(state.data() + c * cs, n, rr, G0[rr + std::size_t{c} * n]);
    for (uint32_t c = 0; c < k; ++c)
        for (uint32_t rr = 0; rr < n; ++rr) C::put(S.z.data() + c * cs, n, rr, Y[c * ldy + rr]);
    // a checkpoint's rows a..n-1 from (to_ck) or to the full-height columns at M
    const auto ck_copy = [&](uint32_t j, double *M, bool to_ck) {
        const std::size_t a = std::size_t{j} * seg, h = n - a;
        for (std::size_t e = 0; e < planes; ++e) {
            double *full = M + e * n + a, *part = ck.data() + ck_at[j] + e * h;
            if (to_ck) std::memcpy(part, full, sizeof(double) * h);
            else std::memcpy(full, part, sizeof(double) * h);
        }
    };
    typename sweep<T, W>::step_parts P{0, 0, 0, 0, T{}, std::vector<T>(w), std::vector<T>(w)};
    double ld = 0.0;
    double *cur = state.data(), *next = cur + w * cs;
    for (uint32_t i = 0; i < n; ++i) {
        if (grad && i % seg == 0) ck_copy(i / seg, cur, true);
        uint32_t detail = 0;
        if (!S.parts(cur, i, P, detail)) return {QUORVEL_BREAKDOWN, i, detail};
        pivots[i] = P.r;
        for (uint32_t c = 0; c < k; ++c) {
            double *zc = S.z.data() + c * cs;
            C::put(zc, n, i, (1.0 / P.r) * C::get(zc, n, i));
        }
        S.forward(cur, next, i, P, S.z.data());
        std::swap(cur, next);
        ld = ld + 2.0 * std::log(P.r);
    }
    *logdet = ld;
    const double log2pi = std::log(mu == 0.5 ? 2.0 * M_PI : M_PI);
    for (uint32_t c = 0; c < k; ++c) {
        double quad = 0.0;
        for (uint32_t rr = 0; rr < n; ++rr) quad = quad + abs2(C::get(S.z.data() + c * cs, n, rr));
        ll[c] = -mu * (quad + ld + n * log2pi);
    }
    if (!grad) return {QUORVEL_OK, n, 0};
    const double wld = mu * (k > 0 ? k : 1);
    const std::size_t slot = w * cs;
    for (uint32_t j = segments; j-- > 0;) {
        const uint32_t a = j * seg, b = a + seg < n ? a + seg : n;
        ck_copy(j, segbuf.data(), false);
        for (uint32_t i = a; i + 1 < b; ++i) { // each step's state into the next slot
            uint32_t detail = 0;
            double *from = segbuf.data() + (i - a) * slot;
            S.parts(from, i, P, detail);
            S.forward(from, from + slot, i, P, nullptr);
        }
        for (uint32_t i = b; i-- > a;)
            S.backward(segbuf.data() + (i - a) * slot, i, bar.data(), x.data(), wld, P);
    }
    if (dG != nullptr)
        for (uint32_t c = 0; c < w; ++c)
            for (uint32_t rr = 0; rr < n; ++rr) dG[rr + std::size_t{c} * n] = C::get(bar.data() + c * cs, n, rr);
    if (dY != nullptr)
        for (uint32_t c = 0; c < k; ++c)
            for (uint32_t rr = 0; rr < n; ++rr)
                dY[c * ldy + rr] = (-2.0 * mu) * C::get(x.data() + c * cs, n, rr);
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

} // namespace quorvel::loglik
