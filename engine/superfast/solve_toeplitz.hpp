// R^-1 B for a Hermitian Toeplitz R from the first column of R^-1 (Gohberg-Semencul), by FFT.
#pragma once

#include "fft.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::superfast {

// With x = R^-1 e_1 (x_0 real, nonzero) and y = Z conj(reverse(x)),
//     R^-1 = (1/x_0) (L(x) L(x)^H - L(y) L(y)^H),   L(a) lower triangular Toeplitz, first column a:
// each column costs four transforms of length N >= 2n - 1 (complex R: six); memory about 3 N
// values (complex R: 6 N).
class gohberg_semencul {
public:
    gohberg_semencul(fft_plans &fft, const cvec &x);
    // x_out = R^-1 b (n values each; x_out may be b); returns b^H R^-1 b as Re sum_i conj(b_i) x_out_i in row
    // order (the difference of the two squared norms cancels where R is indefinite).
    double apply(const cpx *b, cpx *x_out);

private:
    fft_plans &fft_;
    std::uint32_t n_;
    std::size_t N_;
    double x0_;
    cvec X_, Y_, work_, a_;
};

} // namespace quorvel::superfast
