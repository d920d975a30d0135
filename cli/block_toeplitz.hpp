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
// must be Hermitian; it may be indefinite.  G (n x 2K, p = q = K) is quorvel_block_toeplitz_
// generator's, made at the scale of T, F the block shift.  Throws std::invalid_argument, saying
// why, when T is not K x N*K, holds inf or NaN, or T_0 is not Hermitian (to rounding) or singular
// (R's leading block is); std::bad_alloc when the library's scratch is not had.
BlockToeplitz block_toeplitz_generator(const Matrix &T);

// A^H, for a first block column given in place of the first block row (T_i = C_i^H).
Matrix conjugate_transpose(const Matrix &A);

} // namespace ldlgs
