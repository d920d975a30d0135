// ldlgs loglik: l = -1/2 (y^T R^-1 y + log det R + n log 2 pi) (complex: -(y^H R^-1 y + log det R
// + n log pi)) for each column y of Y, R the Toeplitz matrix of c, from one quorvel_solve.
#include "loglik.hpp"

#include "arguments.hpp"
#include "call.hpp"
#include "command_inputs.hpp"
#include "engine_problem.hpp"
#include "engine_solve.hpp"
#include "output_files.hpp"
#include "status.hpp"
#include "trust_report.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace ldlgs {

namespace {

const char *const loglik_text = R"(C is the first column c of a Hermitian Toeplitz covariance R (an 'array' file, n x 1, as
for 'toeplitz'), Y the data, n x k (an 'array' file, as B for 'solve'; finite).  Prints
n, k, and for each column y of Y its Gaussian log-likelihood, 17 digits,
    real:    l = -1/2 (y^T R^-1 y + log det R + n log 2 pi)
    complex: l = -(y^H R^-1 y + log det R + n log pi),
from one call of quorvel_solve (R^-1 y, log det R and y^H R^-1 y together; --method as for
'solve').  R must be positive definite: an R with a negative eigenvalue is an error
(status 1).  The trust is printed as for 'solve', and status 4 ends a run it does not vouch
for.)";

} // namespace

LoglikCommand::LoglikCommand(CLI::App &app) {
    cmd_ = app.add_subcommand("loglik", "Gaussian log-likelihood of data Y under the Toeplitz covariance of C");
    cmd_->add_option("C", C_, "n x 1 'array' file, real or complex, c(0) real: the first column of R")
        ->required();
    cmd_->add_option("Y", Y_, "n x k 'array' file: k columns of data")->required();
    cmd_->add_option("--threads", threads_, threads_help)->type_name("N");
    cmd_->add_option("--method", method_, "the path: auto (the default), schur, pivoted, superfast")
        ->type_name("NAME");
    cmd_->footer(std::string(loglik_text) + "\n\n" +
                 exit_status_help({success, raised_status, usage_status, untrusted_status}));
}

bool LoglikCommand::parsed() const { return cmd_->parsed(); }

int LoglikCommand::run() {
    const Threads threads = threads_option(unshielded(threads_));
    if (!method_named(method_))
        throw UsageError("--method: '" + method_ + "' is not a path: auto, schur, pivoted or superfast");
    const std::vector<Variable> inputs = toeplitz_inputs(C_, all_steps());
    const auto &F = std::get<Sparse>(inputs[0]);
    const Matrix Y = right_hand_sides(Y_, F.rows);
    const Checked c = check_arguments(inputs);
    if (!c.message.empty()) {
        std::fputs(c.message.c_str(), stderr);
        return raised_status;
    }
    const EngineProblem e = engine_problem(inputs, c, Y.complex);
    const SolveRun r = solve_by_method(e, F, *method_named(method_), &Y, threads);
    note_passed_over(r);
    if (r.code != QUORVEL_OK) return report_failed_solve(r, e, inputs, method_, threads);
    if (r.inertia[1] != 0) {
        std::fprintf(stderr, "ldlgs: R is not positive definite (%u positive, %u negative "
                             "eigenvalues): no Gaussian log-likelihood\n", r.inertia[0], r.inertia[1]);
        return raised_status;
    }
    const double pi = std::acos(-1.0), n = static_cast<double>(e.n);
    std::printf("n          %d\n", F.rows);
    std::printf("k          %d\n", Y.cols);
    for (int j = 0; j < Y.cols; ++j) {
        const double q = r.quad[static_cast<std::size_t>(j)];
        const double l = e.complex ? -(q + r.logdet + n * std::log(pi))
                                   : -0.5 * (q + r.logdet + n * std::log(2.0 * pi));
        std::printf("loglik     %.17g\n", l);
    }
    std::printf("solve      %.3g s  (quorvel_solve, --method %s; %s)\n", r.seconds, method_.c_str(),
                threads_said(threads).c_str());
    print_trust(r.trust);
    std::fflush(stdout);
    if (untrusted(r.trust)) {
        warn_untrusted(r.trust, "the log-likelihood above");
        return untrusted_status;
    }
    return success;
}

} // namespace ldlgs
