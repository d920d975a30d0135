// quorvel_solve for the tool: the descriptors, the outputs, the rescaled second call.
#include "engine_solve.hpp"

#include "breakdown.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "status.hpp"
#include "trust_report.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ldlgs {

namespace {

// the e of 2^e >= max |v| (0 for zeros or a value not finite)
int exponent_of(const double *v, std::size_t count) {
    double most = 0.0;
    for (std::size_t k = 0; k < count; ++k) most = std::fmax(most, std::fabs(v[k]));
    int e = 0;
    // frexp writes most as f * 2^e with f in [0.5, 1): 6 is 0.75 * 2^3 and gives 3, while exactly
    // 8 gives 4.
    if (most > 0.0 && std::isfinite(most)) std::frexp(most, &e);
    return e;
}

bool finite(const std::vector<double> &v) {
    for (const double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// one call; B (interleaved where complex, n x k) overwritten by x
void call(const EngineProblem &e, std::optional<std::uint32_t> shift, std::uint32_t method,
          std::vector<double> &B, std::uint32_t k, const std::vector<double> &G, Threads threads,
          SolveRun &r) {
    // ops owns the row offsets and columns that its descriptor of F points to, so it has to live
    // until quorvel_solve returns.
    const EngineOperands ops = engine_operands(e);
    quorvel_operator F = ops.F;
    if (shift) F = quorvel_operator{QUORVEL_OPERATOR_SHIFT, *shift, nullptr, nullptr, nullptr, nullptr};
    quorvel_generator Gd = ops.G;
    // The generator's values come in apart from e so that the rescaled second call can pass its
    // own copy; the sizes and the layout stay those of e.
    Gd.data = G.data();
    quorvel_solve_out out{};
    out.B = k > 0 ? B.data() : nullptr;
    out.k = k;
    out.ldb = e.n;
    out.logdet = &r.logdet;
    out.sign = &r.sign;
    out.inertia = r.inertia;
    r.quad.assign(k, 0.0);
    out.quad = k > 0 ? r.quad.data() : nullptr;
    out.trust = &r.trust;
    out.status = &r.status;
    quorvel_options options = QUORVEL_OPTIONS_INIT;
    options.threads = threads.count;
    options.method = method;
    const auto start = std::chrono::steady_clock::now();
    r.code = quorvel_solve(&F, &Gd, nullptr, &out, &options);
    // Added, not assigned: a run that starts with the time of an earlier call ends with the sum of
    // both.
    r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::optional<std::uint32_t> method_named(const std::string &name) {
    if (name == "auto") return QUORVEL_METHOD_AUTO;
    if (name == "schur") return QUORVEL_METHOD_SCHUR;
    if (name == "pivoted") return QUORVEL_METHOD_PIVOTED;
    if (name == "superfast") return QUORVEL_METHOD_SUPERFAST;
    return std::nullopt;
}

SolveRun run_solve(const EngineProblem &e, std::optional<std::uint32_t> shift,
                   std::uint32_t method, const Matrix *B, Threads threads) {
    SolveRun r;
    const std::size_t n = e.n, per = e.complex ? 2 : 1;
    const std::uint32_t k = B != nullptr ? static_cast<std::uint32_t>(B->cols) : 0;
    const std::vector<double> B0 = B != nullptr ? interleaved(*B, e.complex) : std::vector<double>{};
    // The call overwrites X with the solution, so B0 stays untouched for the finiteness test and
    // as the start of the second call.
    std::vector<double> X = B0;
    call(e, shift, method, X, k, e.G, threads, r);
    // A right-hand side that already holds inf or NaN is not tried again, since no power of two
    // makes it finite. Without columns there is no x to rescue.
    if (r.code == QUORVEL_NOT_FINITE && k > 0 && finite(B0)) {
        // the scaled problem: G' = 2^-g G, b'_j = 2^-e_j b_j, all exact
        const int g = exponent_of(e.G.data(), e.G.size());
        // One exponent serves the whole generator, so that R' differs from R by the single factor
        // 4^-g and can be undone exactly in the exponents below.
        std::vector<double> G = e.G;
        for (double &v : G) v = std::ldexp(v, -g);
        std::vector<int> ex(k);
        X = B0;
        // Each column has its own exponent, because the columns are solved for independently and
        // may differ widely in size. A column spans n * per doubles, so real and imaginary parts
        // are scaled alike.
        for (std::uint32_t j = 0; j < k; ++j) {
            double *col = X.data() + j * n * per;
            ex[j] = exponent_of(col, n * per);
            for (std::size_t i = 0; i < n * per; ++i) col[i] = std::ldexp(col[i], -ex[j]);
        }
        // A separate run, so that r keeps the first call's code and figures if this one is not
        // taken.
        SolveRun again;
        again.seconds = r.seconds;
        call(e, shift, method, X, k, G, threads, again);
        if (again.code == QUORVEL_OK) {
            // With g = 3 and ex[j] = 5, x is scaled back by 2^(5-6) = 2^-1. The quadratic form
            // holds b twice, so its factor is 2^(10-6) = 2^4.
            for (std::uint32_t j = 0; j < k; ++j) {
                double *col = X.data() + j * n * per;
                for (std::size_t i = 0; i < n * per; ++i) col[i] = std::ldexp(col[i], ex[j] - 2 * g);
                again.quad[j] = std::ldexp(again.quad[j], 2 * ex[j] - 2 * g);
            }
            // the determinant's figures and the trust of R itself: 4^g R' = R
            again.logdet += static_cast<double>(n) * (2.0 * g) * std::log(2.0);
            // Scaling back can itself overflow. Then the first call's code and figures stand, and
            // only the time of both calls is taken over. The sign and the inertia need no
            // correction, as 4^g is positive.
            if (finite(X)) r = again;
            else r.seconds = again.seconds;
        }
    }
    // x is filled whatever the code says; after a failure it holds what the calls left in X, so
    // r.code has to be read first.
    if (k > 0) r.x = from_values(static_cast<int>(n), static_cast<int>(k), e.complex, X);
    return r;
}

namespace {

// the determinant's figures and the trust from one forward pass of the recursion, no L kept
SolveRun forward_determinant(const EngineProblem &e, Threads threads) {
    SolveRun r;
    const EngineOperands ops = engine_operands(e);
    // The pivots are dropped on return; only the figures drawn from them leave this function.
    std::vector<double> d(e.n);
    quorvel_forward_out out{};
    out.d = d.data();
    out.logdet = &r.logdet;
    out.sign = &r.sign;
    out.inertia = r.inertia;
    out.status = &r.status;
    out.trust = &r.trust;
    quorvel_options options = QUORVEL_OPTIONS_INIT;
    options.threads = threads.count;
    const auto start = std::chrono::steady_clock::now();
    // All n steps are run, since the determinant of R takes every pivot.
    r.code = quorvel_forward(&ops.F, &ops.G, e.n, &out, &options);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

bool warned(const SolveRun &r, std::uint32_t n) {
    // Lack of memory and refused arguments are left out on purpose: they say nothing about the
    // recursion's accuracy, so auto returns them as they are.
    return r.code == QUORVEL_BREAKDOWN || r.code == QUORVEL_NOT_FINITE ||
           (r.code == QUORVEL_OK && untrusted(r.trust, n));
}

} // namespace

SolveRun solve_by_method(const EngineProblem &e, const Sparse &F, std::uint32_t method,
                         const Matrix *B, Threads threads) {
    const std::optional<std::uint32_t> shift = shift_of(F);
    if (method == QUORVEL_METHOD_PIVOTED || method == QUORVEL_METHOD_SUPERFAST)
        return run_solve(e, shift, method, B, threads); // refused (argument 7) where F is no shift
    // F a shift: the recursion keeps no factor, O(n (p+q+k)) memory
    SolveRun first = B == nullptr && !shift ? forward_determinant(e, threads)
                                            : run_solve(e, shift, QUORVEL_METHOD_SCHUR, B, threads);
    // The recursion's run is final when it was asked for by name, when F is no shift and so the
    // pivoted path cannot take it, or when there is nothing to warn of.
    if (method == QUORVEL_METHOD_SCHUR || !shift || !warned(first, e.n)) return first;
    SolveRun second = run_solve(e, shift, QUORVEL_METHOD_PIVOTED, B, threads);
    second.seconds += first.seconds;
    // Kept even if the second run fails too; note_passed_over prints these figures only for a run
    // that succeeded.
    second.passed_over = first.trust;
    second.passed_over_code = first.code;
    second.passed_over_status = first.status;
    // the pivoted answer where it succeeded, or where both failed and it ran -- but an overflow
    // of the recursion is told as such, not as the other path's failure
    const bool overflow = first.code == QUORVEL_NOT_FINITE ||
                          (first.code == QUORVEL_BREAKDOWN && first.status.detail == QUORVEL_DETAIL_NAN_PIVOT);
    // A recursion that finished but was not trusted is still an answer, so it wins over a failed
    // pivoted run. If a singular minor stopped the recursion and the pivoted path also broke down,
    // the second run is returned and the report speaks of R itself.
    if (second.code == QUORVEL_OK || (first.code != QUORVEL_OK && !overflow &&
                                      second.code != QUORVEL_INVALID && second.code != QUORVEL_NO_MEMORY))
        return second;
    // second.seconds already includes the first run. passed_over stays empty here, so no warning
    // claims that another path answered.
    first.seconds = second.seconds;
    return first;
}

std::optional<BadPivot> nonfinite_pivot(const EngineProblem &e, Threads threads) {
    const EngineOperands ops = engine_operands(e);
    // In a complex problem pivot i takes the places 2i and 2i + 1 of diag, in a real one place i.
    std::vector<double> diag(std::size_t{e.n} * (e.complex ? 2 : 1)), d(e.n);
    quorvel_status status{};
    quorvel_forward_out out{};
    out.diag = diag.data();
    out.d = d.data();
    out.status = &status;
    quorvel_options options = QUORVEL_OPTIONS_INIT;
    options.threads = threads.count;
    // A step of n or more names no pivot, and diag has no entry for it, so it counts as nothing
    // found.
    if (quorvel_forward(&ops.F, &ops.G, e.n, &out, &options) != QUORVEL_NOT_FINITE || status.step >= e.n)
        return std::nullopt;
    const std::size_t i = status.step;
    const double a = diag[e.complex ? 2 * i : i], b = e.complex ? diag[2 * i + 1] : 0.0;
    // The real part is looked at first: for a pivot (inf, NaN) the value is inf, and for (1, NaN)
    // it is NaN.
    return BadPivot{static_cast<int>(i), std::isfinite(a) ? b : a};
}

void note_passed_over(const SolveRun &r) {
    if (!r.passed_over || r.code != QUORVEL_OK) return;
    // Pushes out the buffered standard output first, so that the warning follows the lines printed
    // before it.
    std::fflush(stdout);
    const std::string path = method_name(r.trust.method);
    if (r.passed_over_code == QUORVEL_BREAKDOWN)
        std::fprintf(stderr, "ldlgs: warning: the recursion's answer was not trusted: it broke down at "
                             "step %u (counted from 0), a leading minor singular: the answer is the %s "
                             "path's\n", r.passed_over_status.step, path.c_str());
    else
        std::fprintf(stderr, "ldlgs: warning: the recursion's answer was not trusted (growth %.3g, "
                             "bound %.2g, weakest relative pivot %.3g at step %u): the answer is the %s "
                             "path's\n", r.passed_over->growth, r.passed_over->bound,
                     r.passed_over->weak_pivot, r.passed_over->weak_step, path.c_str());
}

int report_failed_solve(const SolveRun &r, const EngineProblem &e, const std::vector<Variable> &inputs,
                        const std::string &method, Threads threads) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    if (r.code == QUORVEL_NO_MEMORY) throw std::bad_alloc();
    // F satisfies what the path asks for (a shift, and for superfast a shift by one with p = q =
    // 1), so the refusal is put down to the build and not to the input. This test has to come
    // before the usage error below, which has the same code and argument.
    if (r.code == QUORVEL_INVALID && r.status.argument == 7 && shift_of(F) &&
        (method != "superfast" || (converted(inputs[2]) == 1 && converted(inputs[3]) == 1 && *shift_of(F) == 1))) {
        std::fprintf(stderr, "ldlgs: the %s path is not in this build of the library\n", method.c_str());
        return raised_status;
    }
    if (r.code == QUORVEL_INVALID && r.status.argument == 7)
        throw UsageError("--method " + method + ": that path takes " +
                         (method == "superfast" ? std::string("a Toeplitz matrix alone (F the shift by one, p = q = 1)")
                                                : std::string("F a down-shift alone (as --toeplitz gives)")));
    // A zero pivot here concerns R itself, not a leading minor, so it is told apart by the method
    // before the recursion's own breakdowns are handled.
    if (r.code == QUORVEL_BREAKDOWN && r.trust.method == QUORVEL_METHOD_PIVOTED) {
        std::fprintf(stderr, "ldlgs: R is singular: the pivoted path met a zero pivot at step %u "
                             "(counted from 0)\n", r.status.step);
        return raised_status;
    }
    // The run keeps no pivot values, so nonfinite_pivot goes through the recursion once more to
    // get the offending one. Failing that, find_breakdown is given step + 1 because steps count
    // from 0: a stop at step 4 takes five steps to reach.
    if (r.code == QUORVEL_BREAKDOWN) {
        // an overflow to inf or NaN that stopped the recursion is named as such
        if (const std::optional<BadPivot> bad = nonfinite_pivot(e, threads)) {
            report_nonfinite(bad->step, bad->step, bad->value, F, G);
            return raised_status;
        }
        // the recursion meets the same steps as ldl_gs: the same failure, in the same words
        report_breakdown(find_breakdown(F, G, converted(inputs[2]), converted(inputs[3]),
                                        static_cast<int>(r.status.step) + 1), F, G);
        return raised_status;
    }
    // If every pivot proves finite, the overflow lies in the results instead, and the message
    // names the path that produced them.
    if (r.code == QUORVEL_NOT_FINITE) {
        if (const std::optional<BadPivot> bad = nonfinite_pivot(e, threads))
            report_nonfinite(bad->step, bad->step, bad->value, F, G);
        else
            std::fprintf(stderr, "ldlgs: the %s path's results hold inf or NaN (beyond the range of "
                                 "doubles, also scaled); no result written\n",
                         method_name(r.trust.method).c_str());
        return raised_status;
    }
    // Left for a code or a refused argument that no case above explains: a fault of the tool's
    // call, not of the user's input, hence a logic_error.
    throw std::logic_error("quorvel_solve refused the checked arguments (code " + std::to_string(r.code) +
                           ", argument " + std::to_string(r.status.argument) + ")");
}

} // namespace ldlgs
