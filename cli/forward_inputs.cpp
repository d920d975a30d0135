// The structured matrix of a logdet or solve command line, and its call of ldl_gs through the plug-in.
#include "forward_inputs.hpp"

#include "file_error.hpp"
#include "matrix_market.hpp"
#include "output_files.hpp"
#include "structure.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace ldlgs {

namespace {

// a number handed to ldl_gs as the double typed: the plug-in converts and range-checks it
standin::Matrix scalar(const std::string &name, const std::string &text) {
    const char *s = text.c_str();
    char *end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod stops at the first character it cannot use, so "3x" leaves end one short of the
    // text's end and is refused. Empty text needs its own test: there end equals s + 0 and would
    // pass as 0.
    if (text.empty() || end != s + text.size())
        throw ForwardUsageError(name + ": '" + text + "' is not a number");
    return standin::Matrix{1, 1, false, {v}, {}};
}

// Two existing files are compared as files, so links to one file count as the same. If either does
// not exist yet, the normalised absolute paths are compared, which makes "./x.mtx" and "x.mtx"
// equal.
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

} // namespace

Problem general_problem(const std::string &F, const std::string &G, const std::string &P,
                        const std::string &Q) {
    // The numbers are parsed before the files are read, so a mistyped P or Q fails without waiting
    // for a large input.
    standin::Matrix p = scalar("P", P), q = scalar("Q", Q);
    return Problem{{mm::read(F), mm::read(G), std::move(p), std::move(q)}};
}

Problem toeplitz_problem(const std::string &C) {
    const standin::Variable v = mm::read(C);
    // The pointer is null when the file holds a sparse matrix, so it has to be tested before
    // c->cols.
    const auto *c = std::get_if<standin::Matrix>(&v);
    if (c == nullptr || c->cols != 1)
        throw FileError(C + ": the first column of the Toeplitz matrix expected: an 'array' file "
                            "with one column");
    // c(0) fills the diagonal of R, and a Hermitian matrix has a real diagonal. The test on rows
    // keeps im[0] from being read in an empty column.
    if (c->complex && c->rows > 0 && c->im[0] != 0.0)
        throw FileError(C + ": c(0) is not real: the Toeplitz matrix would not be Hermitian");
    const standin::Matrix one{1, 1, false, {1.0}, {}};
    return Problem{{down_shift(c->rows), toeplitz_generator(*c), one, one}};
}

Factor call_ldl_gs(PluginPath plugin_path, std::vector<standin::Variable> inputs, int m) {
    const std::string path = plugin_path();
    std::optional<standin::Plugin> plugin;
    try {
        plugin.emplace(path);
    } catch (const std::runtime_error &e) {
        throw ForwardPluginError(e.what()); // the loader names the file
    }
    // m = 0 leaves the fifth input out.
    if (m > 0) inputs.push_back(standin::Matrix{1, 1, false, {double(m)}, {}});
    // The clock starts after the plug-in is loaded, so seconds covers the call alone.
    const auto start = std::chrono::steady_clock::now();
    standin::CallResult r = plugin->call(inputs, 2);
    Factor f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A call that returns other than two outputs is treated like a raised error; L and d then stay
    // empty, so callers must test raised first.
    if (r.raised || r.outputs.size() != 2) {
        std::fputs(r.message.c_str(), stderr);
        f.raised = true;
        return f;
    }
    f.L = std::get<standin::Matrix>(std::move(r.outputs[0]));
    f.d = std::get<standin::Matrix>(std::move(r.outputs[1]));
    return f;
}

// 2.9 gives 2 and -2.9 gives -2. The value must already be known to fit an int, since the cast is
// undefined outside that range.
int converted(const standin::Variable &scalar) {
    return static_cast<int>(std::trunc(std::get<standin::Matrix>(scalar).re[0]));
}

std::optional<Target> claim_result(const std::string &option, const std::string &result,
                                   const std::vector<std::string> &inputs) {
    if (result.empty()) return std::nullopt;
    for (const std::string &in : inputs)
        if (same_file(result, in)) throw ForwardUsageError(option + " names the input file " + in);
    return plan_target(option, result);
}

Inertia inertia_of(const standin::Matrix &d) {
    Inertia in;
    // For d = (1, 1, -1) this counts 2 positive and 1 negative.
    for (double s : d.re) (s > 0 ? in.positive : in.negative) += 1;
    return in;
}

} // namespace ldlgs
