// factor, toeplitz and block-toeplitz: inputs, the call, the checks of the factor, the results.
#include "factor_run.hpp"

#include "block_toeplitz.hpp"
#include "call.hpp"
#include "status.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "factor_scan.hpp"
#include "file_error.hpp"
#include "output_files.hpp"
#include "progress.hpp"
#include "residual.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ldlgs {

namespace {

// Brings the inputs of three commands into one list, F, G, P, Q and an optional M, and sends it
// through run_and_report. There the size limits of the output files are checked before the work,
// and the factorization runs. A raised error or a factor with inf or NaN ends the command before
// any result is written. Otherwise the summary, the requested checks and the writing follow in
// that order, and a residual limit decides the exit status last.
const char *const probe_norms =
    "estimate of ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps) from 4 random probes";

void print_checks(const Sparse &F, const Matrix &G, int p, int q,
                  const Call &call, const FactorScan &scan, std::optional<double> &residual) {
    try {
        {
            // Confined to this inner block so that it is destroyed before a result line is
            // printed.
            const Progress progress("checking the residual");
            residual = scaled_residual(F, G, p, q, call.L, call.d);
        }
        if (residual && std::isnan(*residual))
            std::printf("residual   not computed: R*x or L*diag(d)*L^H*x of the probes holds inf or "
                        "NaN, or R*x is zero\n");
        else if (residual)
            std::printf("residual   %.3g  (%s%s)\n", *residual, probe_norms,
                        call.L.cols == F.rows ? "" : ", first m columns");
        else
            std::printf("residual   not computed: F is not nilpotent\n");
    } catch (const std::bad_alloc &) {
        std::printf("residual   not computed: not enough memory for its probes (about "
                    "4*n*sqrt(n) numbers); the factor itself is complete\n");
    }
    // Outside the try, so the growth is printed even when the probes ran out of memory.
    print_growth(scan, F.rows);
}

int run_and_report(const std::vector<Variable> &inputs, const std::vector<Target> &targets,
                   const Options &o) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    // every result's limits before the work: L is n x m, d m x 1
    if (const Checked c = check_arguments(inputs); c.message.empty())
        for (const Target &t : targets) {
            // For n = 8 and m = 3, --L is checked as 8 x 3 and --d as 3 x 1, which is real even
            // for a complex factor. Refused inputs skip this loop and get their message from
            // run_ldl_gs.
            const bool is_L = t.option == "--L";
            check_size(t, is_L ? c.n : c.m, is_L ? c.m : 1, is_L && (F.complex || G.complex));
        }
    const Call call = run_ldl_gs(inputs, o.threads);
    // the checks' own conversions (truncation toward zero)
    const int p = converted(inputs[2]), q = converted(inputs[3]);
    if (call.raised) {
        report_raised(call, inputs);
        if (o.check) std::printf("residual   not computed: ldl_gs raised an error\n");
        return raised_status;
    }
    const FactorScan &scan = call.scan;
    // The call can return without raising and still leave inf or NaN in the factor, so this is
    // tested apart from call.raised.
    if (!scan.finite) {
        report_nonfinite(scan.row, scan.column, scan.value, F, G);
        return raised_status;
    }
    if (targets.empty()) {
        std::printf("n          %d\n", F.rows);
        std::printf("m          %d\n", call.L.cols);
        std::printf("p, q       %d, %d\n", p, q);
        print_inertia(call.d);
        std::printf("ldl_gs     %.3g s  (the engine's call; %s)\n", call.seconds,
                    threads_said(o.threads).c_str());
    }
    std::optional<double> residual;
    if (o.check) print_checks(F, G, p, q, call, scan, residual);
    std::fflush(stdout);

    std::vector<Result> results;
    // Each result holds a pointer into targets and a view into call, so both must stay alive and
    // unchanged until the writing is done.
    for (const Target &t : targets)
        results.push_back({&t, t.option == "--L" ? MatrixView(call.L) : MatrixView(call.d)});
    write_results_showing_progress(results);
    // The negated comparison makes a NaN residual fail the limit, which a plain > would let pass.
    // The results are already written by then.
    if (o.check_limit && residual && !(*residual <= *o.check_limit)) return residual_status;
    return success;
}

// The results named by --L and --d, planned against the inputs and each other.
std::vector<Target> plan(const Options &o, const std::vector<std::string> &inputs) {
    return plan_results({{"--L", o.L}, {"--d", o.d}}, inputs);
}

} // namespace

int factor(const std::string &F_path, const std::string &G_path, const std::string &P,
           const std::string &Q, const std::optional<std::string> &M, const Options &o) {
    const std::vector<Target> targets = plan(o, {F_path, G_path});
    return run_and_report(general_inputs(F_path, G_path, P, Q, steps(M)), targets, o);
}

int toeplitz(const std::string &C_path, const std::optional<std::string> &M, const Options &o) {
    const std::vector<Target> targets = plan(o, {C_path});
    return run_and_report(toeplitz_inputs(C_path, steps(M)), targets, o);
}

int block_toeplitz(const std::string &T_path, BlockGiven given, const std::optional<std::string> &M,
                   const Options &o) {
    const std::vector<Target> targets = plan(o, {T_path});
    const Steps s = steps(M);
    Matrix T = first_block(T_path, s);
    // The generator is built from the first block row; R is Hermitian, so a first block column
    // becomes that row by conjugate transposition.
    if (given == BlockGiven::first_column) T = conjugate_transpose(T);
    BlockToeplitz b;
    try {
        b = block_toeplitz_generator(T);
    } catch (const std::invalid_argument &e) {
        throw FileError(T_path + ": " + e.what());
    }
    // P and Q travel as 1 x 1 real matrices, the form in which run_and_report reads them from its
    // list.
    const auto width = [](int w) { return Matrix{1, 1, false, {double(w)}, {}}; };
    return run_and_report(with_M({std::move(b.F), std::move(b.G), width(b.p), width(b.q)}, s),
                          targets, o);
}

} // namespace ldlgs
