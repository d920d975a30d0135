// R^-1 b = (1/x_0)(L(x) (L(x)^H b) - L(y) (L(y)^H b)): two correlations and two convolutions,
// cyclic of a length >= 2n - 1 so that no wrapped product reaches the n rows kept.  A real R
// keeps bins 0..N/2 of each spectrum (the rest are their conjugates) and makes its two
// correlations, and then its two convolutions' inputs, by one transform each.
#include "solve_toeplitz.hpp"

namespace quorvel::superfast {

namespace {

// the product a * b in real arithmetic
inline cpx mul(cpx a, cpx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

// X = DFT(x), Y = DFT(Z conj(reverse(x))), length N >= 2n - 1 (real: bins 0..N/2)
gohberg_semencul::gohberg_semencul(fft_plans &fft, const cvec &x)
    : fft_(fft), n_(static_cast<std::uint32_t>(x.size())),
      N_(fft_length(2 * x.size() - 1)), x0_(x[0].real()) {
    const std::size_t bins = fft_.real ? N_ / 2 + 1 : N_;
    work_.assign(N_, cpx{});
    a_.resize(N_);
    for (std::uint32_t i = 0; i < n_; ++i)
        work_[i] = x[i];
    fft_.forward(work_.data(), a_.data(), N_);
    X_.assign(a_.begin(), a_.begin() + static_cast<std::ptrdiff_t>(bins));
    work_.assign(N_, cpx{});
    for (std::uint32_t i = 1; i < n_; ++i)
        work_[i] = std::conj(x[n_ - i]);
    fft_.forward(work_.data(), a_.data(), N_);
    Y_.assign(a_.begin(), a_.begin() + static_cast<std::ptrdiff_t>(bins));
}

// x = (1/x_0)(L(x)(L(x)^H b) - L(y)(L(y)^H b)), q = Re b^H x
double gohberg_semencul::apply(const cpx *b, cpx *x_out) {
    const std::size_t N = N_, n = n_;
    const double scale = 1.0 / static_cast<double>(N);
    double q = 0.0;
    if (fft_.real) {
        // c = DFT(b); the correlations p = L(x)^T b, r = L(y)^T b as one sequence p + i r
        std::fill(work_.begin(), work_.end(), cpx{});
        for (std::size_t i = 0; i < n; ++i)
            work_[i] = b[i].real();
        fft_.forward(work_.data(), a_.data(), N);
        for (std::size_t k = 0; k < N; ++k) {
            const bool low = k <= N / 2;
            const cpx c = a_[k];
            const cpx P = mul(low ? std::conj(X_[k]) : X_[N - k], c);
            const cpx R = mul(low ? std::conj(Y_[k]) : Y_[N - k], c);
            work_[k] = {P.real() - R.imag(), P.imag() + R.real()};
        }
        fft_.inverse(work_.data(), a_.data(), N);
        for (std::size_t i = 0; i < N; ++i)
            a_[i] = i < n ? a_[i] * scale : cpx{};
        // spectra of p and r from one transform, then X.P - Y.R on the kept bins
        fft_.forward(a_.data(), work_.data(), N);
        for (std::size_t k = 0; k <= N / 2; ++k) {
            const cpx z = work_[k], w = std::conj(work_[k == 0 ? 0 : N - k]);
            const cpx P = 0.5 * (z + w), d = z - w, R{0.5 * d.imag(), -0.5 * d.real()};
            a_[k] = mul(X_[k], P) - mul(Y_[k], R);
        }
        for (std::size_t k = N / 2 + 1; k < N; ++k)
            a_[k] = std::conj(a_[N - k]);
        fft_.inverse(a_.data(), work_.data(), N);
        const double s = scale / x0_;
        for (std::size_t i = 0; i < n; ++i) {
            const double bi = b[i].real(), xi = work_[i].real() * s; // b may be x_out
            x_out[i] = xi;
            q += bi * xi;
        }
        return q;
    }
    cvec c(N), sum(N, cpx{});
    std::fill(work_.begin(), work_.end(), cpx{});
    for (std::size_t i = 0; i < n; ++i)
        work_[i] = b[i];
    fft_.forward(work_.data(), c.data(), N);
    for (int part = 0; part < 2; ++part) {
        const cvec &S = part == 0 ? X_ : Y_;
        // L(a)^H b: the correlation, DFT^-1(conj(A) . DFT(b)), rows 0..n-1
        for (std::size_t k = 0; k < N; ++k)
            work_[k] = mul(std::conj(S[k]), c[k]);
        fft_.inverse(work_.data(), a_.data(), N);
        for (std::size_t i = 0; i < N; ++i)
            a_[i] = i < n ? a_[i] * scale : cpx{};
        fft_.forward(a_.data(), work_.data(), N);
        for (std::size_t k = 0; k < N; ++k)
            sum[k] += part == 0 ? mul(S[k], work_[k]) : -mul(S[k], work_[k]);
    }
    fft_.inverse(sum.data(), work_.data(), N);
    const double s = scale / x0_;
    for (std::size_t i = 0; i < n; ++i) {
        const cpx bi = b[i], xi = work_[i] * s; // b may be x_out
        x_out[i] = xi;
        q += bi.real() * xi.real() + bi.imag() * xi.imag();
    }
    return q;
}

} // namespace quorvel::superfast
