// ldlgs loglik: the Gaussian log-likelihood of data y under the Hermitian Toeplitz covariance
// with first column c, and with --grad its gradient dl/dc, written whole or not at all.
#pragma once

#include "threads.hpp"

#include <CLI/CLI.hpp>

#include <string>

namespace ldlgs {

class LoglikCommand {
public:
    // adds the subcommand to `app`, its help ending in the exit statuses it can return
    explicit LoglikCommand(CLI::App &app);
    bool parsed() const;
    // The exit status.  UsageError, FileError and std::bad_alloc are left to the caller.
    int run();

private:
    CLI::App *cmd_ = nullptr;
    std::string C_, Y_, grad_, threads_ = "0";
};

} // namespace ldlgs
