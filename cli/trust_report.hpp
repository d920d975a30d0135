// How far the engine's figures may be trusted, as the commands print it: the path that gave the
// answer, the growth and the bound n*eps*growth, the weakest relative pivot, and the step where R
// is singular to working precision; and the rule that turns a doubtful answer into status 4.
#pragma once

#include "quorvel.h"

#include <string>

namespace ldlgs {

// "schur", "pivoted", "superfast" for a trust's method (the names --method takes)
std::string method_name(std::uint32_t method);

// The lines "method ..." and "trust ...": the growth, the bound, the weakest relative pivot and
// the step, if any, at which R is singular to working precision (its relative pivot below
// n*eps while d has one sign so far).
void print_trust(const quorvel_trust &t);

// The answer is not vouched for: the bound is above QUORVEL_TRUST_LEVEL (1e-8) or NaN, or R is
// singular to working precision at some step, or the growth is below 1 (no path's can be).
bool untrusted(const quorvel_trust &t);

// The warning on standard error for an untrusted answer: `what` names it ("x", "the sign,
// log|det| and inertia"), followed by the figures that condemn it.
void warn_untrusted(const quorvel_trust &t, const char *what);

} // namespace ldlgs
