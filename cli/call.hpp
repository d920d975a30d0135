// One call of ldl_gs on the library: the checks every front end makes, in their words, then the
// engine on the tool's copies of F and G.
#pragma once

#include "breakdown.hpp"
#include "factor_memory.hpp"
#include "factor_scan.hpp"
#include "matrix.hpp"
#include "threads.hpp"

#include "quorvel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ldlgs {

// The file of the library the engine runs from, as the loader found it (links resolved).
std::string library_path();

// The message of a failed check as ldl_gs words it ("ldl_gs: ...\n").
std::string ldl_gs_message(const quorvel_check &c);

// The message ldl_gs raises for a zero leading minor.
const std::string &zero_minor_message();

// n, p, q and m of inputs F G P Q [M] as the shared checks converted them, or the message of the
// first check that failed (empty when all passed).
struct Checked {
    std::string message;
    std::int32_t n = 0, p = 0, q = 0, m = 0;
};
Checked check_arguments(const std::vector<Variable> &inputs);

struct Call {
    bool raised = false;
    std::string message; // the error as ldl_gs words it
    Factor L;            // n x m
    Matrix d;            // m x 1
    double seconds = 0.0; // the engine's call
    // where the recursion stopped at a zero leading minor, when known; the step it stopped at
    std::optional<Breakdown> breakdown;
    std::optional<int> stopped_at;
    FactorScan scan; // finite, or the first entry that is not; the growth
    quorvel_trust trust{}; // the engine's: how far to trust L and d
};

// [L, d] = ldl_gs(inputs...) for inputs F G P Q [M]: the shared checks, then all m steps through
// quorvel_factor on up to `threads` threads, with a progress line when it takes long, and the
// factor's growth.
Call run_ldl_gs(const std::vector<Variable> &inputs, Threads threads);

} // namespace ldlgs
