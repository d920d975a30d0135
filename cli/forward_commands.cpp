// The logdet and solve subcommands: their arguments, help texts and dispatch.
#include "forward_commands.hpp"

#include "arguments.hpp"
#include "command_inputs.hpp"
#include "engine_solve.hpp"
#include "status.hpp"

#include <array>
#include <tuple>

namespace ldlgs {

namespace {

// Footer of logdet's help; the constructor appends trust_text after it, which is what "see below"
// points to. A small case of its formulas: with a diagonal of L of (2, 3) and d = (+1, -1), det R
// = 4 * (-9) = -36, so the sign is -1 and log|det R| = log 36, about 3.58.
const char *const logdet_text = R"(R - F*R*F^H = G*J*G^H as for 'factor' (F strictly lower triangular, G read first), or with
--toeplitz C the Hermitian Toeplitz matrix with first column C, whose generator is scale-free
as for 'toeplitz'.  The recursion runs once over all n steps and keeps only the diagonal of L
and the signs d: det R = prod d(i)*|L(i,i)|^2, so the sign is (-1)^(number of negative
steps) and log|det R| = sum log |L(i,i)|^2.  Memory is O(n (p+q)), where the factor would
take n^2 numbers (n up to 2^30).  --method as for 'solve' (auto, the default: the recursion,
then the pivoted path where F is a down-shift and the recursion does not vouch).  The arguments are checked first as ldl_gs checks them, so
its messages apply; a zero leading minor that is in truth an overflow or a NaN
is named as such, and an inf or NaN on the diagonal of L is an error (status 1).  Prints n,
p and q, the sign, log|det| (17 digits), the inertia, the time of the pass, and the trust
the engine gives the pass (see below), with status 4 where it does not vouch.  --threads N:
the threads of the pass (0, the default: the engine's choice; 1: the tool's own thread), the
same digits for every N.)";

// Shared by the help of logdet and solve, so a change here has to stay true of both. For scale: at
// n = 1000, n*eps is about 2.2e-13, so the 1e-8 limit is passed once the growth exceeds about
// 4.5e4 or the weakest pivot falls below about 2.2e-5.
const char *const trust_text = R"(Trust, --check or not: 'method' names the path that gave the answer; 'trust' prints the
growth (row-wise: max over the rows of (P+N)/|P-N| of the squares of L by the signs of d,
exactly 1 for a definite R), the bound n*eps*growth of the relative error and the weakest
relative pivot |L(i,i)|^2 / max_{j<i} |L(j,j)|^2 and the first step, if any, at which R is
singular to working precision.  A bound above 1e-8 (or NaN), n*eps/pivot above 1e-8 (a
numerically singular R whose d has both signs keeps a small growth), or a singular step, ends
the command with status 4 and a warning on standard error: the figures are printed, and solve
writes no x.)";

// What this says of --x rests on the order of steps in run(), which plans the path before it reads
// the inputs; keep the two in step.
const char *const solve_text = R"(x = R^-1 B for every column of B (a Matrix Market 'array' file of n rows; n <= 32768)
by quorvel_solve, right for indefinite R too.  --method auto (the default): the recursion
(where F is a down-shift, as --toeplitz gives, keeping no factor: O(n (p+q+k)) memory; else
through its factor), and, F a down-shift, the pivoted path wherever the recursion breaks
down or its trust does not vouch, with a warning that says so; schur: the recursion alone; pivoted, superfast: that path (F a down-shift; for
superfast, the shift by one and p = q = 1).  Inputs are read and checked as for 'factor' and
'toeplitz'; results holding inf or NaN are an error (status 1) and nothing is written.
--x writes x (.npy: NumPy's format, .mat: a MAT-file with the variable x, any other path a
Matrix Market 'array' file; '-' prints x on standard output); the path is checked before any
input is read, and x is written whole or not at all: the previous file stays until the new
one is complete.  B must be finite.  Without --x a summary is printed: n, k, the inertia,
the time of quorvel_solve.  --check prints the largest over the columns of
||R*x - b||_2 / (||R||_F*||x||_2*n*eps), R applied through the displacement equation (no
n x n matrix) and ||R||_F estimated from 4 random probes, all in a form scaled by powers of
two (near the largest double too); a NaN residual ends with status 3.  Where x overflows,
the call runs again on B and G scaled by powers of two; an x that is still not finite is an
error (status 1).  --threads N as for 'factor': x is the same bits for every N.)";

