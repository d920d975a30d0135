// What one pass over a factor tells: whether every entry is finite, and its growth
//
//     gamma = max_i ||L(i,:)||^2 / max_i |(L diag(d) L^H)(i,i)|,
//
// the figure the backward error of a factorization without pivoting is of order n*eps*gamma of.
// Near-singular leading minors of an indefinite R show as a large gamma, however well
// conditioned R itself is.
#pragma once

#include "matrix.hpp"
#include "matrix_view.hpp"

#include <vector>

namespace ldlgs {

struct FactorScan {
    bool finite = true;
    int row = -1, column = -1; // the first entry, in column order, that is inf or NaN
    double value = 0.0;        // its real or imaginary part that is
    double growth = 0.0;       // gamma; NaN when the factor is not finite
};

// L n x m (real or complex), d m x 1.  The diagonal of L diag(d) L^H is formed as
// sum_j d(j) |L(i,j)|^2 over the m columns, beside the row norms, in the same pass.
FactorScan scan_factor(const MatrixView &L, const Matrix &d);

// What the engine keeps as it writes L: P(i) = sum of |L(i,j)|^2 over the positive steps j,
// N(i) the same over the negative ones (one running sum per row, in step order), made where d
// holds both signs; and the peak, the largest |value| in L (real and imaginary parts alike).
struct RowSums {
    std::vector<double> P, N;
    double peak = 0.0;
};

// The same from the row sums the engine made beside L (P over the positive steps, N over the
// negative ones, n each): row norms P + N, diagonal P - N.  L is searched for its first entry
// that is not finite only where some P + N is not finite.
FactorScan scan_sums(const MatrixView &L, const double *P, const double *N);

// The same from what the engine kept beside L: scan_sums where d holds both signs; for a d of
// one sign, whose P and N the engine need not make, gamma = 1 exactly from the peak where that
// is safe, else the one pass (scan_factor, whose figures are those of the sums).
FactorScan scan_kept(const MatrixView &L, const Matrix &d, const RowSums &kept);

// n * eps * gamma: the order of the backward error the growth allows.
double growth_bound(const FactorScan &scan, int n);

} // namespace ldlgs
