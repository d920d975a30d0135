// The dense LDL^T the demo measures itself against: LAPACK's dsytrf (Bunch-Kaufman pivoting),
// from a BLAS library loaded only when the demo runs, so that no other command pays for it (the
// library starts its threads when it is loaded).
#pragma once

#include <string>
#include <vector>

namespace ldlgs {

struct DenseLdlt {
    bool ran = false;
    std::string why_not;     // when it did not run: the library could not be loaded
    double seconds = 0.0;    // the dsytrf call alone, workspace query and copies excluded
    double cpu_seconds = 0.0; // processor time of the whole process over the call
    int threads = 1;         // the BLAS threads it was given
    int asked = 1;           // the threads asked for
    int info = 0;            // dsytrf's INFO: 0, or i > 0 when D(i,i) is exactly zero

    // The share of its threads' time the call had the processors for: near 1 on an idle
    // machine, well below it when other work held them.
    double processor_share() const;
};

// Factors the n x n symmetric matrix A (column-major; its lower triangle is used) in place, on
// at most `threads` BLAS threads: no more than the processors the tool may run on, nor than the
// address space left holds (DenseLdlt::threads says how many; none, and the call is not made,
// when not even one fits).
DenseLdlt dense_ldlt(std::vector<double> &A, int n, int threads);

} // namespace ldlgs
