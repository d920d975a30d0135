// The polynomial products of the divide and conquer: plain below a measured length, else by FFT.
#pragma once

#include "fft.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::superfast {

// A 2x2 matrix of polynomials, entries e[2r + c], coefficient j of each at e[.][j]; every entry
// holds deg + 1 coefficients.
struct poly2x2 {
    std::vector<cpx> e[4];
    std::uint32_t deg = 0;
    void resize(std::uint32_t d) {
        deg = d;
        for (auto &x : e)
            x.assign(std::size_t{d} + 1, cpx{});
    }
};

// [u2 v2] = coefficients h .. m-1 of [u v] T (u, v: m coefficients; T of degree h <= m): the
// generator the first h steps leave, its pivot row moved to coefficient 0.
void middle_product(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, const poly2x2 &T,
                    cpx *u2, cpx *v2);

// T = A B (degrees add).
void matrix_product(fft_plans &fft, const poly2x2 &A, const poly2x2 &B, poly2x2 &T);

// out = r0 c0 + r1 c1 (lengths lr and lc each; out: lr + lc - 1 coefficients).
void row_product(fft_plans &fft, const cpx *r0, const cpx *r1, std::uint32_t lr, const cpx *c0,
                 const cpx *c1, std::uint32_t lc, cpx *out);

} // namespace quorvel::superfast
