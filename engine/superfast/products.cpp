// The polynomial products of the divide and conquer: plain loops for short factors, else cyclic
// products by FFT of a length that no wrapped coefficient reaches.  Real calls transform two
// sequences at once: x + i y, split by X(k) = (Z(k) + conj Z(N-k)) / 2, and back the same way.
#include "products.hpp"
#include "optimised/tuning.hpp"

#include <algorithm>

namespace quorvel::superfast {

namespace {

// a*b + c*d in real arithmetic (no library call for the infinities' corner cases)
inline cpx mul_add(cpx a, cpx b, cpx c, cpx d) {
    return {a.real() * b.real() - a.imag() * b.imag() + (c.real() * d.real() - c.imag() * d.imag()),
            a.real() * b.imag() + a.imag() * b.real() + (c.real() * d.imag() + c.imag() * d.real())};
}

// a product of this shorter degree by the plain loops
bool plain(std::uint32_t shorter_degree) { return !by_fft(shorter_degree); }

// The bins a spectrum of length N keeps: all N, or 0..N/2 of a real sequence's (the rest are
// their conjugates).
std::size_t bins(const fft_plans &fft, std::size_t N) { return fft.real ? N / 2 + 1 : N; }

// X, Y = the DFTs of x, y (first len coefficients each, zero-padded to N), bins(N) each
void spectra(fft_plans &fft, const cpx *x, const cpx *y, std::size_t len, std::size_t N,
             cvec &X, cvec &Y) {
    cpx *pad = fft.scratch(0, N), *Z = fft.scratch(1, N);
    X.resize(bins(fft, N));
    Y.resize(bins(fft, N));
    len = std::min(len, N);
    std::fill(pad + len, pad + N, cpx{});
    if (fft.real) {
        for (std::size_t i = 0; i < len; ++i)
            pad[i] = {x[i].real(), y[i].real()};
        fft.forward(pad, Z, N);
        for (std::size_t k = 0; k <= N / 2; ++k) {
            const cpx a = Z[k], b = std::conj(Z[k == 0 ? 0 : N - k]);
            X[k] = 0.5 * (a + b);
            const cpx d = a - b; // 2 i Y(k)
            Y[k] = {0.5 * d.imag(), -0.5 * d.real()};
        }
        return;
    }
    std::copy(x, x + len, pad);
    fft.forward(pad, X.data(), N);
    std::copy(y, y + len, pad);
    fft.forward(pad, Y.data(), N);
}

// x[j], y[j] = ifft(X), ifft(Y) at first + j, scaled by 1/N, for j < count (X, Y overwritten)
void back(fft_plans &fft, cvec &X, cvec &Y, std::size_t N,
          std::size_t first, std::size_t count, cpx *x, cpx *y) {
    const double scale = 1.0 / static_cast<double>(N);
    cpx *in = fft.scratch(0, N), *out = fft.scratch(1, N);
    if (fft.real) {
        for (std::size_t k = 0; k < N; ++k) { // X + i Y, the upper bins by conjugate symmetry
            const bool low = k <= N / 2;
            const cpx a = low ? X[k] : std::conj(X[N - k]), b = low ? Y[k] : std::conj(Y[N - k]);
            in[k] = {a.real() - b.imag(), a.imag() + b.real()};
        }
        fft.inverse(in, out, N);
        for (std::size_t j = 0; j < count; ++j) {
            x[j] = out[first + j].real() * scale;
            y[j] = out[first + j].imag() * scale;
        }
        return;
    }
    fft.inverse(X.data(), out, N);
    for (std::size_t j = 0; j < count; ++j)
        x[j] = out[first + j] * scale;
    fft.inverse(Y.data(), out, N);
    for (std::size_t j = 0; j < count; ++j)
        y[j] = out[first + j] * scale;
}

// sum_j a[j] b[i-j] + c[j] d[i-j] over the coefficients that exist
inline cpx plain_coeff(const cpx *a, const cpx *b, const cpx *c, const cpx *d, std::size_t la,
                       std::size_t lb, std::size_t i) {
    cpx s{};
    const std::size_t lo = i + 1 > lb ? i + 1 - lb : 0, hi = std::min(i, la - 1);
    for (std::size_t j = lo; j <= hi; ++j)
        s += mul_add(a[j], b[i - j], c[j], d[i - j]);
    return s;
}

} // namespace

// shorter degree > the measured plain limit
bool by_fft(std::uint32_t shorter_degree) { return shorter_degree > superfast_plain_product; }

// N >= m for both of a node's products
std::size_t node_length(std::uint32_t m) { return fft_length(m); }

// S.s[e] = DFT_N(T.e[e]), two entries a transform
void transform(fft_plans &fft, const poly2x2 &T, std::size_t N, spectra2x2 &S) {
    S.N = N;
    const std::size_t len = std::size_t{T.deg} + 1;
    for (int e = 0; e < 4; ++e) {
        S.first[e] = T.e[e][0];
        S.last[e] = T.e[e][T.deg];
    }
    spectra(fft, T.e[0].data(), T.e[2].data(), len, N, S.s[0], S.s[2]);
    spectra(fft, T.e[1].data(), T.e[3].data(), len, N, S.s[1], S.s[3]);
}

// [u2 v2] = ([u v] T)[h .. m-1], by N-cyclic products that wrap only below h
void middle_product(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, std::uint32_t h,
                    const poly2x2 &T, const spectra2x2 &S, cpx *u2, cpx *v2,
                    cvec *owned) {
    const std::uint32_t count = m - h;
    if (plain(h)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            u2[i] = plain_coeff(T.e[0].data(), u, T.e[2].data(), v, h + 1, m, h + i);
            v2[i] = plain_coeff(T.e[1].data(), u, T.e[3].data(), v, h + 1, m, h + i);
        }
        return;
    }
    // coefficients at N and beyond wrap onto those below m + h - N < h: none of those we keep
    const std::size_t N = S.N;
    cvec U, V;
    spectra(fft, u, v, m, N, U, V);
    if (owned != nullptr)
        owned[0] = owned[1] = cvec();
    cvec &X0 = U, &X1 = V; // in place, bin by bin
    for (std::size_t i = 0; i < U.size(); ++i) {
        const cpx a = U[i], b = V[i];
        X0[i] = mul_add(a, S.s[0][i], b, S.s[2][i]);
        X1[i] = mul_add(a, S.s[1][i], b, S.s[3][i]);
    }
    back(fft, X0, X1, N, h, count, u2, v2);
}

