// One call of quorvel_solve on the tool's problem: x = R^-1 B (or none), log|det R|, its sign,
// the inertia and the trust, by the path --method names.
#pragma once

#include "engine_problem.hpp"
#include "matrix.hpp"
#include "structure.hpp"
#include "threads.hpp"

#include "quorvel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ldlgs {

// --method as typed: auto, schur, pivoted, superfast; nothing for another word
std::optional<std::uint32_t> method_named(const std::string &name);

struct SolveRun {
    std::int32_t code = QUORVEL_OK;
    quorvel_status status{};
    quorvel_trust trust{};
    double logdet = 0.0, sign = 1.0;
    std::uint32_t inertia[2] = {0, 0};
    Matrix x;             // n x k (B given), complex where the problem or B is
    std::vector<double> quad; // k: b^H R^-1 b of each column
    double seconds = 0.0; // the engine's calls
    // auto, where the recursion gave way to another path: its trust, and its status where it failed
    std::optional<quorvel_trust> passed_over;
    std::int32_t passed_over_code = QUORVEL_OK;
    quorvel_status passed_over_status{};
};

// auto gave the answer of another path than the recursion's: says so on standard error, with
// the figures (or the breakdown) that passed the recursion over; nothing for a failed run
void note_passed_over(const SolveRun &r);

// quorvel_solve of e (F as a shift where it is one) with `method`, B null for the determinant
// alone.  Where the engine reports x not finite (QUORVEL_NOT_FINITE with every pivot finite)
// the call runs again on 2^-e_j b_j and G' = 2^-g G (exact: R' = 4^-g R), and
// x_j = 2^(e_j - 2g) R'^-1 b'_j: an x beyond the doubles only at the plain scale keeps its
// bits everywhere else.
SolveRun run_solve(const EngineProblem &e, std::optional<std::uint32_t> shift,
                   std::uint32_t method, const Matrix *B, Threads threads);

// What --method asks for, B null for the determinant alone.  schur: the recursion (F a shift:
// keeping no factor; else a solve through its stored factor, the determinant in one forward pass).  auto: the
// recursion, then, F a shift, the pivoted path where the recursion breaks down or its trust does
// not vouch (the pivoted answer where it succeeded, or where both failed and it ran, unless the
// recursion's failure was an overflow, which is told as such).  pivoted,
// superfast: that path, F taken as the shift.  The trust's method names the path that answered.
SolveRun solve_by_method(const EngineProblem &e, const Sparse &F, std::uint32_t method,
                         const Matrix *B, Threads threads);

// The first pivot L(i,i) of the recursion on e that is inf or NaN, from one forward pass: its
// step and its real or imaginary part that is; nothing when every pivot is finite.
struct BadPivot {
    int step = 0;
    double value = 0.0;
};
std::optional<BadPivot> nonfinite_pivot(const EngineProblem &e, Threads threads);

// What a failed quorvel_solve says, on standard error, and the exit status: a zero or NaN
// J-norm of the recursion in ldl_gs's words (and the step), a zero pivot of the pivoted path, a
// pivot that is inf or NaN, an x beyond the doubles.  `method` as given to --method: a path
// that does not take F (argument 7) is a usage error, thrown.
int report_failed_solve(const SolveRun &r, const EngineProblem &e, const std::vector<Variable> &inputs,
                        const std::string &method, Threads threads);

} // namespace ldlgs
