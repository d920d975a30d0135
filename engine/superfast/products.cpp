// The polynomial products of the divide and conquer: plain loops for short factors, else cyclic
// products by FFT of a length that no wrapped coefficient reaches.
#include "products.hpp"
#include "optimised/tuning.hpp"

#include <algorithm>
#include <cstring>

namespace quorvel::superfast {

namespace {

// a*b + c*d in real arithmetic (no library call for the infinities' corner cases)
inline cpx mul_add(cpx a, cpx b, cpx c, cpx d) {
    return {a.real() * b.real() - a.imag() * b.imag() + (c.real() * d.real() - c.imag() * d.imag()),
            a.real() * b.imag() + a.imag() * b.real() + (c.real() * d.imag() + c.imag() * d.real())};
}

// DFT of the first len coefficients of x, zero-padded to N
void spectrum(fft_plans &fft, const cpx *x, std::size_t len, std::size_t N, std::vector<cpx> &pad,
              std::vector<cpx> &out) {
    pad.assign(N, cpx{});
    std::copy(x, x + std::min(len, N), pad.begin());
    out.resize(N);
    fft.forward(pad.data(), out.data(), N);
}

// out[j] = ifft(X)[first + j] / N for j < count
void back(fft_plans &fft, std::vector<cpx> &X, std::size_t N, std::vector<cpx> &tmp,
          std::size_t first, std::size_t count, cpx *out) {
    tmp.resize(N);
    fft.inverse(X.data(), tmp.data(), N);
    const double scale = 1.0 / static_cast<double>(N);
    for (std::size_t j = 0; j < count; ++j)
        out[j] = tmp[first + j] * scale;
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

void middle_product(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, const poly2x2 &T,
                    cpx *u2, cpx *v2) {
    const std::uint32_t h = T.deg, count = m - h;
    if (h <= superfast_plain_product) {
        for (std::uint32_t i = 0; i < count; ++i) {
            u2[i] = plain_coeff(T.e[0].data(), u, T.e[2].data(), v, h + 1, m, h + i);
            v2[i] = plain_coeff(T.e[1].data(), u, T.e[3].data(), v, h + 1, m, h + i);
        }
        return;
    }
    // coefficients at N and beyond wrap onto those below m + h - N < h: none of those we keep
    const std::size_t N = fft_length(m);
    std::vector<cpx> pad, U, V, A, B, X;
    spectrum(fft, u, m, N, pad, U);
    spectrum(fft, v, m, N, pad, V);
    for (int c = 0; c < 2; ++c) {
        spectrum(fft, T.e[c].data(), h + 1, N, pad, A);
        spectrum(fft, T.e[2 + c].data(), h + 1, N, pad, B);
        X.resize(N);
        for (std::size_t i = 0; i < N; ++i)
            X[i] = mul_add(U[i], A[i], V[i], B[i]);
        back(fft, X, N, pad, h, count, c == 0 ? u2 : v2);
    }
}

void matrix_product(fft_plans &fft, const poly2x2 &A, const poly2x2 &B, poly2x2 &T) {
    const std::uint32_t deg = A.deg + B.deg;
    T.resize(deg);
    if (std::min(A.deg, B.deg) <= superfast_plain_product) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i <= deg; ++i)
                    T.e[2 * r + c][i] =
                        plain_coeff(A.e[2 * r].data(), B.e[c].data(), A.e[2 * r + 1].data(),
                                    B.e[2 + c].data(), A.deg + 1, B.deg + 1, i);
        return;
    }
    const std::size_t N = fft_length(std::size_t{deg} + 1);
    std::vector<cpx> pad, SA[4], S0, S1, X;
    for (int j = 0; j < 4; ++j)
        spectrum(fft, A.e[j].data(), A.deg + 1, N, pad, SA[j]);
    for (int c = 0; c < 2; ++c) {
        spectrum(fft, B.e[c].data(), B.deg + 1, N, pad, S0);
        spectrum(fft, B.e[2 + c].data(), B.deg + 1, N, pad, S1);
        X.resize(N);
        for (int r = 0; r < 2; ++r) {
            for (std::size_t i = 0; i < N; ++i)
                X[i] = mul_add(SA[2 * r][i], S0[i], SA[2 * r + 1][i], S1[i]);
            back(fft, X, N, pad, 0, std::size_t{deg} + 1, T.e[2 * r + c].data());
        }
    }
}

void row_product(fft_plans &fft, const cpx *r0, const cpx *r1, std::uint32_t lr, const cpx *c0,
                 const cpx *c1, std::uint32_t lc, cpx *out) {
    const std::size_t len = std::size_t{lr} + lc - 1;
    if (std::min(lr, lc) <= superfast_plain_product + 1) {
        for (std::size_t i = 0; i < len; ++i)
            out[i] = plain_coeff(r0, c0, r1, c1, lr, lc, i);
        return;
    }
    const std::size_t N = fft_length(len);
    std::vector<cpx> pad, A, B, C, D, X(N);
    spectrum(fft, r0, lr, N, pad, A);
    spectrum(fft, r1, lr, N, pad, B);
    spectrum(fft, c0, lc, N, pad, C);
    spectrum(fft, c1, lc, N, pad, D);
    for (std::size_t i = 0; i < N; ++i)
        X[i] = mul_add(A[i], C[i], B[i], D[i]);
    back(fft, X, N, pad, 0, len, out);
}

} // namespace quorvel::superfast
