// The tool's exit statuses, and the usage error that ends with status 2.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace ldlgs {

// Exit statuses, as --help lists them.
enum Status : int {
    success = 0,
    raised_status = 1,   // ldl_gs raised an error, or the factor holds inf or NaN
    usage_status = 2,    // usage error, or a file that cannot be read, parsed or written
    residual_status = 3, // --check-limit: the scaled residual is above the limit
    untrusted_status = 4, // the trust does not vouch for the answer of logdet or solve
    demo_status = 101,    // for the help alone: the demo's own meaning of status 1
    solve_residual_status = 103, // for the help alone: solve's meaning of status 3
};

// "Exit status:" and a line or two for each of `statuses`, then the signals, for a help text.
std::string exit_status_help(std::initializer_list<int> statuses);

// A usage error found after the command line parsed.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace ldlgs
