// ldlgs: factor displacement-structured Hermitian matrices from files, through the plug-in.
//
// The tool is a small host for one function: it reads its inputs into host variables of the
// stand-in, calls ldl_gs through the loaded plug-in exactly as the host would -- so every check
// and every message of the plug-in applies unchanged -- and writes the results.
//
// Exit status: 0 success; 1 ldl_gs raised an error (its message on standard error, exactly as the
// plug-in formatted it), or the demo's residual is not small; 2 a usage error, or a file that
// cannot be read, does not parse or cannot be written.
#include "dense_ldlt.hpp"
#include "file_error.hpp"
#include "forward_commands.hpp"
#include "frontend.hpp"
#include "matrix_market.hpp"
#include "output_files.hpp"
#include "residual.hpp"
#include "structure.hpp"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace ldlgs {

namespace {

constexpr int usage_status = 2, raised_status = 1;

// A demo residual above this is not small.
constexpr double small_residual = 30.0;

// A usage error found after the command line parsed.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The plug-in, or a library it needs, could not be loaded.
struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The plug-in: beside the engine in an installed tree (found from this executable's own path, so
// no environment variable is needed), or where the build put it when run from the build tree.
std::string plugin_path() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return LDLGS_BUILD_PLUGIN;
    const fs::path dir = exe.parent_path();
    if (fs::equivalent(dir, LDLGS_BUILD_DIR, ec)) return LDLGS_BUILD_PLUGIN;
    return (dir / LDLGS_PLUGIN_FROM_BIN / LDLGS_PLUGIN_NAME).lexically_normal().string();
}

// P, Q and M are handed over as the doubles typed: the plug-in converts and range-checks them.
standin::Matrix scalar(const std::string &name, const std::string &text) {
    const char *s = text.c_str();
    char *end = nullptr;
    const double v = std::strtod(s, &end);
    if (text.empty() || end != s + text.size())
        throw UsageError(name + ": '" + text + "' is not a number");
    return standin::Matrix{1, 1, false, {v}, {}};
}

// The plug-in's own conversion of p and q: truncation toward zero (the call succeeded, so the
// values are in range).
int truncated(const standin::Matrix &s) { return static_cast<int>(std::trunc(s.re[0])); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Inertia {
    long positive = 0, negative = 0;
};

Inertia inertia(const standin::Matrix &d) {
    Inertia in;
    for (double s : d.re) (s > 0 ? in.positive : in.negative) += 1;
    return in;
}

void print_inertia(const Inertia &in) {
    std::printf("inertia    %ld positive, %ld negative\n", in.positive, in.negative);
}

void print_residual(const std::optional<double> &r, bool all_columns, const char *norms) {
    if (!r) {
        std::printf("residual   not computed: F is not nilpotent, so R - F*R*F^H = G*J*G^H "
                    "defines R by no finite sum\n");
        return;
    }
    std::printf("residual   %.3g  (%s%s)\n", *r, norms,
                all_columns ? "" : ", first m columns");
}

const char *const probe_norms =
    "estimate of ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps) from 4 random probes";

// One call of ldl_gs with [L, d] asked for.  An error it raised is printed exactly as formatted.
struct Call {
    bool raised = false;
    standin::Matrix L, d;
    double seconds = 0.0;
};

Call call_ldl_gs(const std::vector<standin::Variable> &inputs) {
    const std::string path = plugin_path();
    std::optional<standin::Plugin> plugin;
    try {
        plugin.emplace(path);
    } catch (const std::runtime_error &e) {
        throw PluginError(e.what()); // the loader names the file
    }
    const auto start = std::chrono::steady_clock::now();
    standin::CallResult r = plugin->call(inputs, 2);
    Call c;
    c.seconds = seconds_since(start);
    if (r.raised || r.outputs.size() != 2) {
        std::fputs(r.message.c_str(), stderr);
        c.raised = true;
        return c;
    }
    c.L = std::get<standin::Matrix>(std::move(r.outputs[0]));
    c.d = std::get<standin::Matrix>(std::move(r.outputs[1]));
    return c;
}

// ---- demo ---------------------------------------------------------------------------------------

int demo(int n) {
    const std::vector<double> t = demo_column(n);
    const standin::Matrix c{n, 1, false, t, {}};
    const standin::Sparse F = down_shift(n);
    const standin::Matrix G = toeplitz_generator(c);
    const standin::Matrix one{1, 1, false, {1.0}, {}};

    std::printf("ldlgs demo: the symmetric indefinite Toeplitz matrix t(k) = 2^-k + 4*[k = %d],\n"
                "            from its generator with p = q = 1 and F = down-shift\n", n / 2);
    const Call call = call_ldl_gs({F, G, one, one});
    if (call.raised) return raised_status;

    std::vector<double> T = dense_toeplitz(t);
    const DenseLdlt dense = dense_ldlt(T, n);
    T = std::vector<double>();
    const std::optional<double> r = scaled_residual(F, G, 1, 1, call.L, call.d);

    std::printf("n          %d\n", n);
    std::printf("p, q       1, 1\n");
    std::printf("steps      %d\n", call.L.cols);
    print_inertia(inertia(call.d));
    std::printf("ldl_gs     %.3g s  (one call through the plug-in)\n", call.seconds);
    std::printf("dsytrf     %.3g s  (dense LDL^T of the same matrix, OpenBLAS)%s\n", dense.seconds,
                dense.info > 0 ? "  [D exactly singular]" : "");
    print_residual(r, true, probe_norms);
    return r && *r < small_residual ? 0 : raised_status;
}

// ---- factor and toeplitz -------------------------------------------------------------------

struct Outputs {
    std::string L, d;
    bool check = false;
};

bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

// Checks the result paths against each other and the inputs, then removes what they hold: from
// here on a failure leaves no result file, old or new.
void prepare_outputs(const Outputs &out, const std::vector<std::string> &inputs) {
    const std::pair<const char *, const std::string *> named[] = {{"--L", &out.L}, {"--d", &out.d}};
    for (const auto &[option, path] : named) {
        if (path->empty()) continue;
        for (const std::string &in : inputs)
            if (same_file(*path, in)) throw UsageError(std::string(option) + " names the input file " + in);
    }
    if (!out.L.empty() && !out.d.empty() && same_file(out.L, out.d))
        throw UsageError("--L and --d name the same file");
    for (const auto &[option, path] : named)
        if (!path->empty()) claim_target(*path);
}

int factor_and_report(const std::vector<standin::Variable> &inputs, const Outputs &out) {
    const Call call = call_ldl_gs(inputs);
    if (call.raised) {
        if (out.check) std::printf("residual   not computed: ldl_gs raised an error\n");
        return raised_status;
    }
    const auto &F = std::get<standin::Sparse>(inputs[0]);
    const auto &G = std::get<standin::Matrix>(inputs[1]);
    const int p = truncated(std::get<standin::Matrix>(inputs[2]));
    const int q = truncated(std::get<standin::Matrix>(inputs[3]));

    std::vector<Result> results;
    if (!out.L.empty()) results.push_back({out.L, &call.L});
    if (!out.d.empty()) results.push_back({out.d, &call.d});
    if (results.empty()) {
        std::printf("n          %d\n", F.rows);
        std::printf("m          %d\n", call.L.cols);
        std::printf("p, q       %d, %d\n", p, q);
        print_inertia(inertia(call.d));
        std::printf("ldl_gs     %.3g s  (one call through the plug-in)\n", call.seconds);
    }
    if (out.check) print_residual(scaled_residual(F, G, p, q, call.L, call.d), call.L.cols == F.rows,
                                  probe_norms);
    write_results(results);
    return 0;
}

int factor(const std::string &F_path, const std::string &G_path, const std::string &P,
           const std::string &Q, const std::optional<std::string> &M, const Outputs &out) {
    prepare_outputs(out, {F_path, G_path});
    standin::Matrix p = scalar("P", P), q = scalar("Q", Q);
    std::vector<standin::Variable> inputs{mm::read(F_path), mm::read(G_path), std::move(p),
                                          std::move(q)};
    if (M) inputs.push_back(scalar("M", *M));
    return factor_and_report(inputs, out);
}

int toeplitz(const std::string &C_path, const std::optional<std::string> &M, const Outputs &out) {
    prepare_outputs(out, {C_path});
    const std::optional<standin::Matrix> m = M ? std::optional(scalar("M", *M)) : std::nullopt;
    const standin::Variable v = mm::read(C_path);
    const auto *c = std::get_if<standin::Matrix>(&v);
    if (c == nullptr || c->cols != 1)
        throw FileError(C_path + ": the first column of the Toeplitz matrix expected: an 'array' "
                                 "file with one column");
    if (c->complex && c->rows > 0 && c->im[0] != 0.0)
        throw FileError(C_path + ": c(0) is not real: the Toeplitz matrix would not be Hermitian");
    const standin::Matrix one{1, 1, false, {1.0}, {}};
    std::vector<standin::Variable> inputs{down_shift(c->rows), toeplitz_generator(*c), one, one};
    if (m) inputs.push_back(*m);
    return factor_and_report(inputs, out);
}

// ---- command line -------------------------------------------------------------------------------

const char *const exit_status_text = R"(Exit status:
  0  success
  1  ldl_gs raised an error: its message is on standard error exactly as the plug-in
     formatted it (the demo: also when its residual is not below 30)
  2  a usage error, or a file that cannot be read, does not parse or cannot be written;
     the message names the file, and the line for a parse error)";

const char *const matrix_market_text = R"(Matrix Market files: a 'coordinate' file becomes a sparse matrix, an 'array' file a full
one; fields real, integer, complex and pattern (values 1); symmetries general, symmetric,
hermitian and skew-symmetric, expanded to the full matrix.  P, Q and M are numbers handed
to ldl_gs as typed (2.9, -0.5, nan, 1e10): the plug-in converts and checks them.)";

