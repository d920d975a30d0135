// ldlgs solve: x = R^-1 B for one or more right-hand sides through quorvel_solve, by the path
// --method names (auto: the recursion, the pivoted path where it warns), definite or not.
#include "forward_commands.hpp"

#include "call.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "engine_solve.hpp"
#include "output_files.hpp"
#include "residual.hpp"
#include "status.hpp"
#include "trust_report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace ldlgs {

namespace {

// the target is the tool's standard output: "-", or a path that leads to the same file
bool goes_to_standard_output(const Target &t) {
    if (t.way == Way::standard_output) return true;
    struct stat a, b;
    return fstat(STDOUT_FILENO, &a) == 0 && stat(t.final_path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int solve(const std::vector<Variable> &inputs, const Matrix &B, const Target *x_target,
          SolveCheck check, Threads threads, const std::string &method) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    const bool checked = check == SolveCheck::residual_and_growth;
    if (x_target != nullptr) // x is n x k, complex where R or B is
        check_size(*x_target, B.rows, B.cols, F.complex || G.complex || B.complex);
    const Checked c = check_arguments(inputs);
    if (!c.message.empty()) {
        std::fputs(c.message.c_str(), stderr);
        if (checked) std::printf("residual   not computed: ldl_gs raised an error\n");
        return raised_status;
    }
    const EngineProblem e = engine_problem(inputs, c, B.complex);
    const SolveRun r = solve_by_method(e, F, *method_named(method), &B, threads);
    note_passed_over(r);
    if (r.code != QUORVEL_OK) return report_failed_solve(r, e, inputs, method, threads);
    const bool to_stdout = x_target != nullptr && goes_to_standard_output(*x_target);
    if (x_target == nullptr) {
        std::printf("n          %d\n", F.rows);
        std::printf("k          %d\n", B.cols);
        std::printf("inertia    %u positive, %u negative\n", r.inertia[0], r.inertia[1]);
        std::printf("solve      %.3g s  (quorvel_solve, --method %s; %s)\n", r.seconds,
                    method.c_str(), threads_said(threads).c_str());
    }
    bool residual_failed = false;
    if (checked) {
        const std::optional<double> res = solve_residual(F, G, c.p, c.q, B, r.x);
        residual_failed = res && std::isnan(*res);
        if (residual_failed)
            std::printf("residual   nan  (R*x - b holds inf or NaN: x is not vouched for)\n");
        else if (res)
            std::printf("residual   %.3g  (max over the columns of ||R*x - b||_2 / "
                        "(||R||_F*||x||_2*n*eps), ||R||_F estimated from %d random probes)\n",
                        *res, residual_probes);
        else
            std::printf("residual   not computed: F is not nilpotent, so R - F*R*F^H = G*J*G^H "
                        "defines R by no finite sum\n");
    }
    // the trust goes where the summary goes: not into an x written to standard output
    if (!to_stdout) print_trust(r.trust, e.n);
    std::fflush(stdout);
    if (untrusted(r.trust, e.n)) { // an x that may be wrong is not written
        warn_untrusted(r.trust, e.n, x_target != nullptr ? "x (not written)" : "x");
        return untrusted_status;
    }
    if (x_target != nullptr) write_results_showing_progress({Result{x_target, r.x}});
    if (residual_failed) return residual_status;
    return success;
}

} // namespace ldlgs
