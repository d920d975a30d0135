// The Cauchy-like form of a matrix whose displacement under a shift is of low rank, and the
// eliminations with pivoting that run on its generators.
#pragma once

#include "dft.hpp"

#include <cstdint>
#include <vector>

namespace quorvel::pivoted {

// The shift by b splits the indices into b classes {c, c+b, c+2b, ...}; in the permuted order
// (class by class) the shift is the direct sum of down-shifts Z of the classes' sizes.  Class c
// replaces its Z by Z_phi = Z + phi e_0 e_{m-1}^T, phi = e^{2 pi i t}, diagonalised by
// Q = D^-1 W (W(j,k) = e^{-2 pi i jk/m}/sqrt m, D = diag(e^{2 pi i t j/m})) with the nodes
// e^{2 pi i (t + k)/m}.
struct frame {
    uint32_t n = 0, b = 1;
    std::vector<uint32_t> orig;      // permuted position -> original index
    std::vector<uint32_t> off, size; // per class
    std::vector<double> tl, tr;      // per class: t of the left and the right transform
    dft_plans plans;

    frame(uint32_t n, uint32_t b);
    bool even() const; // every nonempty class of one size
    // t for the general form: 0 on the left; on the right (u + 1/2)/classes for the u-th
    // nonempty class (every class of size m), else (u + 1/2)/(classes (m+1)) (sizes m and
    // m+1): the right nodes apart from the left ones and from each other
    void general_shifts();
    cx node(uint32_t c, uint32_t k, bool right) const;
    // x (n, permuted order) <- Q^H x with the left or right t, class by class
    void to_nodes(cx *x, bool right);
    // x <- Q x
    void from_nodes(cx *x, bool right);
};

// C with D1 C - C D2 = G H^H, D1 = diag(a), D2 = diag(bn): C(i,j) = g_i h_j^H / (a_i - bn_j)
// wherever a_i != bn_j; the diagonal held apart where a = bn (the Hermitian form).
struct cauchy_like {
    uint32_t n = 0, r = 0;
    std::vector<cx> G, H;  // n x r each, row-major: row i of G at G[i*r]
    std::vector<cx> a, bn; // nodes
    std::vector<double> diag; // Hermitian form: C(i,i), real
    double phase_turns = 0.0; // det R = det C e^{2 pi i phase_turns}
};

// The generator of R - F R F^H = G J G^H (H null) or G H^H as complex columns, original order.
struct stein_input {
    uint32_t n, r, p;          // r = p + q columns, the first p positive
    std::vector<cx> G, H;      // column-major, n x r; H empty: Hermitian
};

// General R: C = W^H P R P^T Q_phi with the circulant on the left and Z_phi on the right.
void general_form(const stein_input &in, frame &f, cauchy_like &out);
// Hermitian R: C = Q^H P R P^T Q with one Q on both sides (needs f.even()).
void hermitian_form(const stein_input &in, frame &f, cauchy_like &out);

// What an elimination leaves for the solve and the determinant.
struct elimination {
    int32_t code = 0;        // 0, or QUORVEL_BREAKDOWN at `step`
    uint32_t step = 0;
    uint32_t detail = 0;
    double growth = 1.0;
    std::vector<double> pivots; // pi(i) of each completed step
    double logdet = 0.0;
    cx phase = 1.0;          // det C / |det C|
    uint32_t pos = 0, neg = 0;
    // with right-hand sides: the row swapped into place at each step, to repeat the elimination
    std::vector<uint32_t> swap_with;
};

// Gaussian elimination with partial pivoting on C, with the k columns of Y (n x k,
// column-major, ld n, the order of C's rows) overwritten by C^-1 Y in the same sweep (the nodes
// bn apart from each other, as frame::general_shifts places them); O(n r + n k) room.  order (null: the pivot search) gives the rows swapped into place, as swap_with of an
// elimination of the same C records them, to repeat it on other right-hand sides.
elimination eliminate_general(const cauchy_like &C, cx *Y, uint32_t k, const uint32_t *order = nullptr);
// Symmetric elimination with 1x1 and 2x2 pivots on the Hermitian C: the inertia by Sylvester's
// law from the block diagonal, log |det C| and its sign.
elimination eliminate_hermitian(cauchy_like &C);

} // namespace quorvel::pivoted
