// The scale-free generator of a Hermitian Toeplitz matrix from its first column.
#include "quorvel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// G = [a b] (c0 > 0) or [b a] with a = c/s, b = (0, c1, ..., c_{n-1})/s, s = sqrt|c0|: a a^H -
// b b^H = c c^H / |c0| - (c - c0 e1)(c - c0 e1)^H / |c0| is T - Z T Z^H times the sign of c0,
// and every entry, real and imaginary part alike, is divided by s on its own.  c0 = 0 (either
// sign of zero): a = (1/2, c1, ...), b = (-1/2, c1, ...), unscaled, whose first J-norm is 0.
extern "C" QUORVEL_API int32_t quorvel_toeplitz_generator(const double *c, uint32_t n,
                                                          uint32_t complex, double *G) {
    if (c == nullptr || G == nullptr || n == 0) return QUORVEL_INVALID;
    if (complex && c[1] != 0.0) return QUORVEL_INVALID; // NaN too: c0 must be real
    const std::size_t w = complex ? 2 : 1, len = w * n;
    const double c0 = c[0];
    if (c0 == 0.0) {
        for (std::size_t k = 0; k < len; ++k) G[k] = G[len + k] = c[k];
        G[0] = 0.5;
        G[len] = -0.5;
        if (complex) G[1] = G[len + 1] = 0.0;
        return QUORVEL_OK;
    }
    // NaN c0 takes the branch of c0 < 0, as the comparison leaves it
    const double s = std::sqrt(std::fabs(c0));
    double *full = c0 > 0.0 ? G : G + len, *rest = c0 > 0.0 ? G + len : G;
    for (std::size_t k = 0; k < len; ++k) full[k] = c[k] / s;
    for (std::size_t k = 0; k < w; ++k) rest[k] = 0.0;
    for (std::size_t k = w; k < len; ++k) rest[k] = c[k] / s;
    if (complex) full[1] = 0.0;
    return QUORVEL_OK;
}
