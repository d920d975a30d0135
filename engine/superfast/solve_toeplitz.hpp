// R^-1 B for a Hermitian Toeplitz R from the first column of R^-1 (Gohberg-Semencul), by FFT.
#pragma once

#include "fft.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::superfast {

// With x = R^-1 e_1 (x_0 real, nonzero) and y = Z conj(reverse(x)),
//     R^-1 = (1/x_0) (L(x) L(x)^H - L(y) L(y)^H),   L(a) lower triangular Toeplitz, first column a:
// each column costs six transforms of length >= 2n - 1; memory 4 such spectra.
class gohberg_semencul {
public:
    gohberg_semencul(fft_plans &fft, const std::vector<cpx> &x);
    // b (n values) becomes R^-1 b where x_out is given; returns b^H R^-1 b as
    // (|L(x)^H b|^2 - |L(y)^H b|^2) / x_0, one running sum each in row order.
    double apply(const cpx *b, cpx *x_out);

private:
    fft_plans &fft_;
    std::uint32_t n_;
    std::size_t N_;
    double x0_;
    std::vector<cpx> X_, Y_, work_, a_, c_;
};

} // namespace quorvel::superfast
