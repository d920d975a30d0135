// The polynomial products of the divide and conquer: plain below a measured length, else by FFT.
#pragma once

#include "fft.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::superfast {

// A 2x2 matrix of polynomials, entries e[2r + c], coefficient j of each at e[.][j]; every entry
// holds deg + 1 coefficients.
struct poly2x2 {
    cvec e[4];
    std::uint32_t deg = 0;
    void resize(std::uint32_t d) {
        deg = d;
        for (auto &x : e)
            x.assign(std::size_t{d} + 1, cpx{});
    }
};

// The DFTs of length N of a poly2x2's entries (empty where its products are plain), with the
// entries' first and last coefficients, which a product of length N = its degree wraps together.
struct spectra2x2 {
    cvec s[4];
    std::size_t N = 0;
    cpx first[4], last[4];
};

// Whether a product whose shorter factor has this degree goes by FFT (else the plain loops).
bool by_fft(std::uint32_t shorter_degree);

// The transform length of a node of m steps: its middle product needs N >= m, the product of
// its halves' transformations N >= m (coefficient m wraps onto 0, and both are set from the
// factors' end coefficients); one length serves both, a power of two where m is.
std::size_t node_length(std::uint32_t m);

// S = the spectra of T at length N, where T's products are by FFT (T.deg above the plain limit).
void transform(fft_plans &fft, const poly2x2 &T, std::size_t N, spectra2x2 &S);

// [u2 v2] = coefficients h .. m-1 of [u v] T (u, v: m coefficients; T of degree h <= m; by FFT
// S its spectra from transform(.., node_length(m), ..) and T's coefficients unread): the
// generator the first h steps leave, its pivot row moved to coefficient 0.  `owned` (if given)
// holds u and v and is given back as soon as their spectra are made.
void middle_product(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, std::uint32_t h,
                    const poly2x2 &T, const spectra2x2 &S, cpx *u2, cpx *v2,
                    cvec *owned);

// T = A B, A of degree a (degrees add; by FFT SA: A's spectra at node_length(a + B.deg), and A's
// coefficients unread).
void matrix_product(fft_plans &fft, const poly2x2 &A, std::uint32_t a, const spectra2x2 &SA,
                    const poly2x2 &B, poly2x2 &T);

// out = r0 c0 + r1 c1 (lengths lr and lc each; out: lr + lc - 1 coefficients).
void row_product(fft_plans &fft, const cpx *r0, const cpx *r1, std::uint32_t lr, const cpx *c0,
                 const cpx *c1, std::uint32_t lc, cpx *out);

} // namespace quorvel::superfast
