// F, G and the signature copied from the tool's inputs into the engine's layouts, once the shared
// checks have accepted them.
#pragma once

#include "call.hpp"
#include "matrix.hpp"

#include "quorvel.h"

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

// inputs F G P Q [M] as `checked` accepted them, p and q as it converted them; complex also
// where `complex` asks for it (a complex B on a real R)
EngineProblem engine_problem(const std::vector<Variable> &inputs, const Checked &checked,
                             bool complex = false);

// The descriptors of e for the engine's calls, F's 0-based row offsets and columns made from the
// row counts and 1-based columns; they point into e, which must outlive them.
struct EngineOperands {
    std::vector<std::int64_t> rowptr;
    std::vector<std::int32_t> col;
    quorvel_operator F{};
    quorvel_generator G{};
};
EngineOperands engine_operands(const EngineProblem &e);

} // namespace ldlgs
