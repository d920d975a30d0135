// The eigen-decomposition of a small Hermitian matrix by cyclic Jacobi rotations.
#include "hermitian_eigen.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>

namespace quorvel {

namespace {

using cplx = std::complex<double>;

// Each sweep squares the off-diagonal part once it is small, so that a block of any order met
// in practice converges in fewer than ten; the cap only bounds a sweep that cannot finish.
constexpr int max_sweeps = 64;

// |z| without overflow or underflow in its squares, and exactly |re| for a real z
double modulus(cplx z) {
    const double m = std::fmax(std::fabs(z.real()), std::fabs(z.imag()));
    if (m == 0.0) return 0.0;
    const double x = z.real() / m, y = z.imag() / m;
    return m * std::sqrt(x * x + y * y);
}

// off <= eps^2 diag, the sums of the squared moduli above the diagonal and on it
bool converged(const cplx *A, std::size_t K) {
    const double eps = std::numeric_limits<double>::epsilon();
    double off = 0.0, diag = 0.0;
    for (std::size_t j = 0; j < K; ++j) {
        diag = diag + A[j + j * K].real() * A[j + j * K].real();
        for (std::size_t i = 0; i < j; ++i) off = off + std::norm(A[i + j * K]);
    }
    return off <= eps * eps * diag;
}

// A = W^H A W, V = V W for W = D P: D turns A(p,q) real and positive by a phase on column q, the
// real plane rotation P of the pair (p, q) then annihilates it; A stays exactly Hermitian, its
// lower half written as the conjugate of its upper half
void rotate(cplx *A, cplx *V, std::size_t K, std::size_t p, std::size_t q) {
    const cplx a = A[p + q * K];
    const double b = modulus(a);
    if (b == 0.0) return;
    const cplx e(a.real() / b, -a.imag() / b); // a e = |a|
    for (std::size_t k = 0; k < K; ++k) {
        V[k + q * K] *= e;
        if (k == p || k == q) continue;
        A[k + q * K] *= e;
        A[q + k * K] = std::conj(A[k + q * K]);
    }
    // tan of the angle: the smaller root of t^2 + 2 theta t - 1 = 0.  Where theta or its square
    // overflows, t = 0: the pair is then diagonal to rounding, b below eps^2 |aqq - app|
    const double app = A[p + p * K].real(), aqq = A[q + q * K].real();
    const double theta = (aqq - app) / (2.0 * b);
    const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                     (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
    for (std::size_t k = 0; k < K; ++k) {
        const cplx vkp = V[k + p * K], vkq = V[k + q * K];
        V[k + p * K] = c * vkp - s * vkq;
        V[k + q * K] = s * vkp + c * vkq;
        if (k == p || k == q) continue;
        const cplx akp = A[k + p * K], akq = A[k + q * K];
        A[k + p * K] = c * akp - s * akq;
        A[k + q * K] = s * akp + c * akq;
        A[p + k * K] = std::conj(A[k + p * K]);
        A[q + k * K] = std::conj(A[k + q * K]);
    }
    A[p + p * K] = app - t * b;
    A[q + q * K] = aqq + t * b;
    A[p + q * K] = A[q + p * K] = 0.0;
}

} // namespace

// cyclic sweeps over the pairs above the diagonal, row by row, from V = I
bool hermitian_jacobi(cplx *A, cplx *V, std::size_t K) {
    for (std::size_t j = 0; j < K; ++j) {
        A[j + j * K] = A[j + j * K].real();
        for (std::size_t i = 0; i < K; ++i) V[i + j * K] = i == j ? 1.0 : 0.0;
    }
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
        if (converged(A, K)) return true;
        for (std::size_t p = 0; p + 1 < K; ++p)
            for (std::size_t q = p + 1; q < K; ++q) rotate(A, V, K, p, q);
    }
    return converged(A, K);
}

} // namespace quorvel
