// The eigen-decomposition of a small Hermitian matrix by cyclic Jacobi rotations.
#pragma once

#include <complex>
#include <cstddef>

namespace quorvel {

/*
 * hermitian_jacobi: A = V diag(lambda) V^H for a Hermitian A of order K, V unitary.
 *
 *   A  in/out  K*K  column-major, Hermitian, its largest entry of size about 1 (the caller
 *                   scales by a power of two: the stopping test squares the entries); on
 *                   return diagonal, lambda on its diagonal (real parts; imaginary parts 0)
 *   V  out     K*K  column-major, the eigenvectors as columns
 *   K  in           order, K >= 1
 *
 * Returns true when the off-diagonal part fell to eps^2 of the diagonal's (sums of squared
 * moduli) within the sweeps allowed; false leaves A and V as the last sweep left them.
 */
bool hermitian_jacobi(std::complex<double> *A, std::complex<double> *V, std::size_t K);

} // namespace quorvel
