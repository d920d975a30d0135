// ldlgs logdet: the sign and log|det R| and the inertia of R, from one pass of the recursion that
// keeps no factor (O(n (p+q)) memory where L would take n^2 numbers), or with --check from the
// factor, whose growth and residual say whether the figures can be trusted.
#include "forward_commands.hpp"

#include "breakdown.hpp"
#include "call.hpp"
#include "status.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "engine_problem.hpp"
#include "engine_solve.hpp"
#include "residual.hpp"
#include "trust_report.hpp"

#include "quorvel.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

// The pivots L(i,i) (complex: interleaved pairs) and the signs d of all n steps, and how long
// the call that made them took.
struct Pivots {
    std::vector<double> diag, d;
    double seconds = 0.0;
};

// The figures of det R = prod d(i) |L(i,i)|^2: the sign from the negative steps, the log one
// running sum of 2 log |L(i,i)| (fabs or hypot: no square formed, so pivots near the ends of the
// range count in full; quorvel_forward's order); an error (status 1) where a pivot is inf or
// NaN, which would make them meaningless.
int print_figures(const Pivots &v, const Checked &c, bool complex, const Sparse &F, const Matrix &G) {
    const std::size_t n = v.d.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double a = v.diag[complex ? 2 * i : i], b = complex ? v.diag[2 * i + 1] : 0.0;
        if (!finite(a) || !finite(b)) {
            report_nonfinite(int(i), int(i), finite(a) ? b : a, F, G);
            return raised_status;
        }
    }
    double log_abs = 0.0;
    long negative = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = v.diag[complex ? 2 * i : i], b = complex ? v.diag[2 * i + 1] : 0.0;
        log_abs = log_abs + 2.0 * std::log(complex ? std::hypot(a, b) : std::fabs(a));
        negative += v.d[i] < 0 ? 1 : 0;
    }
    std::printf("n          %d\n", c.n);
    std::printf("p, q       %d, %d\n", c.p, c.q);
    std::printf("sign       %d\n", negative % 2 ? -1 : 1);
    std::printf("log|det|   %.17g\n", log_abs);
    std::printf("inertia    %ld positive, %ld negative\n", static_cast<long>(n) - negative, negative);
    return success;
}

// --check: the factor itself, its diagonal the pivots of the one pass bit for bit, then the
// residual and the growth as 'factor --check' prints them; figures the growth does not vouch
// for end with a warning and status 4.
int checked_logdet(const std::vector<Variable> &inputs, const Checked &c, Threads threads) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    const Call call = run_ldl_gs(inputs, threads);
    if (call.raised) {
        report_raised(call, inputs);
        return raised_status;
    }
    const std::size_t n = static_cast<std::size_t>(c.n);
    Pivots v;
    v.d = call.d.re;
    v.seconds = call.seconds;
    v.diag.resize(call.L.complex ? 2 * n : n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!call.L.complex) {
            v.diag[i] = call.L.re[i + i * n];
            continue;
        }
        v.diag[2 * i] = call.L.re[i + i * n];
        v.diag[2 * i + 1] = call.L.im[i + i * n];
    }
    if (const int status = print_figures(v, c, call.L.complex, F, G); status != success) return status;
    std::printf("ldl_gs     %.3g s  (the engine's call, the factor kept for --check; %s)\n",
                v.seconds, threads_said(threads).c_str());
    const FactorScan &scan = call.scan;
    if (!scan.finite) {
        report_nonfinite(scan.row, scan.column, scan.value, F, G);
        return raised_status;
    }
    const std::optional<double> r = scaled_residual(F, G, c.p, c.q, call.L, call.d);
    const bool residual_nan = r && std::isnan(*r);
    if (r && !residual_nan)
        std::printf("residual   %.3g  (estimate of ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps) from 4 "
                    "random probes)\n", *r);
    else if (residual_nan)
        std::printf("residual   nan  (the probes' products hold inf or NaN)\n");
    else
        std::printf("residual   not computed: F is not nilpotent\n");
    print_growth(scan, c.n);
    print_trust(call.trust, static_cast<std::uint32_t>(c.n));
    if (residual_nan) {
        std::fflush(stdout);
        std::fprintf(stderr, "ldlgs: the residual is NaN: the sign, log|det| and inertia above are "
                             "not vouched for\n");
        return untrusted_status;
    }
    if (untrusted(call.trust, static_cast<std::uint32_t>(c.n)) || !(growth_bound(scan, c.n) <= growth_warning)) {
        warn_untrusted(call.trust, static_cast<std::uint32_t>(c.n), "the sign, log|det| and inertia above");
        return untrusted_status;
    }
    return success;
}

} // namespace

int logdet(const std::vector<Variable> &inputs, Threads threads, bool check,
           const std::string &method) {
    const Checked checked = check_arguments(inputs);
    if (!checked.message.empty()) {
        std::fputs(checked.message.c_str(), stderr);
        return raised_status;
    }
    if (check) return checked_logdet(inputs, checked, threads);
    const EngineProblem e = engine_problem(inputs, checked);
    const auto &F = std::get<Sparse>(inputs[0]);
    const SolveRun r = solve_by_method(e, F, *method_named(method), nullptr, threads);
    note_passed_over(r);
    if (r.code != QUORVEL_OK) return report_failed_solve(r, e, inputs, method, threads);
    std::printf("n          %d\n", checked.n);
    std::printf("p, q       %d, %d\n", checked.p, checked.q);
    std::printf("sign       %d\n", r.sign < 0 ? -1 : 1);
    std::printf("log|det|   %.17g\n", r.logdet);
    std::printf("inertia    %u positive, %u negative\n", r.inertia[0], r.inertia[1]);
    std::printf("solve      %.3g s  (quorvel_solve, --method %s, no factor kept; %s)\n", r.seconds,
                method.c_str(), threads_said(threads).c_str());
    print_trust(r.trust, e.n);
    if (untrusted(r.trust, e.n)) {
        warn_untrusted(r.trust, e.n, "the sign, log|det| and inertia above");
        return untrusted_status;
    }
    return success;
}

} // namespace ldlgs