// T = A B, column by column of B
void matrix_product(fft_plans &fft, const poly2x2 &A, std::uint32_t a, const spectra2x2 &SA,
                    const poly2x2 &B, poly2x2 &T) {
    const std::uint32_t deg = a + B.deg;
    T.resize(deg);
    if (plain(std::min(a, B.deg))) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i <= deg; ++i)
                    T.e[2 * r + c][i] =
                        plain_coeff(A.e[2 * r].data(), B.e[c].data(), A.e[2 * r + 1].data(),
                                    B.e[2 + c].data(), A.deg + 1, B.deg + 1, i);
        return;
    }
    const std::size_t N = SA.N;
    cvec B0, B1;
    const std::size_t len = std::size_t{B.deg} + 1;
    for (int c = 0; c < 2; ++c) {
        // column c of A B, rows 0 and 1 together, from column c of B
        spectra(fft, B.e[c].data(), B.e[2 + c].data(), len, N, B0, B1);
        cvec &X0 = B0, &X1 = B1; // in place, bin by bin
        for (std::size_t i = 0; i < B0.size(); ++i) {
            const cpx b0 = B0[i], b1 = B1[i];
            X0[i] = mul_add(SA.s[0][i], b0, SA.s[1][i], b1);
            X1[i] = mul_add(SA.s[2][i], b0, SA.s[3][i], b1);
        }
        back(fft, X0, X1, N, 0, std::min<std::size_t>(N, std::size_t{deg} + 1), T.e[c].data(),
             T.e[2 + c].data());
    }
    if (N == deg) { // coefficients 0 and deg wrapped together: each is one product of ends
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                T.e[2 * r + c][0] = mul_add(SA.first[2 * r], B.e[c][0], SA.first[2 * r + 1],
                                            B.e[2 + c][0]);
                T.e[2 * r + c][deg] = mul_add(SA.last[2 * r], B.e[c][B.deg],
                                              SA.last[2 * r + 1], B.e[2 + c][B.deg]);
            }
    }
}

// out = r0 c0 + r1 c1, one N-cyclic product of length >= lr + lc - 1
void row_product(fft_plans &fft, const cpx *r0, const cpx *r1, std::uint32_t lr, const cpx *c0,
                 const cpx *c1, std::uint32_t lc, cpx *out) {
    const std::size_t len = std::size_t{lr} + lc - 1;
    if (plain(std::min(lr, lc) - 1)) {
        for (std::size_t i = 0; i < len; ++i)
            out[i] = plain_coeff(r0, c0, r1, c1, lr, lc, i);
        return;
    }
    const std::size_t N = fft_length(len);
    cvec A, B, C, D;
    spectra(fft, r0, r1, lr, N, A, B);
    spectra(fft, c0, c1, lc, N, C, D);
    cvec &X = A, zero(A.size());
    for (std::size_t i = 0; i < A.size(); ++i)
        X[i] = mul_add(A[i], C[i], B[i], D[i]);
    cvec discard(len);
    back(fft, X, zero, N, 0, len, out, discard.data());
}

} // namespace quorvel::superfast
