// Why ldl_gs stopped at a zero leading minor: the step, and whether the J-norm there was zero
// or the generator had overflowed to inf or NaN.  The plug-in's message is the same for both;
// the tool finds out by running the engine itself on copies of the same inputs.
#pragma once

#include "frontend.hpp"

#include <optional>

namespace ldlgs {

struct Breakdown {
    int step = 0;          // 0-based
    double j_norm = 0.0;   // of generator row `step` at that step, in the engine's order
    bool row_finite = true; // every entry of that row finite
    bool overflow() const;  // the J-norm is inf or NaN, or the row holds one
};

// Runs the engine on copies of F and G (the m steps the call asked for) and reports the step at
// which it met a zero or NaN J-norm; nothing when it did not stop, or the engine's scratch
// vector or the copies could not be had.
std::optional<Breakdown> find_breakdown(const standin::Sparse &F, const standin::Matrix &G, int p,
                                        int q, int m);

} // namespace ldlgs
