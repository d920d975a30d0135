// ldl_gs with every check and every message of the plug-in, its recursion run by the tool on the
// engine's threaded driver: the same results, bit for bit, as the plug-in's own call.
#pragma once

#include "call.hpp"
#include "factor_scan.hpp"
#include "threads.hpp"

#include <vector>

namespace ldlgs {

// [L, d] = ldl_gs(inputs...) for inputs F G P Q [M]: one step through the plug-in checks F, G, P
// and Q; M is checked as the plug-in checks it, in its words; then all m steps run on up to
// `threads` threads on the tool's copies.  A failure is raised as the plug-in would raise it.
// Call::seconds is the engine's call alone.  With `sums`, the engine's peak and row sums of the
// factor land there (left empty when ldl_gs raised).
Call run_ldl_gs(const std::vector<standin::Variable> &inputs, Threads threads,
                RowSums *sums = nullptr);

} // namespace ldlgs