// F G P Q [B] as positionals of their own names, so that the help names them; with --toeplitz C
// the first positional given is B.  `B`: null for logdet.
void add_problem_options(CLI::App *cmd, std::array<std::string, 5> &given, std::string &toeplitz,
                         bool B) {
    // None of the positionals is marked required, because --toeplitz C stands in for F G P Q;
    // input_files counts them once the parse is over. P and Q are kept as text and reach
    // general_inputs as typed.
    cmd->add_option("F", given[0], "n x n, strictly lower triangular: a 'coordinate' file, as for 'factor'");
    cmd->add_option("G", given[1], "n x (p+q): an 'array' file");
    cmd->add_option("P", given[2], "p, the width of the positive part, as typed");
    cmd->add_option("Q", given[3], "q, the width of the negative part, as typed");
    if (B) cmd->add_option("B", given[4], "n x k right-hand sides: an 'array' file (with --toeplitz C, "
                                          "the one positional)");
    cmd->add_option("--toeplitz", toeplitz,
                    "C: n x 1 'array' file, real or complex, c(0) real; R is the Hermitian "
                    "Toeplitz matrix with first column C (F = down-shift)");
}

// The input files of F G P Q [rest...] or --toeplitz C [rest...], the arguments counted first
std::vector<std::string> input_files(const CLI::App *cmd, const std::vector<std::string> &args,
                                     const std::string &toeplitz, std::size_t rest) {
    // positionals fill F, G, P, Q, B in this order, whatever their names
    const bool t = cmd->count("--toeplitz") > 0;
    // The count tells an option given as an empty string from one not given at all; the string
    // alone is empty in both cases.
    if (t && toeplitz.empty()) throw UsageError("--toeplitz: empty file name");
    // logdet passes rest = 0 and solve rest = 1, so the count must be 4 or 5 with F G P Q, and 0
    // or 1 with --toeplitz. The indexing of args below and in inputs_of relies on this test having
    // passed.
    if (args.size() != (t ? 0 : 4) + rest) {
        const std::string B = rest ? " B" : "";
        throw UsageError(std::string(cmd->get_name()) + " takes F G P Q" + B + ", or --toeplitz C" + B);
    }
    // P and Q are numbers, not files, and are left out: F G 2 1 B ends as {F, G, B}, and
    // --toeplitz C B as {C, B}.
    std::vector<std::string> files = t ? std::vector<std::string>{toeplitz}
                                       : std::vector<std::string>{args[0], args[1]};
    files.insert(files.end(), args.end() - static_cast<long>(rest), args.end());
    return files;
}

// the inputs of R, read and checked as 'factor' and 'toeplitz' read theirs
std::vector<Variable> inputs_of(const CLI::App *cmd, const std::vector<std::string> &args,
                                         const std::string &toeplitz, const Steps &s) {
    // args[0] to args[3] are read below without a size check, so input_files must have accepted
    // the same arguments first.
    if (cmd->count("--toeplitz") > 0) return toeplitz_inputs(toeplitz, s);
    return general_inputs(args[0], args[1], unshielded(args[2]), unshielded(args[3]), s);
}

} // namespace

// CLI11 keeps references to this object's strings and flags and fills them during the parse, so
// the object must stay alive and in place from here until run() is done.
ForwardCommands::ForwardCommands(CLI::App &app) {
    logdet_ = app.add_subcommand("logdet", "Sign and log|det R|, and the inertia, without keeping the factor");
    add_problem_options(logdet_, logdet_given_, logdet_toeplitz_, false);
    logdet_->add_flag("--check", logdet_check_,
                      "factor R in full instead (n <= 32768) and print the residual and the "
                      "growth beside the trust; a NaN residual ends with status 4 too");
    // The two commands list different statuses: a NaN residual ends logdet --check with
    // untrusted_status, where solve has solve_residual_status.
    logdet_->footer(std::string(logdet_text) + "\n\n" + trust_text + "\n\n" +
                    exit_status_help({success, raised_status, usage_status, untrusted_status}));

    solve_ = app.add_subcommand("solve", "x = R^-1 B for one or more right-hand sides");
    add_problem_options(solve_, solve_given_, solve_toeplitz_, true);
    solve_->add_option("--x", x_, "write x to this file (.npy, .mat: binary formats)");
    solve_->add_flag("--check", check_, "print the scaled residual of the solve and the growth");
    solve_->footer(std::string(solve_text) + "\n\n" + trust_text + "\n\n" +
                   exit_status_help({success, raised_status, usage_status, solve_residual_status,
                                    untrusted_status}));
    // Both commands write into the same threads_ and method_; that works because the application
    // accepts at most one subcommand per command line.
    for (CLI::App *cmd : {logdet_, solve_}) {
        cmd->add_option("--threads", threads_, threads_help)->type_name("N");
        cmd->add_option("--method", method_, "the path: auto (the default), schur, pivoted, superfast")
            ->type_name("NAME");
    }
}

