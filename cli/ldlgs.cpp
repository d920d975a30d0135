// ldlgs: factor displacement-structured Hermitian matrices from files, on the library.
//
// The tool reads its inputs, checks them with the library's shared checks of ldl_gs -- so every
// check and every message of ldl_gs applies, in its words -- runs the steps on the engine's
// threaded driver and writes the results.  Beyond those checks the tool makes its own: F strictly
// lower triangular, sizes it holds, finite results.
#include "arguments.hpp"
#include "call.hpp"
#include "status.hpp"
#include "demo.hpp"
#include "factor_run.hpp"
#include "file_error.hpp"
#include "forward_commands.hpp"
#include "loglik.hpp"
#include "output_files.hpp"
#include "threads.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

// Part of the help of 'factor'. The two size limits are one: 32768 * 32768 = 2^30 numbers, so with
// M = 1024 an n up to 2^20 fits.
const char *const inputs_text = R"(Matrix Market files: a 'coordinate' file becomes a sparse matrix, an 'array' file a full
one; fields real, integer, complex and pattern (values 1).  F must be a 'coordinate'
file, 'general', strictly lower triangular (every entry (i, j) with i > j); G an 'array'
file.  Comment lines (%) may stand anywhere after the banner; lines end in LF or CR LF.
A NumPy .npy file (float64 or complex128, C or Fortran order, shape (n,) or (r, c); known
by its first bytes) serves for any input: as F, its nonzeros, strictly lower triangular.
P, Q and M are numbers handed to ldl_gs as typed (2.9, -0.5): its checks convert and
test them.  n is at most 32768 for a full factor (L is n x n doubles, and the tool holds
2^30 of them); with M, n*M up to 2^30.)";

// Shared by the help of factor, toeplitz and block-toeplitz, which take the same result and check
// options; a change must hold for all three.
const char *const results_text = R"(Results: --L and --d write L (n x m) and d (m x 1, entries +1 or -1).  A path ending in
.npy gets NumPy's binary format (float64 or complex128; numpy.load reads it as it stands; d
has the shape (m,)),
one ending in .mat a MAT-file with the variable L or d (Octave's load, SciPy's loadmat; at
most 2^29 entries), any other a Matrix Market 'array' file.  Every argument is checked, every
input read and every result's limits (the MAT-file's, the file-size limit of ulimit -f) held
against its size before the work, and nothing at the paths changes when the run fails: each
result goes to a temporary file beside its target and both are renamed into place when both
are complete.  A symbolic link stays a link (the file it leads to is replaced); a device, a
FIFO or a pipe (/dev/stdout) is written in place, and '-' is standard output.  Two paths that
lead to one file, through links too, are refused.  What was written is said on standard
error.  Without --L and --d a summary is printed: n, m, p and q as the
checks converted them, the inertia of d, the time of the engine's call and --threads.

--threads N: the engine runs all m steps on up to N threads (0, the default: the engine's choice among the
processors the tool may run on; 1: the tool's own thread).  The factor is the same, bit for
bit, for every N.

--check prints the scaled residual ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps), with R the
matrix that F and G define, estimated from 4 random +-1 probes (R*x through the displacement
equation, no n x n matrix; with m < n, of the first m columns), and the growth
gamma = max_i ||L(i,:)||^2 / |(L*diag(d)*L^H)(i,i)|.  ldl_gs does not pivot: for an
indefinite R it factors the leading minors, and a near-singular one makes the factor
inaccurate however well-conditioned R is; its backward error is of order n*eps*gamma, and
the line says so when that exceeds 1e-8.  --check-limit X also turns a residual above X into
exit status 3.  A factor holding inf or NaN is always an error (status 1).)";

