// The Toeplitz log-likelihood and its gradient by the Levinson recursion and the
// Gohberg-Semencul form of R^-1, the products and the diagonal sums by FFT: O(n^2) for the
// recursion, O(n log n) per column besides, O(n) memory.
//
// With v = R^-1 e_1 (v_0 > 0) and w = Z conj(reverse(v)):
//     R^-1 = (1/v_0) (L(v) L(v)^H - L(w) L(w)^H),  L(a) lower triangular Toeplitz, column a,
// so x = R^-1 y takes four triangular Toeplitz products, and the k-th diagonal sum of
// L(a) L(a)^H is sum_t (n-k-t) a_{t+k} conj(a_t): two correlations.
#include "toeplitz_gradient.hpp"

#include <kissfft/kissfft.hh>

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace quorvel::toeplitz {

namespace {

using cd = std::complex<double>;

// the smallest 2^a 3^b 5^c >= m
std::size_t fft_size(std::size_t m) {
    std::size_t best = 1;
    while (best < m) best *= 2;
    for (std::size_t a = 1; a <= best; a *= 2)
        for (std::size_t b = a; b <= best; b *= 3)
            for (std::size_t c = b; c <= best; c *= 5)
                if (c >= m && c < best) best = c;
    return best;
}

struct fft {
    std::size_t N;
    kissfft<double> forward, inverse;
    explicit fft(std::size_t size) : N(size), forward(size, false), inverse(size, true) {}
    // the transform of a (len values, zero-padded to N)
    std::vector<cd> of(const cd *a, std::size_t len) const {
        std::vector<cd> in(N, cd(0.0)), out(N);
        for (std::size_t e = 0; e < len; ++e) in[e] = a[e];
        forward.transform(in.data(), out.data());
        return out;
    }
    // the first len values of the inverse transform of A, divided by N
    std::vector<cd> back(const std::vector<cd> &A, std::size_t len) const {
        std::vector<cd> out(N);
        inverse.transform(A.data(), out.data());
        out.resize(len);
        for (cd &z : out) z /= static_cast<double>(N);
        return out;
    }
};

} // namespace

int32_t levinson_loglik(const double *c, uint32_t n, bool complex, const double *Y, uint32_t k,
                        uint64_t ldy, double *ll, double *logdet, double *dc, double *dY,
                        double *pivots, uint32_t *step) {
    // a: the predictor with R_{m+1} a = (E_m, 0, ..., 0); E_m the pivots of R's Cholesky
    // factor.  Real and imaginary parts apart, c reversed, so that each step's sum and update
    // run forward through memory; each sum in four partial sums (a fixed order).
    // r holds a reversed (r[P - j] = a[j], P = n - 1), so that the update
    //     a_j += kappa conj(a_{m+1-j})  (j = 0..m+1, a_{m+1} = 0 before it)
    // pairs a_j with r_{s+j}, s = P - m - 1, both running forward through memory.
    const uint32_t P = n - 1;
    std::vector<double> rc_re(n), rc_im(n, 0.0), a_re(n, 0.0), a_im(n, 0.0), r_re(n, 0.0),
        r_im(n, 0.0);
    for (uint32_t j = 0; j < n; ++j) {
        rc_re[n - 1 - j] = complex ? c[2 * j] : c[j];
        if (complex) rc_im[n - 1 - j] = j == 0 ? 0.0 : c[2 * j + 1];
    }
    a_re[0] = 1.0;
    r_re[P] = 1.0;
    double E = c[0], ld = 0.0;
    for (uint32_t m = 0;; ++m) {
        if (!(E > 0.0) || !std::isfinite(E)) {
            *step = m;
            return 2;
        }
        pivots[m] = std::sqrt(E);
        ld = ld + std::log(E);
        if (m + 1 == n) break;
        // delta = sum_j c_{m+1-j} a_j, c_{m+1-j} = rc[n-2-m+j], in four partial sums
        const double *cr = rc_re.data() + (n - 2 - m), *ci = rc_im.data() + (n - 2 - m);
        double sr[4] = {0, 0, 0, 0}, si[4] = {0, 0, 0, 0};
        uint32_t j = 0;
        if (!complex) {
            for (; j + 4 <= m + 1; j += 4)
                for (int t = 0; t < 4; ++t) sr[t] = sr[t] + cr[j + t] * a_re[j + t];
            for (; j <= m; ++j) sr[0] = sr[0] + cr[j] * a_re[j];
        } else {
            for (; j + 4 <= m + 1; j += 4)
                for (int t = 0; t < 4; ++t) {
                    sr[t] = sr[t] + (cr[j + t] * a_re[j + t] - ci[j + t] * a_im[j + t]);
                    si[t] = si[t] + (cr[j + t] * a_im[j + t] + ci[j + t] * a_re[j + t]);
                }
            for (; j <= m; ++j) {
                sr[0] = sr[0] + (cr[j] * a_re[j] - ci[j] * a_im[j]);
                si[0] = si[0] + (cr[j] * a_im[j] + ci[j] * a_re[j]);
            }
        }
        const double dr = (sr[0] + sr[1]) + (sr[2] + sr[3]), di = (si[0] + si[1]) + (si[2] + si[3]);
        const double kr = -dr / E, ki = -di / E;
        const uint32_t s0 = P - m - 1;
        double *__restrict ar = a_re.data(), *__restrict rr = r_re.data() + s0;
        if (!complex) {
            for (uint32_t t = 0; t <= m + 1; ++t) {
                const double x = ar[t], z = rr[t];
                ar[t] = x + kr * z;
                rr[t] = z + kr * x;
            }
        } else {
            double *__restrict ai = a_im.data(), *__restrict ri = r_im.data() + s0;
            for (uint32_t t = 0; t <= m + 1; ++t) {
                const double xr = ar[t], xi = ai[t], zr = rr[t], zi = ri[t];
                ar[t] = xr + (kr * zr + ki * zi); // a += kappa conj(r)
                ai[t] = xi + (ki * zr - kr * zi);
                rr[t] = zr + (kr * xr + ki * xi); // r += kappa conj(a)
                ri[t] = zi + (ki * xr - kr * xi);
            }
        }
        E = E * (1.0 - (kr * kr + ki * ki));
    }
    std::vector<cd> v(n);
    for (uint32_t j = 0; j < n; ++j) v[j] = cd(a_re[j], a_im[j]) / E;
    *logdet = ld;
    *step = n;
    return column_loglik(v.data(), n, complex, ld, Y, k, ldy, ll, dc, dY);
}

// l, dl/dc and dl/dY from v = R^-1 e_1 and ld = log det R, by the Gohberg-Semencul form
int32_t column_loglik(const std::complex<double> *v, uint32_t n, bool complex, double ld,
                      const double *Y, uint32_t k, uint64_t ldy, double *ll, double *dc,
                      double *dY) {
    std::vector<cd> w(n, cd(0.0)), tv(n), tw(n);
    for (uint32_t j = 1; j < n; ++j) w[j] = std::conj(v[n - j]);
    for (uint32_t j = 0; j < n; ++j) {
        tv[j] = static_cast<double>(j) * v[j];
        tw[j] = static_cast<double>(j) * w[j];
    }
    const double v0 = v[0].real(), mu = complex ? 1.0 : 0.5;
    const fft T(fft_size(2 * std::size_t{n}));
    const std::vector<cd> V = T.of(v, n), W = T.of(w.data(), n);
    std::vector<cd> XX(T.N, cd(0.0)), x(n), yc(n);
    const double lp = n * std::log(complex ? M_PI : 2.0 * M_PI);
    for (uint32_t q = 0; q < k; ++q) {
        const double *yq = Y + q * ldy * (complex ? 2 : 1);
        for (uint32_t j = 0; j < n; ++j) yc[j] = complex ? cd(yq[2 * j], yq[2 * j + 1]) : cd(yq[j], 0.0);
        const std::vector<cd> Yf = T.of(yc.data(), n);
        std::vector<cd> A(T.N), B(T.N);
        for (std::size_t e = 0; e < T.N; ++e) { // L(a)^H y = corr(y, a)
            A[e] = Yf[e] * std::conj(V[e]);
            B[e] = Yf[e] * std::conj(W[e]);
        }
        const std::vector<cd> p1 = T.back(A, n), p2 = T.back(B, n);
        const std::vector<cd> P1 = T.of(p1.data(), n), P2 = T.of(p2.data(), n);
        for (std::size_t e = 0; e < T.N; ++e) A[e] = V[e] * P1[e] - W[e] * P2[e];
        x = T.back(A, n);
        double quad = 0.0;
        for (uint32_t j = 0; j < n; ++j) {
            x[j] /= v0;
            if (!complex) x[j] = cd(x[j].real(), 0.0);
            quad += (std::conj(yc[j]) * x[j]).real();
        }
        ll[q] = -mu * (quad + ld + lp);
        if (dY != nullptr) {
            double *dq = dY + q * ldy * (complex ? 2 : 1);
            for (uint32_t j = 0; j < n; ++j) {
                const cd g = -2.0 * mu * x[j];
                if (complex) {
                    dq[2 * j] = g.real();
                    dq[2 * j + 1] = g.imag();
                } else {
                    dq[j] = g.real();
                }
            }
        }
        if (dc != nullptr) {
            const std::vector<cd> Xf = T.of(x.data(), n);
            for (std::size_t e = 0; e < T.N; ++e) XX[e] += std::norm(Xf[e]);
        }
    }
    if (dc == nullptr) return 0;
    // sum_i (x x^H)_{i+j,i} over the columns, and the diagonal sums of R^-1
    const std::vector<cd> TV = T.of(tv.data(), n), TW = T.of(tw.data(), n);
    std::vector<cd> S1(T.N), S2(T.N);
    for (std::size_t e = 0; e < T.N; ++e) {
        S1[e] = std::norm(V[e]) - std::norm(W[e]);
        S2[e] = V[e] * std::conj(TV[e]) - W[e] * std::conj(TW[e]);
    }
    const std::vector<cd> xs = T.back(XX, n), s1 = T.back(S1, n), s2 = T.back(S2, n);
    const double weight = k > 0 ? k : 1;
    for (uint32_t j = 0; j < n; ++j) {
        const cd inv = (static_cast<double>(n - j) * s1[j] - s2[j]) / v0;
        cd g = (j == 0 ? mu : 2.0 * mu) * ((k > 0 ? xs[j] : cd(0.0)) - weight * inv);
        if (complex) {
            dc[2 * j] = g.real();
            dc[2 * j + 1] = j == 0 ? 0.0 : g.imag();
        } else {
            dc[j] = g.real();
        }
    }
    return 0;
}

} // namespace quorvel::toeplitz
