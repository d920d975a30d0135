// ldlgs loglik: l = -1/2 (y^T R^-1 y + log det R + n log 2 pi) (complex: -(y^H R^-1 y + log det R
// + n log pi)) for each column y of Y, R the Toeplitz matrix of c, and dl/dc, from one call of
// quorvel_toeplitz_loglik.
#include "loglik.hpp"

#include "arguments.hpp"
#include "command_inputs.hpp"
#include "output_files.hpp"
#include "status.hpp"
#include "trust_report.hpp"

#include "quorvel.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

// Runs one command-line subcommand, from option parsing to exit status. The constructor binds the
// options to the members, the parser fills them, and only then may run() be called. run() settles
// the output path, reads both inputs, makes them both real or both complex, and passes them to the
// engine in a single call. The engine's return code and then its trust report decide the exit
// status. The gradient is written last, after both have passed, so a failed or untrusted run
// leaves no new gradient.
const char *const loglik_text = R"(C is the first column c of a Hermitian Toeplitz covariance R (an 'array' file or .npy, n x 1,
c(0) real, as for 'toeplitz'), Y the data, n x k (as B for 'solve'; finite).  Prints n, k and,
for each column y of Y, its Gaussian log-likelihood to 17 digits,
    real:    l = -1/2 (y^T R^-1 y + log det R + n log 2 pi)
    complex: l = -(y^H R^-1 y + log det R + n log pi),
from one call of quorvel_toeplitz_loglik (a complex C or Y makes the problem complex).  R
must be positive definite: an R that is not is an error (status 1).
--grad FILE writes dl/dc of the sum of the columns' l, n values (complex: dl/dRe c + i dl/dIm
c, dl/dc(0) real): .npy gets NumPy's format (shape (n,)), .mat a MAT-file with the variable
grad, any other path a Matrix Market 'array' file (n x 1); '-' is standard output.  The path
is checked before any input is read, and the file is written whole or not at all: the
previous one stays until the new one is complete.  The engine's route: the Levinson
recursion, R^-1 in the Gohberg-Semencul form, its products and diagonal sums by FFT
(O(n^2) work, O(n) memory, for the value and dl/dc alike).  The trust is printed as for
'solve'; status 4 ends a run it does not vouch for, and then no gradient is written.
--threads N: the engine's threads, where its route takes them.)";

} // namespace

// CLI11 keeps references to C_, Y_, grad_ and threads_ and fills them while parsing, so this
// object must stay at the same address from here until the parse is done.
LoglikCommand::LoglikCommand(CLI::App &app) {
    cmd_ = app.add_subcommand("loglik", "Gaussian log-likelihood of data Y under the Toeplitz covariance of C");
    cmd_->add_option("C", C_, "n x 1 'array' file, real or complex, c(0) real: the first column of R")
        ->required();
    cmd_->add_option("Y", Y_, "n x k 'array' file: k columns of data")->required();
    cmd_->add_option("--grad", grad_, "write dl/dc to this file (.npy, .mat: binary formats)");
    cmd_->add_option("--threads", threads_, threads_help)->type_name("N");
    cmd_->footer(std::string(loglik_text) + "\n\n" +
                 exit_status_help({success, raised_status, usage_status, untrusted_status}));
}

bool LoglikCommand::parsed() const { return cmd_->parsed(); }