// Registers the commands, parses, then dispatches to the one that was given and returns its exit
// status. The variables bound to options are locals declared ahead of the parse, since CLI11
// writes to them through references.
int run(int argc, char **argv) {
    CLI::App app{"ldlgs: L*diag(d)*L^H = R for a displacement-structured Hermitian matrix R,\n"
                 "R - F*R*F^H = G*J*G^H with J = diag(I_p, -I_q), by the generalized Schur\n"
                 "recursion of ldl_gs.  Without a command, runs the demo.",
                 "ldlgs"};
    // LDLGS_VERSION has to be a string literal, because it is joined to its neighbours at compile
    // time; the library's path is added at run time, whether or not --version was asked for.
    app.set_version_flag("--version", std::string("ldlgs " LDLGS_VERSION "\nlibrary ") + library_path());
    // No command is allowed and means the demo; at most one is accepted, which the shared
    // variables and the dispatch below depend on.
    app.require_subcommand(0, 1);
    app.footer(exit_status_help({success, raised_status, usage_status, residual_status,
                                 untrusted_status}) + "\n");
    // For the three factoring commands, whose list leaves out untrusted_status; the footer of the
    // whole tool above includes it.
    const std::string factoring_statuses =
        exit_status_help({success, raised_status, usage_status, residual_status});

    DemoOptions demo_options;
    CLI::App *demo_cmd = app.add_subcommand(
        "demo", "Factor a built-in symmetric indefinite Toeplitz matrix, beside dense LDL^T");
    demo_cmd->add_option("--n", demo_options.n, "order of the matrix, at least 1")->default_val(2000);
    demo_cmd->add_option("--dense-threads", demo_options.dense_threads,
                         "BLAS threads of the dense comparison")->default_val(1);
    demo_cmd->footer(std::string(R"(The matrix is t(k) = 2^-k + 4*[k = floor(N/2)]: symmetric indefinite, condition number
below 10, half of its steps negative, no leading minor near zero.  Prints n, p and q, the
number of steps, the inertia of d, the time of the engine's call, the time of dsytrf (OpenBLAS, loaded only now, on one thread
unless --dense-threads says otherwise; a note when the machine was busy), and the scaled
residual, estimated from 4 random probes as 'factor --check' does.)") + "\n\n" +
                     exit_status_help({success, demo_status, usage_status}));

    // P, Q and M are text, not numbers, so that a value such as 2.9 gets through the parser and is
    // judged by the checks of ldl_gs, in their words. M and threads are shared by the three
    // factoring commands.
    std::string F_path, G_path, C_path, T_path, P, Q, M, threads = "0";
    Options options;
    bool block_column = false;
    CLI::App *factor_cmd = app.add_subcommand(
        "factor", "[L, d] = ldl_gs(F, G, P, Q [, M]), F and G from Matrix Market files");
    factor_cmd->add_option("F", F_path, "n x n, strictly lower triangular: a 'coordinate' file")->required();
    factor_cmd->add_option("G", G_path, "n x (p+q): an 'array' file")->required();
    factor_cmd->add_option("P", P, "p, the width of the positive part, as typed")->required();
    factor_cmd->add_option("Q", Q, "q, the width of the negative part, as typed")->required();
    factor_cmd->add_option("M", M, "m, the number of steps (default n), as typed");
    factor_cmd->footer(std::string(inputs_text) + "\n\n" + results_text + "\n\n" + factoring_statuses);

    CLI::App *toeplitz_cmd = app.add_subcommand(
        "toeplitz", "Factor the Hermitian Toeplitz matrix with first column C (F = down-shift)");
    toeplitz_cmd->add_option("C", C_path, "n x 1 'array' file, real or complex, c(0) real")->required();
    toeplitz_cmd->add_option("M", M, "m, the number of steps (default n), as typed");
    // A case in numbers: C = (4, 2, 1) gives the columns (2, 1, 0.5) and (0, 1, 0.5). Their first
    // J-norm is 2*2 - 0 = 4 = c0, and G*J*G^H has first row (4, 2, 1) and zeros outside its first
    // row and column, as R - F*R*F^H must.
    toeplitz_cmd->footer(std::string(R"(The generator is G = [c, (0, c1, c2, ...)] / sqrt|c0| (the columns exchanged for c0 < 0):
its first J-norm is c0 itself, whatever the scale of C.  c0 = 0 gives ((c0+1)/2, c1, ...)
and ((c0-1)/2, c1, ...), whose first J-norm is exactly zero, and ldl_gs reports the zero
leading minor.  M is handed to ldl_gs as typed.)") + "\n\n" + results_text + "\n\n" + factoring_statuses);

    CLI::App *block_cmd = app.add_subcommand(
        "block-toeplitz", "Factor the Hermitian block Toeplitz matrix with first block row T");
    block_cmd->add_option("T", T_path, "K x N*K 'array' file [T_0 T_1 ... T_{N-1}], T_0 Hermitian")->required();
    block_cmd->add_option("M", M, "m, the number of steps (default n = N*K), as typed");
    block_cmd->add_flag("--column", block_column, "T is the first block column (N*K x K) instead");
    // For example, K = 2 and N = 3 take a 2 x 6 file, or 6 x 2 with --column; R is then 6 x 6, p =
    // q = 2, G has 4 columns and the default is 6 steps.
    block_cmd->footer(std::string(R"(R has N x N blocks of K x K, R_ij = T_{j-i} above the block diagonal and T_{i-j}^H below
it; F is the block shift by K rows, and p = q = K.  T_0 may be indefinite (it must not be
singular): with T_0 = U*Lambda*U^H, the rows of |Lambda|^(-1/2)*U^H*T go to the part of G
that the sign of their eigenvalue says.)") + "\n\n" + results_text + "\n\n" + factoring_statuses);

    // The three commands fill one Options object. check_limit stays empty unless its option is
    // given, so a limit of 0 is still told apart from no limit.
    for (CLI::App *cmd : {factor_cmd, toeplitz_cmd, block_cmd}) {
        cmd->add_option("--L", options.L, "write L to this file (.npy, .mat: binary formats)");
        cmd->add_option("--d", options.d, "write d to this file (.npy, .mat: binary formats)");
        cmd->add_flag("--check", options.check, "print the scaled residual against R and the growth");
        cmd->add_option("--check-limit", options.check_limit,
                        "with --check: exit status 3 when the residual is above this");
        cmd->add_option("--threads", threads, threads_help)->type_name("N");
    }

    // Both objects add their subcommands to app here, ahead of the list of command names taken
    // below, and have to outlive the parse that fills their members.
    ForwardCommands forward(app);
    LoglikCommand loglik(app);
    // P, Q, M and the thread count may be typed with a leading minus, as in -0.5. Arguments come
    // back from this call in shielded form, and those strings go through unshielded before they
    // are used.
    std::vector<std::string> args = shielded_arguments(argc, argv);
    // A mistyped command is caught ahead of the parser, for a message of the tool's own. This has
    // to happen before the reversal below, while args[0] is still the first word typed.
    if (!args.empty()) {
        std::vector<std::string> commands;
        // The empty filter makes CLI11 return every registered subcommand; the overload without an
        // argument returns those that were parsed, and nothing has been parsed yet.
        for (const CLI::App *cmd : app.get_subcommands({})) commands.push_back(cmd->get_name());
        if (const std::string unknown = unknown_command(unshielded(args[0]), commands); !unknown.empty()) {
            std::fprintf(stderr, "ldlgs: %s\nRun with --help for more information.\n", unknown.c_str());
            return usage_status;
        }
    }
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help and --version as exceptions too; exit() prints their text and
        // returns 0. Its various nonzero codes for real errors are folded into usage_status, so
        // that the statuses in the help hold.
        return app.exit(e) == 0 ? success : usage_status;
    }

    try {
        // Comes before any command runs, and so before a result's temporary file can exist.
        remove_temporaries_on_signals();
        // A limit without --check would have no residual to compare with, so giving one turns the
        // check on.
        if (options.check_limit) options.check = true;
        options.threads = threads_option(unshielded(threads));
        // Tells an M that was given from one left out: nullopt stands for the default of n steps,
        // while a given M is passed on as typed.
        const auto optional_M = [&](CLI::App *cmd) {
            return cmd->count("M") > 0 ? std::optional<std::string>(unshielded(M)) : std::nullopt;
        };
        // An empty path in Options means "not written", so --L "" would otherwise drop the result
        // without a word. cmd->parsed() confines the test to the command in use.
        for (CLI::App *cmd : {factor_cmd, toeplitz_cmd, block_cmd})
            for (const auto &[name, path] : {std::pair{"--L", &options.L}, std::pair{"--d", &options.d}})
                if (cmd->parsed() && cmd->count(name) > 0 && path->empty())
                    throw UsageError(std::string(name) + ": empty file name");
        // The two command objects keep their own options and do their own dispatch; the local
        // variables above serve the factoring commands and the demo.
        if (forward.parsed()) return forward.run();
        if (loglik.parsed()) return loglik.run();
        if (factor_cmd->parsed())
            return factor(F_path, G_path, unshielded(P), unshielded(Q), optional_M(factor_cmd), options);
        if (toeplitz_cmd->parsed()) return toeplitz(C_path, optional_M(toeplitz_cmd), options);
        if (block_cmd->parsed())
            return block_toeplitz(T_path, block_column ? BlockGiven::first_column : BlockGiven::first_row,
                                  optional_M(block_cmd), options);
        // Reached with the demo command and with no command at all. The bounds are tested here,
        // not by the parser, so that they are reported as a UsageError like the other argument
        // errors.
        if (demo_options.n < 1) throw UsageError("--n: the order must be at least 1");
        if (demo_options.dense_threads < 1) throw UsageError("--dense-threads: at least 1");
        return demo(demo_options);
    } catch (const UsageError &e) {
        // The handlers print and fall through to the common return below. FileError and
        // std::bad_alloc derive from std::exception, so its handler has to stay last, or their own
        // messages would be lost.
        std::fprintf(stderr, "ldlgs: %s\nRun with --help for more information.\n", e.what());
    } catch (const FileError &e) {
        std::fprintf(stderr, "ldlgs: %s\n", e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ldlgs: not enough memory for the inputs, the factor and its checks "
                             "together; a smaller M needs less\n");
    } catch (const std::exception &e) { // a file system call that failed, e.g. a removed directory
        std::fprintf(stderr, "ldlgs: %s\n", e.what());
    }
    // Reached from the handlers alone, since each path through the try block returns the status of
    // its command.
    return usage_status;
}

} // namespace

} // namespace ldlgs

// Catches what run() throws outside its own try block, while it builds the parser or prepares the
// arguments; without this, such an exception would end the process through std::terminate and not
// with a documented status.
int main(int argc, char **argv) {
    try {
        return ldlgs::run(argc, argv);
    } catch (const std::exception &e) { // before the commands run: e.g. no working directory
        std::fprintf(stderr, "ldlgs: %s\n", e.what());
        return ldlgs::usage_status;
    }
}
