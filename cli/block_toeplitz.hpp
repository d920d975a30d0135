// The generator of a Hermitian block Toeplitz matrix, definite or indefinite, from its first
// block row.
#pragma once

#include "matrix.hpp"

namespace ldlgs {

struct BlockToeplitz {
    Sparse F; // the block shift Z_K: F(j, j-K) = 1
    Matrix G; // n x 2K
    int p = 0, q = 0;  // K and K
};

// T = [T_0 T_1 ... T_{N-1}], K x N*K (real or complex), is the first block row of R: R has
// N x N blocks, R_ij = T_{j-i} on and above the block diagonal and T_{i-j}^H below it, so T_0
// must be Hermitian.  R - Z_K R Z_K^H is zero but for the first block row and column.  With
// T_0 = U Lambda U^H (its eigenvalues, by Jacobi rotations), S = sign(Lambda) and
// W = |Lambda|^(-1/2) U^H T, whose first block is W_0 = S |Lambda|^(1/2) U^H, the rows w_k of W
// and the rows y_k of W with its first block zeroed give
//
//     sum_k s_k (w_k^H w_k - y_k^H y_k) = W^H S W - Y^H S Y = the first block row and column,
//
// since W_0^H S W_j = U |Lambda|^(1/2) S S |Lambda|^(-1/2) U^H T_j = T_j and the blocks i, j >= 1
// cancel.  G's positive part holds w_k^H for s_k = +1 and y_k^H for s_k = -1, its negative part
// the others: p = q = K for any inertia of T_0.  Throws std::invalid_argument when T is not
// K x N*K, T_0 is not Hermitian (to rounding), or T_0 is singular (R's leading block is).
BlockToeplitz block_toeplitz_generator(const Matrix &T);

// A^H, for a first block column given in place of the first block row (T_i = C_i^H).
Matrix conjugate_transpose(const Matrix &A);

} // namespace ldlgs
