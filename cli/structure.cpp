// Down-shift, Toeplitz generator, demo matrix.
#include "structure.hpp"

#include <cmath>
#include <cstddef>

namespace ldlgs {

Sparse down_shift(int n) {
    Sparse Z;
    Z.rows = Z.cols = n;
    Z.counts.assign(static_cast<std::size_t>(n), 1);
    if (n > 0) Z.counts[0] = 0;
    for (int j = 1; j < n; ++j) {
        Z.columns.push_back(j); // row j, 1-based column j: Z(j, j-1) = 1
        Z.re.push_back(1.0);
    }
    return Z;
}

Matrix toeplitz_generator(const Matrix &c) {
    const std::size_t n = static_cast<std::size_t>(c.rows);
    Matrix G;
    G.rows = c.rows;
    G.cols = 2;
    G.complex = c.complex;
    G.re.assign(2 * n, 0.0);
    if (c.complex) G.im.assign(2 * n, 0.0);
    if (n == 0) return G;
    const double c0 = c.re[0];
    if (c0 == 0.0) { // ((c0+1)/2)^2 - ((c0-1)/2)^2 = 0: the first J-norm is zero, as it must be
        for (std::size_t r = 0; r < n; ++r) {
            G.re[r] = G.re[n + r] = c.re[r];
            if (c.complex) G.im[r] = G.im[n + r] = c.im[r];
        }
        G.re[0] = 0.5;
        G.re[n] = -0.5;
        if (c.complex) G.im[0] = G.im[n] = 0.0;
        return G;
    }
    // the full column c/sqrt|c0| goes to the part of c0's sign, the column without c0 to the other
    const double s = std::sqrt(std::fabs(c0));
    const std::size_t full = c0 > 0.0 ? 0 : n, rest = c0 > 0.0 ? n : 0;
    for (std::size_t r = 0; r < n; ++r) {
        G.re[full + r] = c.re[r] / s;
        if (c.complex) G.im[full + r] = c.im[r] / s;
        if (r == 0) continue;
        G.re[rest + r] = c.re[r] / s;
        if (c.complex) G.im[rest + r] = c.im[r] / s;
    }
    if (c.complex) G.im[full] = 0.0; // c0 is real
    return G;
}

std::vector<double> demo_column(int n) {
    std::vector<double> t(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) t[static_cast<std::size_t>(k)] = std::ldexp(1.0, -k);
    if (n > 0) t[static_cast<std::size_t>(n / 2)] += 4.0;
    return t;
}

std::vector<double> dense_toeplitz(const std::vector<double> &c) {
    const std::size_t n = c.size();
    std::vector<double> T(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) T[i + j * n] = c[i > j ? i - j : j - i];
    return T;
}

} // namespace ldlgs
