// The dense LDL^T the demo measures itself against: LAPACK's dsytrf (Bunch-Kaufman pivoting).
#pragma once

#include <vector>

namespace ldlgs {

struct DenseLdlt {
    double seconds = 0.0; // the dsytrf call alone, workspace query and copies excluded
    int info = 0;         // dsytrf's INFO: 0, or i > 0 when D(i,i) is exactly zero
};

// Factors the n x n symmetric matrix A (column-major; its lower triangle is used) in place.
DenseLdlt dense_ldlt(std::vector<double> &A, int n);

} // namespace ldlgs
