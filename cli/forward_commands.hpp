// The commands that put the factor to work: `logdet` (sign, log|det| and inertia in one pass that
// keeps no factor) and `solve` (x = R^-1 B, definite or not).  ldlgs adds them to its command line
// and runs the one that parsed.
#pragma once

#include "matrix.hpp"
#include "output_files.hpp"
#include "threads.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <string>
#include <vector>

namespace ldlgs {

// inputs F G P Q: checked as ldl_gs checks them, then the one pass runs all n on up to `threads`
// threads
// (`check`: from the factor, with its residual and growth; status 4 where the growth does not
// vouch for the figures)
// (`method`: auto, schur, pivoted or superfast, the path of quorvel_solve for the one pass)
int logdet(const std::vector<Variable> &inputs, Threads threads, bool check,
           const std::string &method);

// How solve reports: --check adds the scaled residual and the growth of the factor.
enum class SolveCheck { none, residual_and_growth };

// x = R^-1 B for inputs F G P Q; x_target, when given, was planned before the inputs were read
int solve(const std::vector<Variable> &inputs, const Matrix &B,
          const Target *x_target, SolveCheck check, Threads threads, const std::string &method);

class ForwardCommands {
public:
    // adds the two subcommands to `app`, their help ending in the exit statuses they can return
    explicit ForwardCommands(CLI::App &app);
    bool parsed() const;
    // The exit status of the command that parsed.  UsageError, FileError and
    // std::bad_alloc are left to the caller, which reports them as for every command.
    int run();

private:
    CLI::App *logdet_ = nullptr, *solve_ = nullptr;
    std::array<std::string, 5> logdet_given_, solve_given_; // F G P Q B as parsed
    std::vector<std::string> logdet_args_, solve_args_;    // those given, in order
    std::string logdet_toeplitz_, solve_toeplitz_, x_, threads_ = "0", method_ = "auto";
    bool check_ = false, logdet_check_ = false;
};

} // namespace ldlgs
