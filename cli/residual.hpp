// The scaled residual of a factorization L diag(d) L^H of the matrix R that F and G define,
//
//     ||L diag(d) L^H - R||_F / (n ||R||_F eps),
//
// estimated from random probes without forming R or any n x n matrix.
#pragma once

#include "matrix.hpp"
#include "matrix_view.hpp"

#include <optional>

namespace ldlgs {

// R is the solution of R - F R F^H = G J G^H, J = diag(I_p, -I_q), for a nilpotent F:
//
//     R x = W x_0 + F (W x_1 + F (W x_2 + ...)),   W = G J G^H,  x_k = (F^H)^k x,
//
// a finite sum since x_k = 0 from some k <= n on.  The x_k are needed in reverse order; every
// s-th of them (s ~ sqrt(n)) is kept on the way out and each segment recomputed from its
// checkpoint on the way back, so one product costs O(n (nnz(F) + n (p+q))) work and
// O(n sqrt(n)) memory.  L diag(d) L^H x costs O(n m).
//
// For a probe x with independent +-1 entries, E ||A x||^2 = ||A||_F^2; both norms are estimated
// from the same 4 probes, so the result is an estimate of the Frobenius-norm ratio (a relative
// spread of about sqrt(2/4) for a residual of rank one, less for a spread-out one).  With m < n
// steps the first m columns of R and of L diag(d) L^H agree, and the probes live on those
// columns: the result is the scaled residual of R(:, 1:m).  The probes come from a fixed seed:
// the same inputs give the same estimate.
//
// F must be n x n, G n x (p+q), L n x m, d m x 1; L complex when F or G is.  Returns nothing when
// F is not nilpotent, so that the displacement equation defines R by no finite sum, and NaN when
// a product holds inf or NaN or R x vanishes, so that the ratio says nothing.
std::optional<double> scaled_residual(const Sparse &F, const Matrix &G, int p,
                                      int q, const MatrixView &L, const Matrix &d);

// sqrt(sum x_k^2) over `count` doubles, each divided by the largest |x_k| first, so that no
// square overflows or underflows; inf or NaN where some x_k is.
double scaled_norm(const double *x, std::size_t count);

// Y = R X for an n x k block X, R applied through the displacement equation as above (X and Y
// column-major; Y complex when F, G or X is).  Nothing when F is not nilpotent.
std::optional<Matrix> displaced_product(const Sparse &F, const Matrix &G,
                                                 int p, int q, const Matrix &X);

// max over the columns j of ||R x_j - b_j||_2 / (||R||_F ||x_j||_2 n eps), R applied through the
// displacement equation and ||R||_F estimated from 4 random +-1 probes.  Computed in a scaled
// form that changes no ratio: G by 2^-g (R by 4^-g), each x_j by 2^-e_j and b_j by 2^-(2g+e_j),
// all exact, with 2^g and 2^e_j near the largest |G| and |x_j|; so R x near the largest double,
// or squares of it, neither overflow nor vanish.  A column with b_j = R x_j exactly counts 0; x_j = 0
// with b_j nonzero, inf.  NaN where a product holds inf or NaN (the max keeps it), nothing when F
// is not nilpotent.  B and x n x k, x complex where F, G or B is.
std::optional<double> solve_residual(const Sparse &F, const Matrix &G, int p, int q,
                                     const Matrix &B, const Matrix &x);

// the number of probes behind the estimates of ||R||_F
constexpr int residual_probes = 4;

} // namespace ldlgs
