// The structured inputs the tool builds itself: the down-shift, the generator of a Hermitian
// Toeplitz matrix from its first column, and the demo's Toeplitz matrix.
#pragma once

#include "matrix.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace ldlgs {

// Z, the n x n down-shift: Z(j, j-1) = 1 for j = 1..n-1, as a real sparse matrix.
Sparse down_shift(int n);

// b where F is the down-shift by b >= 1 (a real F whose rows 0..b-1 are empty and whose row i
// >= b holds the one entry F(i, i-b) = 1), so that the engine may take it as its shift form:
// the form the pivoted and superfast paths need, and the one in which the recursion keeps no
// factor.  Nothing for any other F (a stored zero, a complex F, an order below 2 included).
std::optional<std::uint32_t> shift_of(const Sparse &F);

// A generator G = [a b] with p = q = 1 of the Hermitian Toeplitz matrix T with first column c
// (c(0) real; a real or complex n x 1 matrix), for F = Z, made by quorvel_toeplitz_generator.  T - Z T Z^H is zero but for its first
// column c and first row c^H, so with u = c/sqrt|c0| and v = (0, c1, c2, ...)/sqrt|c0|
//
//     c0 > 0:  a = u, b = v;     c0 < 0:  a = v, b = u;     a a^H - b b^H = T - Z T Z^H.
//
// The first J-norm is |c0| (up to rounding of the square root), whatever the scale of c, so the
// generator loses nothing to cancellation and stays in range for every c from 1e-300 to 1e300.
// c0 = 0 gives a = (1/2, c1, ...), b = (-1/2, c1, ...), whose first J-norm is exactly zero, as
// the zero leading minor it stands for.  G is complex when c is.  Throws std::invalid_argument
// for a c(0) that is not real (NaN included) or an empty c.
Matrix toeplitz_generator(const Matrix &c);

// First column of the demo matrix of order n: t(k) = 2^-k + 4 [k = floor(n/2)].  The 2^-k part
// is positive definite (its leading minor ratios are 1 and 3/4); the spike of 4 couples row i
// with row i + n/2 so strongly that every step past the middle is negative.  For every order
// tried (2..200, 500, 1000, 3000, 4000) exactly floor(n/2) steps are negative, the ratios of
// successive leading minors lie between 0.75 and 21 in size -- no step comes near a zero minor
// -- and the condition number of T stays below 10.
std::vector<double> demo_column(int n);

// The n x n symmetric Toeplitz matrix with first column c, column-major.
std::vector<double> dense_toeplitz(const std::vector<double> &c);

} // namespace ldlgs