// Meaningful once the application has parsed its arguments; the caller asks this before it calls
// run().
bool ForwardCommands::parsed() const { return logdet_->parsed() || solve_->parsed(); }

// Goes from cheap to costly: option values first, then the number of arguments, then the result
// path, then the input files, and the numerical work last. It appends to the argument lists, so it
// is to be called once per command line.
int ForwardCommands::run() {
    const Threads threads = threads_option(unshielded(threads_));
    // Besides giving the user a message, this guards logdet(), which dereferences
    // method_named(method) without testing it.
    if (!method_named(method_))
        throw UsageError("--method: '" + method_ + "' is not a path: auto, schur, pivoted or superfast");
    // The checked pass of logdet factors R through ldl_gs and never looks at the method, so a
    // request for another path is refused instead of being ignored.
    if (logdet_->parsed() && logdet_check_ && method_ != "auto" && method_ != "schur")
        throw UsageError("--check holds the recursion's factor against R: it takes --method auto "
                         "or schur");
    // Positionals fill from the left, so the ones given are a prefix and the current size of args
    // is the index of the next: solve --toeplitz C b.mtx puts b.mtx under the name F, and args
    // becomes {b.mtx}. logdet has no option B, and count() throws for an unknown name, hence the
    // null test before it. The command that was not parsed counts zero throughout and keeps an
    // empty list.
    for (const auto &[cmd, given, args] : {std::tuple{logdet_, &logdet_given_, &logdet_args_},
                                            std::tuple{solve_, &solve_given_, &solve_args_}})
        for (const char *name : {"F", "G", "P", "Q", "B"})
            if (cmd->get_option_no_throw(name) != nullptr && cmd->count(name) > 0)
                args->push_back((*given)[static_cast<std::size_t>(args->size())]);
    if (logdet_->parsed()) {
        // Called for its checks alone; the list of files is of use where a result could overwrite
        // an input, and logdet writes none.
        input_files(logdet_, logdet_args_, logdet_toeplitz_, 0);
        // With --check the whole factor is kept, so the limits of a full factorization apply;
        // without it no_factor() stands for the pass that keeps just the diagonal.
        return logdet(inputs_of(logdet_, logdet_args_, logdet_toeplitz_,
                                logdet_check_ ? all_steps() : no_factor()),
                      threads, logdet_check_, method_);
    }
    if (solve_->count("--x") > 0 && x_.empty()) throw UsageError("--x: empty file name");
    // the result's path is checked before any input is read, and written only once x is complete
    const std::vector<Target> x =
        plan_results({{"--x", x_}}, input_files(solve_, solve_args_, solve_toeplitz_, 1));
    // The call of input_files above has already checked the argument count that inputs_of depends
    // on.
    const std::vector<Variable> inputs =
        inputs_of(solve_, solve_args_, solve_toeplitz_, all_steps());
    // B is the last positional in both forms, index 4 after F G P Q and index 0 with --toeplitz.
    // inputs[0] is F, whose row count is the n that B is read against.
    const Matrix B =
        right_hand_sides(solve_args_.back(), std::get<Sparse>(inputs[0]).rows);
    // An empty plan becomes a null target, for which solve prints a summary instead of writing x.
    // The target points into the local vector x, which outlives the call.
    return solve(inputs, B, x.empty() ? nullptr : &x[0],
                 check_ ? SolveCheck::residual_and_growth : SolveCheck::none, threads, method_);
}

} // namespace ldlgs
