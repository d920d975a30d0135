// J-norms of a generator row, for both engines: the sign of each step.
#pragma once

#include "layout.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// J-norm of row i: one running sum, + G(i,k)^2 over the positive part, - over the negative part
inline double real_jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                         std::uint32_t i) {
    double s = 0.0;
    const std::size_t w = static_cast<std::size_t>(p) + q;
    for (std::size_t k = 0; k < p; ++k) s = s + G[at(i, k, n)] * G[at(i, k, n)];
    for (std::size_t k = p; k < w; ++k) s = s - G[at(i, k, n)] * G[at(i, k, n)];
    return s;
}

// the same with squared moduli (re*re + im*im) of the interleaved complex G, each formed first
inline double complex_jnorm(const double *Gd, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                            std::uint32_t i) {
    const cplx *G = as_cplx(Gd);
    double s = 0.0;
    const std::size_t w = static_cast<std::size_t>(p) + q;
    for (std::size_t k = 0; k < p; ++k) {
        const cplx g = G[at(i, k, n)];
        s = s + (g.re * g.re + g.im * g.im);
    }
    for (std::size_t k = p; k < w; ++k) {
        const cplx g = G[at(i, k, n)];
        s = s - (g.re * g.re + g.im * g.im);
    }
    return s;
}

} // namespace quorvel
