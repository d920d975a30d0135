// The displacement pair of a non-Hermitian Toeplitz matrix from its first column and row.
#include "quorvel.h"

#include <cstddef>

// T - Z T Z^H = c e_1^T + e_1 y^T with y = (0, r_1, ..., r_{n-1}): G = [c e_1], H = [e_1 conj(y)].
extern "C" QUORVEL_API int32_t quorvel_toeplitz_pair_generator(const double *c, const double *r,
                                                               uint32_t n, uint32_t complex,
                                                               double *G, double *H) {
    if (c == nullptr || r == nullptr || G == nullptr || H == nullptr || n == 0)
        return QUORVEL_INVALID;
    const std::size_t w = complex ? 2 : 1, len = w * n;
    for (std::size_t k = 0; k < 2 * len; ++k) G[k] = H[k] = 0.0;
    for (std::size_t k = 0; k < len; ++k) G[k] = c[k];
    G[len] = 1.0;
    H[0] = 1.0;
    for (std::size_t i = 1; i < n; ++i) {
        H[len + w * i] = r[w * i];
        if (complex) H[len + w * i + 1] = -r[w * i + 1];
    }
    return QUORVEL_OK;
}
