// The commands that put the factor to work: `logdet` (sign, log|det| and inertia in one pass that
// keeps no factor) and `solve` (x = R^-1 B, definite or not).  ldlgs adds them to its command line
// and runs the one that parsed.
#pragma once

#include "matrix.hpp"
#include "output_files.hpp"
#include "threads.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace ldlgs {

// inputs F G P Q: checked as ldl_gs checks them, then the one pass runs all n on up to `threads`
// threads
int logdet(const std::vector<Variable> &inputs, Threads threads);

// How solve reports: --check adds the scaled residual and the growth of the factor.
enum class SolveCheck { none, residual_and_growth };

// x = R^-1 B for inputs F G P Q; x_target, when given, was planned before the inputs were read
int solve(const std::vector<Variable> &inputs, const Matrix &B,
          const Target *x_target, SolveCheck check, Threads threads);

class ForwardCommands {
public:
    // adds the two subcommands to `app`, their help ending in the exit statuses
    ForwardCommands(CLI::App &app, const std::string &exit_status);
    bool parsed() const;
    // The exit status of the command that parsed.  UsageError, FileError and
    // std::bad_alloc are left to the caller, which reports them as for every command.
    int run() const;

private:
    CLI::App *logdet_ = nullptr, *solve_ = nullptr;
    std::vector<std::string> logdet_args_, solve_args_;
    std::string logdet_toeplitz_, solve_toeplitz_, x_, threads_ = "0";
    bool check_ = false;
};

} // namespace ldlgs