int LoglikCommand::run() {
    const Threads threads = threads_option(unshielded(threads_));
    // An empty grad_ means "no gradient wanted" in the rest of run(), so an option given with an
    // empty name has to be told apart here by its count.
    if (cmd_->count("--grad") > 0 && grad_.empty()) throw UsageError("--grad: empty file name");
    // the result's path before any input is read; written only once it is complete
    const std::vector<Target> grad = plan_results({{"--grad", grad_}}, {C_, Y_});
    const Matrix c = toeplitz_column(C_, no_factor());
    // c is read first because its row count is handed to the reading of Y.
    const Matrix Y = right_hand_sides(Y_, c.rows);
    // One complex input makes the whole problem complex: interleaved() then pads the real one, so
    // a real c of (4, 1) is passed as 4, 0, 1, 0.
    const bool complex = c.complex || Y.complex;
    const std::uint32_t n = static_cast<std::uint32_t>(c.rows), k = static_cast<std::uint32_t>(Y.cols);
    if (!grad.empty()) check_size(grad[0], n, 1, complex);
    const std::vector<double> cv = interleaved(c, complex), Yv = interleaved(Y, complex);
    // dc holds n doubles, or 2n when complex (n = 3 gives 6), and stays empty without --grad. n is
    // widened before the product so that it cannot wrap in 32 bits.
    std::vector<double> loglik(k), dc(grad.empty() ? 0 : std::size_t{n} * (complex ? 2 : 1));
    double logdet = 0.0;
    quorvel_trust trust{};
    quorvel_status status{};
    // out only points at the locals above: loglik and dc must not be resized before the call
    // returns.
    quorvel_structured_loglik_out out{};
    out.loglik = loglik.data();
    out.logdet = &logdet;
    out.dT = grad.empty() ? nullptr : dc.data();
    out.trust = &trust;
    out.status = &status;
    quorvel_options options = QUORVEL_OPTIONS_INIT;
    options.threads = threads.count;
    // Only the engine call is timed, not reading or conversion.
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code = quorvel_toeplitz_loglik(cv.data(), n, complex ? 1u : 0u, 1, 0, Yv.data(),
                                                      k, n, 0, &out, &options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code == QUORVEL_NO_MEMORY) throw std::bad_alloc();
    // This depends on the data, not on a misuse of the call, so it ends in a message and a status
    // rather than an exception.
    if (code == QUORVEL_BREAKDOWN) {
        std::fprintf(stderr, "ldlgs: R is not positive definite: step %u (counted from 0) of the "
                             "recursion met a J-norm that is %s: no Gaussian log-likelihood\n",
                     status.step,
                     status.detail == QUORVEL_DETAIL_INDEFINITE ? "negative"
                     : status.detail == QUORVEL_DETAIL_NAN_PIVOT ? "NaN" : "zero");
        return raised_status;
    }
    if (code == QUORVEL_NOT_FINITE) {
        std::fprintf(stderr, "ldlgs: the log-likelihood or its gradient holds inf or NaN (beyond the "
                             "range of doubles); no result written\n");
        return raised_status;
    }
    // The failures that the data can cause have returned above; a code that gets here is treated
    // as a mistake in the call itself.
    if (code != QUORVEL_OK)
        throw std::logic_error("quorvel_toeplitz_loglik refused the checked arguments (code " +
                               std::to_string(code) + ", argument " + std::to_string(status.argument) + ")");
    // When the gradient goes to standard output the report is left out, so that the stream holds
    // nothing but the gradient.
    const bool to_stdout = !grad.empty() && grad[0].way == Way::standard_output;
    if (!to_stdout) {
        std::printf("n          %u\n", n);
        std::printf("k          %u\n", k);
        for (const double l : loglik) std::printf("loglik     %.17g\n", l);
        std::printf("loglik     %.3g s  (quorvel_toeplitz_loglik%s; %s)\n", seconds,
                    grad.empty() ? "" : ", with dl/dc", threads_said(threads).c_str());
        print_trust(trust, n);
    }
    // Flushed first so that the report comes before the warning on stderr when both go to the same
    // place.
    std::fflush(stdout);
    // Tested after the report is printed and before the gradient is written: the user still sees
    // the numbers, but no file is made from them.
    if (untrusted(trust, n)) {
        warn_untrusted(trust, n, grad.empty() ? "the log-likelihood" : "the log-likelihood and dl/dc (not written)");
        return untrusted_status;
    }
    // from_values() splits the pairs back into real and imaginary parts. The matrix is a temporary
    // that the view refers to, and it lives just to the end of this statement, so the write must
    // finish within it.
    if (!grad.empty())
        write_results_showing_progress({Result{&grad[0], MatrixView(from_values(int(n), 1, complex, dc))}});
    return success;
}

} // namespace ldlgs
