// F, G and the signature copied from the host's inputs into the engine's layouts, for the
// commands that run the engine themselves once the plug-in has accepted the arguments.
#pragma once

#include "frontend.hpp"

#include <cstdint>
#include <vector>

namespace ldlgs {

// Real, or complex when F or G is: then F's imaginary values (zeros for a real F) and G as
// interleaved (real, imaginary) pairs, column-major, as the complex engine reads them.
struct EngineProblem {
    bool complex = false;
    std::uint32_t n = 0, p = 0, q = 0;
    std::vector<std::int32_t> counts, cols;
    std::vector<double> re, im, G;
};

// inputs F G P Q [M], after a call of ldl_gs accepted them: p and q as the plug-in converted them
EngineProblem engine_problem(const std::vector<standin::Variable> &inputs);

} // namespace ldlgs
