// What the logdet and solve commands share: the structured matrix named on the command line, the
// call of ldl_gs through the plug-in, and their own usage errors.
#pragma once

#include "frontend.hpp"
#include "output_files.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

// A usage error of logdet or solve, found after the command line parsed.
struct ForwardUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The plug-in could not be loaded.
struct ForwardPluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using PluginPath = std::string (*)();

// The matrix R of one command line as the plug-in's inputs F, G, P, Q: from the files F and G and
// the numbers P and Q as typed, or the down-shift and the generator of the Hermitian Toeplitz
// matrix with first column C.  Throws FileError for a file that cannot be read or is not what is
// expected.
struct Problem {
    std::vector<standin::Variable> inputs;
};
Problem general_problem(const std::string &F, const std::string &G, const std::string &P,
                        const std::string &Q);
Problem toeplitz_problem(const std::string &C);

// One call [L, d] = ldl_gs(inputs..., m): `raised` when the plug-in refused or failed (its message
// is then on standard error, exactly as it formatted it).  Without m, all n steps.
struct Factor {
    bool raised = false;
    standin::Matrix L, d;
    double seconds = 0.0;
};
Factor call_ldl_gs(PluginPath plugin, std::vector<standin::Variable> inputs, int m = 0);

// p and q as the plug-in converted them (truncated toward zero), after a call it accepted
int converted(const standin::Variable &scalar);

// Throws ForwardUsageError when `result` names one of `inputs`; then plans how it will be written
// (see plan_target), touching nothing: the previous file stays until the new one is complete.
// No target when `result` is empty.
std::optional<Target> claim_result(const std::string &option, const std::string &result,
                                   const std::vector<std::string> &inputs);

struct Inertia {
    long positive = 0, negative = 0;
};
Inertia inertia_of(const standin::Matrix &d);

} // namespace ldlgs
