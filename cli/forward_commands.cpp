// The logdet and solve subcommands: their arguments, help texts and dispatch.
#include "forward_commands.hpp"

#include <cstdio>

namespace ldlgs {

namespace {

const char *const logdet_text = R"(R - F*R*F^H = G*J*G^H as for 'factor', or with --toeplitz C the Hermitian Toeplitz
matrix with first column C.  The recursion runs once over all n steps and keeps only the
diagonal of L and the signs d: det R = prod d(i)*|L(i,i)|^2, so the sign is (-1)^(number
of negative steps) and log|det R| = sum log |L(i,i)|^2.  Memory is O(n (p+q)), where the
factor would take n^2 numbers.  ldl_gs checks the arguments first (one step through the
plug-in), so its messages apply.  Prints n, p and q, the sign, log|det| (17 digits), the
inertia and the time of the pass.)";

const char *const solve_text = R"(x = R^-1 B for every column of B (a Matrix Market 'array' file of n rows), through the
factor of ldl_gs: R^-1 = L^-H diag(d) L^-1, two triangular solves over all columns
at once, right for indefinite R too.  --x writes x as an 'array' file, whole or not at all
(what the path held before is removed first); without --x a summary is printed: n, k, the
inertia, the times of ldl_gs and of the solves.  --check prints the largest over the
columns of ||R*x - b||_2 / (||R||_F*||x||_2*n*eps), R applied through the displacement
equation (no n x n matrix) and ||R||_F estimated from 4 random probes.)";

const char *const status_text = R"(Exit status: 0 success; 1 ldl_gs raised an error (its message on standard error,
exactly as the plug-in formatted it); 2 a usage error, or a file that cannot be read,
does not parse or cannot be written.)";

void add_problem_options(CLI::App *cmd, std::vector<std::string> &args, std::string &toeplitz,
                         const char *positional) {
    cmd->add_option("args", args, positional);
    cmd->add_option("--toeplitz", toeplitz,
                    "C: n x 1 'array' file, real or complex, c(0) real; R is the Hermitian "
                    "Toeplitz matrix with first column C (F = down-shift)");
}

// The input files of F G P Q [rest...] or --toeplitz C [rest...], the arguments counted first
std::vector<std::string> input_files(const CLI::App *cmd, const std::vector<std::string> &args,
                                     const std::string &toeplitz, std::size_t rest) {
    const bool t = cmd->count("--toeplitz") > 0;
    if (t && toeplitz.empty()) throw ForwardUsageError("--toeplitz: empty file name");
    if (args.size() != (t ? 0 : 4) + rest) {
        const std::string B = rest ? " B" : "";
        throw ForwardUsageError(std::string(cmd->get_name()) + " takes F G P Q" + B +
                                ", or --toeplitz C" + B);
    }
    std::vector<std::string> files = t ? std::vector<std::string>{toeplitz}
                                       : std::vector<std::string>{args[0], args[1]};
    files.insert(files.end(), args.end() - static_cast<long>(rest), args.end());
    return files;
}

Problem problem_of(const CLI::App *cmd, const std::vector<std::string> &args,
                   const std::string &toeplitz) {
    if (cmd->count("--toeplitz") > 0) return toeplitz_problem(toeplitz);
    return general_problem(args[0], args[1], args[2], args[3]);
}

} // namespace

ForwardCommands::ForwardCommands(CLI::App &app, PluginPath plugin) : plugin_(plugin) {
    logdet_ = app.add_subcommand("logdet", "Sign and log|det R|, and the inertia, without keeping the factor");
    add_problem_options(logdet_, logdet_args_, logdet_toeplitz_, "F G P Q, as for 'factor'");
    logdet_->footer(std::string(logdet_text) + "\n\n" + status_text);

    solve_ = app.add_subcommand("solve", "x = R^-1 B for one or more right-hand sides");
    add_problem_options(solve_, solve_args_, solve_toeplitz_, "F G P Q B, or B after --toeplitz C");
    solve_->add_option("--x", x_, "write x to this file");
    solve_->add_flag("--check", check_, "print the scaled residual of the solve");
    solve_->footer(std::string(solve_text) + "\n\n" + status_text);
}

bool ForwardCommands::parsed() const { return logdet_->parsed() || solve_->parsed(); }

int ForwardCommands::dispatch() const {
    if (logdet_->parsed()) {
        input_files(logdet_, logdet_args_, logdet_toeplitz_, 0);
        return logdet(plugin_, problem_of(logdet_, logdet_args_, logdet_toeplitz_));
    }
    if (solve_->count("--x") > 0 && x_.empty()) throw ForwardUsageError("--x: empty file name");
    // the result's path is checked before any input is read, and written only once x is complete
    const std::optional<Target> x =
        claim_result("--x", x_, input_files(solve_, solve_args_, solve_toeplitz_, 1));
    return solve(plugin_, problem_of(solve_, solve_args_, solve_toeplitz_), solve_args_.back(),
                 x ? &*x : nullptr, check_);
}

int ForwardCommands::run() const {
    try {
        return dispatch();
    } catch (const ForwardUsageError &e) {
        std::fprintf(stderr, "ldlgs: %s\nRun with --help for more information.\n", e.what());
    } catch (const ForwardPluginError &e) {
        std::fprintf(stderr, "ldlgs: cannot load the plug-in: %s\n", e.what());
    }
    return 2;
}

} // namespace ldlgs
