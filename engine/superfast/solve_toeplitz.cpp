// R^-1 b = (1/x_0)(L(x) (L(x)^H b) - L(y) (L(y)^H b)): two correlations and two convolutions,
// cyclic of a length >= 2n - 1 so that no wrapped product reaches the n rows kept.
#include "solve_toeplitz.hpp"

namespace quorvel::superfast {

gohberg_semencul::gohberg_semencul(fft_plans &fft, const std::vector<cpx> &x)
    : fft_(fft), n_(static_cast<std::uint32_t>(x.size())),
      N_(fft_length(2 * x.size() - 1)), x0_(x[0].real()) {
    work_.assign(N_, cpx{});
    X_.resize(N_);
    Y_.resize(N_);
    for (std::uint32_t i = 0; i < n_; ++i)
        work_[i] = x[i];
    fft_.forward(work_.data(), X_.data(), N_);
    work_.assign(N_, cpx{});
    for (std::uint32_t i = 1; i < n_; ++i)
        work_[i] = std::conj(x[n_ - i]);
    fft_.forward(work_.data(), Y_.data(), N_);
}

double gohberg_semencul::apply(const cpx *b, cpx *x_out) {
    const std::size_t N = N_;
    const double scale = 1.0 / static_cast<double>(N);
    a_.assign(N, cpx{});
    c_.resize(N);
    work_.resize(N);
    for (std::uint32_t i = 0; i < n_; ++i)
        a_[i] = b[i];
    fft_.forward(a_.data(), c_.data(), N); // c = DFT(b)
    // L(a)^H b: the correlation, DFT^-1(conj(A) . DFT(b)), rows 0..n-1
    std::vector<cpx> sum(N, cpx{});
    for (int part = 0; part < 2; ++part) {
        const std::vector<cpx> &S = part == 0 ? X_ : Y_;
        for (std::size_t i = 0; i < N; ++i)
            work_[i] = std::conj(S[i]) * c_[i];
        fft_.inverse(work_.data(), a_.data(), N);
        for (std::uint32_t i = 0; i < n_; ++i)
            a_[i] *= scale;
        for (std::size_t i = n_; i < N; ++i)
            a_[i] = 0.0;
        fft_.forward(a_.data(), work_.data(), N);
        for (std::size_t i = 0; i < N; ++i)
            sum[i] += part == 0 ? S[i] * work_[i] : -(S[i] * work_[i]);
    }
    fft_.inverse(sum.data(), work_.data(), N);
    const double s = scale / x0_;
    double q = 0.0;
    for (std::uint32_t i = 0; i < n_; ++i) {
        x_out[i] = work_[i] * s;
        q += b[i].real() * x_out[i].real() + b[i].imag() * x_out[i].imag();
    }
    return q;
}

} // namespace quorvel::superfast
