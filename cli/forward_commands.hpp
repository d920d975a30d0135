// The commands that put the factor to work: `logdet` (sign, log|det| and inertia in one pass that
// keeps no factor) and `solve` (x = R^-1 B, definite or not).  ldlgs adds them to its command line
// and runs the one that parsed.
#pragma once

#include "forward_inputs.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace ldlgs {

int logdet(PluginPath plugin, const Problem &problem);
// x_target, when given, has been planned (claim_result) before the inputs were read
int solve(PluginPath plugin, const Problem &problem, const std::string &B_path,
          const Target *x_target, bool check);

class ForwardCommands {
public:
    // adds the two subcommands to `app`; `plugin` finds the plug-in when one runs
    ForwardCommands(CLI::App &app, PluginPath plugin);
    bool parsed() const;
    // The exit status of the command that parsed: 0, 1 when ldl_gs raised an error, 2 for a usage
    // error (printed here).  FileError and std::bad_alloc are left to the caller.
    int run() const;

private:
    int dispatch() const;

    PluginPath plugin_;
    CLI::App *logdet_ = nullptr, *solve_ = nullptr;
    std::vector<std::string> logdet_args_, solve_args_;
    std::string logdet_toeplitz_, solve_toeplitz_, x_;
    bool check_ = false;
};

} // namespace ldlgs
