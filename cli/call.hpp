// One call of ldl_gs through the plug-in, as the host makes it, and what the tool reports of it.
#pragma once

#include "breakdown.hpp"
#include "factor_memory.hpp"
#include "frontend.hpp"
#include "status.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

// The plug-in, or a library it needs, could not be loaded.
struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The plug-in: beside the engine in an installed tree (found from this executable's own path, so
// no environment variable is needed), or where the build put it when run from the build tree.
std::string plugin_path();

struct Call {
    bool raised = false;
    std::string message; // the error exactly as the plug-in raised it
    Factor L;          // n x m
    standin::Matrix d; // m x 1
    double seconds = 0.0;            // the whole call through the plug-in
    double allocation_seconds = 0.0; // of it, the host creating L and d
    // where the recursion stopped at a zero leading minor, when the tool ran the engine itself
    std::optional<Breakdown> breakdown;
};

// [L, d] = ldl_gs(inputs...), with a progress line when it takes long.
Call call_ldl_gs(const std::vector<standin::Variable> &inputs);

// The message ldl_gs raises for a zero leading minor.
extern const char *const zero_minor_message;

} // namespace ldlgs
