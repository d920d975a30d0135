// The exit statuses as a command's help lists them.
#include "status.hpp"

namespace ldlgs {

// Builds the exit-status section of a help text from the codes a command passes in, in the order
// given. Each known code adds one fixed entry with its own line breaks and indentation, and the
// entry on signals closes the text whatever the list holds.
std::string exit_status_help(std::initializer_list<int> statuses) {
    std::string text = "Exit status:";
    for (const int s : statuses) {
        // The printed digits are part of the literals and not derived from s, so a changed
        // constant needs its text changed too. The case labels must have distinct values to
        // compile, even where two entries print the same digit, as with 1 and 3.
        switch (s) {
        case success: text += "\n  0  success"; break;
        case raised_status:
            text += "\n  1  ldl_gs raised an error: its message is on standard error in ldl_gs's words"
                    "\n     (for a zero leading minor that is in truth an overflow or a NaN at step k, the tool"
                    "\n     says so instead); or the factor holds inf or NaN, and nothing is written";
            break;
        case demo_status: text += "\n  1  ldl_gs raised an error, or the demo's residual is not below 30"; break;
        case usage_status:
            text += "\n  2  a usage error, or a file that cannot be read, does not parse or cannot be written"
                    "\n     (also: too large for the file-size limit); the message names the argument, the"
                    "\n     file and the line, and what was expected";
            break;
        case residual_status:
            text += "\n  3  --check-limit X: the scaled residual is above X, or its probes overflowed (the"
                    "\n     results are written)";
            break;
        case solve_residual_status:
            text += "\n  3  --check: the residual is NaN (R*x - b holds inf or NaN); x is written, and"
                    "\n     not vouched for";
            break;
        case untrusted_status:
            text += "\n  4  untrusted: the bound n*eps*growth is above 1e-8 or NaN, R is singular to working"
                    "\n     precision at some step, or (--check) the residual is NaN; the figures are"
                    "\n     printed with a warning on standard error, and solve writes no x";
            break;
        // An unknown code adds nothing and raises no error.
        default: break;
        }
    }
    // SIGINT is signal 2, for example, so it shows as status 130. The text ends without a newline.
    return text + "\n  128+s  ended by signal s (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,"
                  "\n     SIGVTALRM, SIGPROF): no temporary file is left";
}

} // namespace ldlgs
