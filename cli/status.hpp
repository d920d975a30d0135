// The tool's exit statuses, and the usage error that ends with status 2.
#pragma once

#include <stdexcept>

namespace ldlgs {

// Exit statuses, as --help lists them.
enum Status : int {
    success = 0,
    raised_status = 1,   // ldl_gs raised an error, or the factor holds inf or NaN
    usage_status = 2,    // usage error, or a file that cannot be read, parsed or written
    residual_status = 3, // --check-limit: the scaled residual is above the limit
};

// A usage error found after the command line parsed.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace ldlgs
