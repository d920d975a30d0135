// What every command reads from its command line, checked before anything large is allocated:
// the result paths planned, the numbers P, Q and M, G before F, the Toeplitz first column, the
// right-hand sides.  A matrix R of the recursion reaches ldl_gs as the inputs F, G, P, Q [, M].
#pragma once

#include "matrix.hpp"
#include "output_files.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ldlgs {

// The steps asked for, and the largest n for which the tool holds L (n x m).
struct Steps {
    std::optional<Matrix> M;
    std::uint64_t max_n = 0;
    std::string why;
};

// All n steps, as `solve` needs them: n <= 32768.
Steps all_steps();

// Steps of `factor`: all n (no M), or M as typed (n*M <= 2^30).
Steps steps(const std::optional<std::string> &M);

// No factor kept: what `logdet` reads, all n steps in one pass.
Steps no_factor();

// Checks each result path against the inputs and the other results, and plans how it will be
// written (plan_target), touching nothing.  Pairs of (option, path); empty paths are skipped.
// Throws UsageError.
std::vector<Target> plan_results(const std::vector<std::pair<const char *, std::string>> &named,
                                 const std::vector<std::string> &inputs);

// F G P Q [M] from the files F and G (G read first: F may declare no more rows than G has, F
// strictly lower triangular) and the numbers P and Q as typed.
std::vector<Variable> general_inputs(const std::string &F_path, const std::string &G_path,
                                              const std::string &P, const std::string &Q,
                                              const Steps &s);

// C, the first column of a Hermitian Toeplitz matrix: n x 1, c(0) real.
Matrix toeplitz_column(const std::string &C_path, const Steps &s);

// Z G 1 1 [M]: the down-shift and the scale-free generator of the Hermitian Toeplitz matrix with
// first column C (n x 1, c(0) real).
std::vector<Variable> toeplitz_inputs(const std::string &C_path, const Steps &s);

// The first block row (or block column) T of a block Toeplitz matrix, not empty.
Matrix first_block(const std::string &T_path, const Steps &s);

// inputs with M appended when the steps name one
std::vector<Variable> with_M(std::vector<Variable> inputs, const Steps &s);

// B, n x k with k >= 1, every entry finite: the right-hand sides of R x = B, from an 'array' file.
Matrix right_hand_sides(const std::string &B_path, int n);

// p or q as the checks converted the number (truncation toward zero), once they accepted it
int converted(const Variable &number);

} // namespace ldlgs
