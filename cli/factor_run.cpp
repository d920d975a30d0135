// factor, toeplitz and block-toeplitz: inputs, the call, the checks of the factor, the results.
#include "factor_run.hpp"

#include "block_toeplitz.hpp"
#include "breakdown.hpp"
#include "call.hpp"
#include "factor_scan.hpp"
#include "file_error.hpp"
#include "matrix_market.hpp"
#include "numbers.hpp"
#include "output_files.hpp"
#include "progress.hpp"
#include "residual.hpp"
#include "structure.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

namespace fs = std::filesystem;

namespace ldlgs {

namespace {

// The stand-in host holds at most 2^30 doubles in one variable (api.cpp): L, n x m, must fit.
constexpr std::uint64_t host_variable_limit = std::uint64_t{1} << 30;
constexpr std::uint64_t full_factor_order = std::uint64_t{1} << 15; // n*n <= 2^30

// Above this, n*eps*gamma says the factor may be far from R.
constexpr double growth_warning = 1e-8;

const char *const probe_norms =
    "estimate of ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps) from 4 random probes";

// A number from the command line, handed to ldl_gs as typed (the plug-in converts it).
double number(const std::string &name, const std::string &typed) {
    double v = 0.0;
    const Number why = parse_number(typed, v);
    if (why != Number::ok) throw UsageError(name + ": " + number_problem(why, "'" + typed + "'"));
    return v;
}

standin::Matrix scalar(double v) { return standin::Matrix{1, 1, false, {v}, {}}; }

// P and Q are widths the plug-in truncates to 32-bit integers; NaN, inf and values beyond that
// range all reach it as -2^31 and would be refused as "at least zero", which is not what is wrong.
standin::Matrix width(const std::string &name, const std::string &typed, const char *meaning) {
    const double v = number(name, typed);
    const double most = std::numeric_limits<std::int32_t>::max();
    if (!(std::fabs(v) <= most))
        throw UsageError(name + ": '" + typed + "' is not a width: " + meaning +
                         ", a whole number from 0 to the width of G");
    return scalar(v);
}

// The steps asked for, and the largest n for which the host can hold L (n x m).
struct Steps {
    std::optional<standin::Matrix> M;
    std::uint64_t max_n = full_factor_order;
    std::string why;
};

Steps steps(const std::optional<std::string> &M) {
    Steps s;
    s.why = "L would be n x n doubles, and a host variable holds at most 2^30 of them (8 GiB), "
            "so a full factor needs n <= 32768; for a larger n give M, the number of steps, "
            "with n*M <= 1073741824";
    if (!M) return s;
    const double v = number("M", *M);
    s.M = scalar(v);
    if (v >= 1.0 && v <= static_cast<double>(host_variable_limit)) {
        const std::uint64_t m = static_cast<std::uint64_t>(v);
        if (host_variable_limit / m > s.max_n) s.max_n = host_variable_limit / m;
        s.why = "L would be n x M = n x " + std::to_string(m) +
                " doubles, and a host variable holds at most 2^30 of them (8 GiB): n*M <= 1073741824";
    }
    return s;
}

bool same_file(const std::string &a, const std::string &b) {
    std::error_code ea, eb;
    const bool both = fs::exists(a, ea) && fs::exists(b, eb);
    if (both) return fs::equivalent(a, b, ea);
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

// Checks the result paths against each other and the inputs, and plans how each is written.
std::vector<Target> plan(const Options &o, const std::vector<std::string> &inputs) {
    std::vector<Target> targets;
    const std::pair<const char *, const std::string *> named[] = {{"--L", &o.L}, {"--d", &o.d}};
    for (const auto &[option, path] : named) {
        if (path->empty()) continue;
        for (const std::string &in : inputs)
            if (same_file(*path, in)) throw UsageError(std::string(option) + " names the input file " + in);
        targets.push_back(plan_target(option, *path));
    }
    if (targets.size() == 2 && same_file(targets[0].final_path, targets[1].final_path))
        throw UsageError("--L and --d name the same file");
    return targets;
}

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

bool all_finite(const std::vector<double> &v) {
    for (double x : v)
        if (!finite(x)) return false;
    return true;
}

bool inputs_finite(const standin::Sparse &F, const standin::Matrix &G) {
    return all_finite(F.re) && all_finite(F.im) && all_finite(G.re) && all_finite(G.im);
}

struct Inertia {
    long positive = 0, negative = 0;
};

void print_inertia(const standin::Matrix &d) {
    Inertia in;
    for (double s : d.re) (s > 0 ? in.positive : in.negative) += 1;
    std::printf("inertia    %ld positive, %ld negative\n", in.positive, in.negative);
}

// The plug-in's error, or, for a zero leading minor, what the step really met.
void report_raised(const Call &call, const std::vector<standin::Variable> &inputs, int p, int q) {
    if (call.message != zero_minor_message) {
        std::fputs(call.message.c_str(), stderr);
        return;
    }
    // the engine ran, so the plug-in had accepted M: 1 <= trunc(M) <= n
    const auto &F = std::get<standin::Sparse>(inputs[0]);
    const auto &G = std::get<standin::Matrix>(inputs[1]);
    const int m = inputs.size() > 4 ? static_cast<int>(std::trunc(std::get<standin::Matrix>(inputs[4]).re[0]))
                                    : F.rows;
    const std::optional<Breakdown> b = find_breakdown(F, G, p, q, m);
    if (b && b->overflow()) {
        std::fprintf(stderr,
                     "ldlgs: overflow or NaN at step %d: the J-norm of generator row %d is %g "
                     "(steps and rows counted from 0; ldl_gs reports it as a zero leading minor)%s\n",
                     b->step, b->step, b->j_norm,
                     inputs_finite(F, G) ? "" : "; the inputs hold inf or NaN");
        return;
    }
    std::fputs(call.message.c_str(), stderr);
    if (b)
        std::fprintf(stderr, "ldlgs: at step %d (counted from 0): the leading minor of order %d is zero\n",
                     b->step, b->step + 1);
}

void print_checks(const standin::Sparse &F, const standin::Matrix &G, int p, int q,
                  const Call &call, const FactorScan &scan, std::optional<double> &residual) {
    try {
        {
            const Progress progress("checking the residual");
            residual = scaled_residual(F, G, p, q, call.L, call.d);
        }
        if (residual)
            std::printf("residual   %.3g  (%s%s)\n", *residual, probe_norms,
                        call.L.cols == F.rows ? "" : ", first m columns");
        else
            std::printf("residual   not computed: F is not nilpotent\n");
    } catch (const std::bad_alloc &) {
        std::printf("residual   not computed: not enough memory for its probes (about "
                    "4*n*sqrt(n) numbers); the factor itself is complete\n");
    }
    const double bound = growth_bound(scan, F.rows);
    std::printf("growth     %.3g  (gamma = max ||L(i,:)||^2 / max |(L*diag(d)*L^H)(i,i)|; "
                "n*eps*gamma = %.2g%s)\n",
                scan.growth, bound,
                bound > growth_warning ? ": above 1e-8, the factor may be inaccurate -- "
                                         "ldl_gs does not pivot, and a leading minor is near singular"
                                       : "");
}

int run_and_report(const std::vector<standin::Variable> &inputs, const std::vector<Target> &targets,
                   const Options &o) {
    const auto &F = std::get<standin::Sparse>(inputs[0]);
    const auto &G = std::get<standin::Matrix>(inputs[1]);
    const Call call = call_ldl_gs(inputs);
    // the plug-in's own conversions (truncation toward zero); m as it created L
    const int p = static_cast<int>(std::trunc(std::get<standin::Matrix>(inputs[2]).re[0]));
    const int q = static_cast<int>(std::trunc(std::get<standin::Matrix>(inputs[3]).re[0]));
    if (call.raised) {
        report_raised(call, inputs, p, q);
        if (o.check) std::printf("residual   not computed: ldl_gs raised an error\n");
        return raised_status;
    }
    const FactorScan scan = scan_factor(call.L, call.d);
    if (!scan.finite) {
        std::fprintf(stderr,
                     "ldlgs: overflow or NaN at step %d: L(%d, %d) is %g (rows, columns and steps "
                     "counted from 0)%s; no result written\n",
                     scan.column, scan.row, scan.column, scan.value,
                     inputs_finite(F, G) ? ", from finite inputs" : "; the inputs hold inf or NaN");
        return raised_status;
    }
    if (targets.empty()) {
        std::printf("n          %d\n", F.rows);
        std::printf("m          %d\n", call.L.cols);
        std::printf("p, q       %d, %d\n", p, q);
        print_inertia(call.d);
        std::printf("ldl_gs     %.3g s  (one call through the plug-in; of it %.3g s the host "
                    "creating L and d)\n", call.seconds, call.allocation_seconds);
    }
    std::optional<double> residual;
    if (o.check) print_checks(F, G, p, q, call, scan, residual);
    std::fflush(stdout);

    std::vector<Result> results;
    for (const Target &t : targets) results.push_back({&t, t.option == "--L" ? &call.L : &call.d});
    if (!results.empty()) {
        Progress progress("writing " + targets[0].path + (targets.size() > 1 ? " and " + targets[1].path : ""));
        try {
            write_results(results, [&](std::uint64_t done, std::uint64_t total) { progress.set(done, total); });
        } catch (const std::bad_alloc &) {
            throw FileError(targets[0].path + ": not enough memory to write the results (the "
                            "factor was complete; nothing at the result paths changed)");
        }
    }
    if (o.check_limit && residual && !(*residual <= *o.check_limit)) return residual_status;
    return success;
}

std::vector<standin::Variable> with_M(std::vector<standin::Variable> inputs, const Steps &s) {
    if (s.M) inputs.push_back(*s.M);
    return inputs;
}

} // namespace

int factor(const std::string &F_path, const std::string &G_path, const std::string &P,
           const std::string &Q, const std::optional<std::string> &M, const Options &o) {
    const std::vector<Target> targets = plan(o, {F_path, G_path});
    standin::Matrix p = width("P", P, "p is the width of the positive part of G");
    standin::Matrix q = width("Q", Q, "q is the width of the negative part of G");
    const Steps s = steps(M);
    // G first: its rows are read, not declared, and F may declare no more of them
    mm::Expect g_expect{"G", mm::Kind::full, mm::Triangle::any, s.max_n, s.why};
    standin::Variable G = mm::read(G_path, g_expect);
    const int n = std::get<standin::Matrix>(G).rows;
    mm::Expect f_expect{"F", mm::Kind::sparse, mm::Triangle::strictly_lower,
                        static_cast<std::uint64_t>(n),
                        "F must be n x n for the n = " + std::to_string(n) + " rows of G (" + G_path + ")"};
    standin::Variable F = mm::read(F_path, f_expect);
    return run_and_report(with_M({std::move(F), std::move(G), std::move(p), std::move(q)}, s),
                          targets, o);
}

namespace {

// The first column (or block row) of a Toeplitz input: an 'array' file, not empty.
standin::Matrix read_first(const std::string &path, const char *role, const Steps &s) {
    standin::Variable v = mm::read(path, mm::Expect{role, mm::Kind::full, mm::Triangle::any, s.max_n, s.why});
    standin::Matrix c = std::get<standin::Matrix>(std::move(v));
    if (c.rows == 0 || c.cols == 0)
        throw FileError(path + ": " + role + " is empty (" + std::to_string(c.rows) + " x " +
                        std::to_string(c.cols) + "): at least one entry expected");
    return c;
}

} // namespace

int toeplitz(const std::string &C_path, const std::optional<std::string> &M, const Options &o) {
    const std::vector<Target> targets = plan(o, {C_path});
    const Steps s = steps(M);
    const standin::Matrix c = read_first(C_path, "C", s);
    if (c.cols != 1)
        throw FileError(C_path + ": C must be the first column of the Toeplitz matrix, n x 1; this is " +
                        std::to_string(c.rows) + " x " + std::to_string(c.cols));
    if (c.complex && c.im[0] != 0.0)
        throw FileError(C_path + ": c(0) is not real: the Toeplitz matrix would not be Hermitian");
    return run_and_report(with_M({down_shift(c.rows), toeplitz_generator(c), scalar(1.0), scalar(1.0)}, s),
                          targets, o);
}

int block_toeplitz(const std::string &T_path, BlockGiven given, const std::optional<std::string> &M,
                   const Options &o) {
    const std::vector<Target> targets = plan(o, {T_path});
    const Steps s = steps(M);
    standin::Matrix T = read_first(T_path, "T", s);
    if (given == BlockGiven::first_column) T = conjugate_transpose(T);
    BlockToeplitz b;
    try {
        b = block_toeplitz_generator(T);
    } catch (const std::invalid_argument &e) {
        throw FileError(T_path + ": " + e.what());
    }
    return run_and_report(with_M({std::move(b.F), std::move(b.G), scalar(b.p), scalar(b.q)}, s),
                          targets, o);
}

} // namespace ldlgs
