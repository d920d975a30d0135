// How far the engine's figures may be trusted, as the commands print it: the path that gave the
// answer, the growth and the bound n*eps*growth, the weakest relative pivot, and the step where R
// is singular to working precision; and the rule that turns a doubtful answer into status 4.
#pragma once

#include "quorvel.h"

#include <cstdint>
#include <string>

namespace ldlgs {

// "schur", "pivoted", "superfast" for a trust's method (the names --method takes)
std::string method_name(std::uint32_t method);

// The lines "method ..." and "trust ...": the growth, the bound, the weakest relative pivot and
// the step, if any, at which R is singular to working precision (its relative pivot below
// n*eps while d has one sign so far).
void print_trust(const quorvel_trust &t, std::uint32_t n);

// The answer is not vouched for: the bound is above QUORVEL_TRUST_LEVEL (1e-8) or NaN, R is
// singular to working precision at some step, n*eps / weak_pivot is above the level (a
// numerically singular R whose d has both signs keeps a small growth, and only its weak pivot
// shows it), or the growth is below 1 (no path's can be).  n: the order of R.
bool untrusted(const quorvel_trust &t, std::uint32_t n);

// The warning on standard error for an untrusted answer: `what` names it ("x", "the sign,
// log|det| and inertia"), followed by the figures that condemn it.
void warn_untrusted(const quorvel_trust &t, std::uint32_t n, const char *what);

} // namespace ldlgs