const char *const results_text = R"(Results: --L and --d write L (n x m, a 'complex' file when the data are complex) and d
(m x 1, entries +1 or -1) as Matrix Market 'array' files.  Both are written to temporary
files beside their targets and renamed into place when both are complete.  What the two
paths held before is removed first, so a run that fails leaves no file there, neither a
partial one nor an earlier run's.  Without --L and --d a summary is printed: n, m, p and
q as the plug-in converted them, the inertia of d, the time of the call.

--check prints the scaled residual ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps), with R the
matrix that F and G define, estimated from 4 random +-1 probes: the Frobenius norms are
estimated, R*x is applied through the displacement equation, O(n^2 (p+q)) work per probe
and no n x n matrix.  With m < n it is the residual of the first m columns of R.  The exit
status does not depend on it.)";

int run(int argc, char **argv) {
    CLI::App app{"ldlgs: L*diag(d)*L^H = R for a displacement-structured Hermitian matrix R,\n"
                 "R - F*R*F^H = G*J*G^H with J = diag(I_p, -I_q), by the generalized Schur\n"
                 "recursion of the plug-in's ldl_gs.  Without a command, runs the demo.",
                 "ldlgs"};
    app.set_version_flag("--version", std::string("ldlgs " LDLGS_VERSION "\nplug-in ") + plugin_path());
    app.require_subcommand(0, 1);
    app.footer(std::string(exit_status_text) + "\n");

    int n = 2000;
    CLI::App *demo_cmd = app.add_subcommand(
        "demo", "Factor a built-in symmetric indefinite Toeplitz matrix, beside dense LDL^T");
    demo_cmd->add_option("--n", n, "order of the matrix, at least 1")->default_val(2000);
    demo_cmd->footer(std::string(R"(The matrix is t(k) = 2^-k + 4*[k = floor(N/2)]: symmetric indefinite, condition number
below 10, half of its steps negative, no leading minor near zero.  Prints n, p and q, the
number of steps, the inertia of d, the time of ldl_gs and of dsytrf, and the scaled
residual ||L*diag(d)*L^T - R||_F / (n*||R||_F*eps), estimated from 4 random probes as
'factor --check' does.)") + "\n\n" + exit_status_text);

    std::string F_path, G_path, C_path, P, Q, M;
    Outputs out;
    CLI::App *factor_cmd = app.add_subcommand(
        "factor", "[L, d] = ldl_gs(F, G, P, Q [, M]), F and G from Matrix Market files");
    factor_cmd->add_option("F", F_path, "n x n, strictly lower triangular: a 'coordinate' file")->required();
    factor_cmd->add_option("G", G_path, "n x (p+q): an 'array' file")->required();
    factor_cmd->add_option("P", P, "p, the width of the positive part, as typed")->required();
    factor_cmd->add_option("Q", Q, "q, the width of the negative part, as typed")->required();
    factor_cmd->add_option("M", M, "m, the number of steps (default n), as typed");
    factor_cmd->footer(std::string(matrix_market_text) + "\n\n" + results_text + "\n\n" +
                       exit_status_text);

    CLI::App *toeplitz_cmd = app.add_subcommand(
        "toeplitz", "Factor the Hermitian Toeplitz matrix with first column C (F = down-shift)");
    toeplitz_cmd->add_option("C", C_path, "n x 1 'array' file, real or complex, c(0) real")->required();
    toeplitz_cmd->add_option("M", M, "m, the number of steps (default n), as typed");
    toeplitz_cmd->footer(std::string(R"(The generator is G = [a b] with a = ((c0+1)/2, c1, c2, ...), b = ((c0-1)/2, c1, c2, ...):
a*a^H - b*b^H = T - Z*T*Z^H for every real c0, zero and negative included, so c0 = 0
reaches ldl_gs and gets its own message.  M is handed to ldl_gs as typed.)") +
                         "\n\n" + results_text + "\n\n" + exit_status_text);

    for (CLI::App *cmd : {factor_cmd, toeplitz_cmd}) {
        cmd->add_option("--L", out.L, "write L to this file");
        cmd->add_option("--d", out.d, "write d to this file");
        cmd->add_flag("--check", out.check, "print the scaled residual against R");
    }

    ForwardCommands forward(app, plugin_path);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : usage_status;
    }

    try {
        const auto optional_M = [&](CLI::App *cmd) {
            return cmd->count("M") > 0 ? std::optional<std::string>(M) : std::nullopt;
        };
        for (const auto &[name, path] : {std::pair{"--L", &out.L}, std::pair{"--d", &out.d}}) {
            CLI::App *cmd = factor_cmd->parsed() ? factor_cmd : toeplitz_cmd;
            if (cmd->parsed() && cmd->count(name) > 0 && path->empty())
                throw UsageError(std::string(name) + ": empty file name");
        }
        if (forward.parsed()) return forward.run();
        if (factor_cmd->parsed()) return factor(F_path, G_path, P, Q, optional_M(factor_cmd), out);
        if (toeplitz_cmd->parsed()) return toeplitz(C_path, optional_M(toeplitz_cmd), out);
        if (n < 1) throw UsageError("--n: the order must be at least 1");
        return demo(n);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "ldlgs: %s\nRun with --help for more information.\n", e.what());
    } catch (const FileError &e) {
        std::fprintf(stderr, "ldlgs: %s\n", e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ldlgs: not enough memory\n");
    } catch (const PluginError &e) {
        std::fprintf(stderr, "ldlgs: cannot load the plug-in: %s\n", e.what());
    }
    return usage_status;
}

} // namespace

} // namespace ldlgs

int main(int argc, char **argv) { return ldlgs::run(argc, argv); }
