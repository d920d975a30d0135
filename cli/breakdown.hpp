// Why ldl_gs stopped at a zero leading minor: the step, and whether the J-norm there was zero
// or the generator had overflowed to inf or NaN.  ldl_gs's message is the same for both;
// the tool finds out by running the engine itself on copies of the same inputs.
#pragma once

#include "matrix.hpp"

#include <optional>
#include <vector>

namespace ldlgs {

struct Breakdown {
    int step = 0;          // 0-based
    double j_norm = 0.0;   // of generator row `step` at that step, in the engine's order
    bool row_finite = true; // every entry of that row finite
    bool overflow() const;  // the J-norm is inf or NaN, or the row holds one
};

// The engine's view of a run: n rows, m steps, G of width p + q, real or complex.
struct EngineShape {
    int n = 0, m = 0, p = 0, q = 0;
    bool complex = false;
};

// Where a run of the engine that returned "stopped" stopped: the first zero left in d (which
// started as zeros; the engine writes d(i) as the last thing of step i) and the J-norm of that
// row of G as the engine left it (column-major, interleaved pairs when complex).  Nothing when
// every one of the m entries of d was written.
std::optional<Breakdown> stopped_at(const std::vector<double> &G_engine, const double *d,
                                    const EngineShape &shape);

// Runs the engine on copies of F and G (the m steps the call asked for) and reports the step at
// which it met a zero or NaN J-norm; nothing when it did not stop, or the engine's scratch
// vector or the copies could not be had.
std::optional<Breakdown> find_breakdown(const Sparse &F, const Matrix &G, int p,
                                        int q, int m);

} // namespace ldlgs
