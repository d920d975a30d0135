// What the tool says of a factor besides its entries: whether every entry is finite, and its
// growth
//
//     gamma = max_i ||L(i,:)||^2 / max_i |(L diag(d) L^H)(i,i)|,
//
// the figure the backward error of a factorization without pivoting is of order n*eps*gamma of
// (made by the library beside L).  Near-singular leading minors of an indefinite R show as a
// large gamma, however well conditioned R itself is.
#pragma once

#include "matrix_view.hpp"

namespace ldlgs {

struct FactorScan {
    bool finite = true;
    int row = -1, column = -1; // the first entry, in column order, that is inf or NaN
    double value = 0.0;        // its real or imaginary part that is
    double growth = 0.0;       // gamma; NaN when the factor is not finite
};

// The first entry of column `column` of L (from its diagonal down; the column the library's
// status names) that is inf or NaN: a scan that is not finite, or finite when there is none.
FactorScan not_finite_in(const MatrixView &L, int column);

// n * eps * gamma: the order of the backward error the growth allows.
double growth_bound(const FactorScan &scan, int n);

} // namespace ldlgs
