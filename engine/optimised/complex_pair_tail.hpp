// The rows of a complex p = q = 1 column that a vector sweep leaves (fewer than one vector):
// the kind's plain sweep, shared by every processor's vector sweep.
#pragma once

#include "layout.hpp"

#include <cstdint>

namespace quorvel {

// Rows [r, len) of X and Y through K's pair sweep: the pivot into xr, xi (to_out) or back into
// X, and column i of L into Lr, Li, the same operations in the same order as the vector rows.
template <class K, bool xrec, bool yrec, bool to_out>
inline void complex_pair_tail(cplx *__restrict X, cplx *__restrict Y, double *__restrict xr,
                              double *__restrict xi, double *__restrict Lr, double *__restrict Li,
                              std::uint32_t r, std::uint32_t len, const typename K::rotation &R,
                              cplx vx, double qx, cplx vy, double qy) {
    if (r >= len) return;
    const std::uint32_t k = len - r;
    double tr_[4], ti_[4];
    double *pr = to_out ? xr + r : tr_, *pi = to_out ? xi + r : ti_;
    K::template pair<xrec, yrec>(X + r, Y + r, pr, pi, k, R, vx, qx, vy, qy);
    for (std::uint32_t j = 0; j < k; ++j) {
        if (!to_out) X[r + j] = cplx{pr[j], pi[j]};
        Lr[r + j] = pr[j];
        Li[r + j] = pi[j];
    }
}

} // namespace quorvel
