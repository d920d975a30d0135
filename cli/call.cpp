// ldl_gs's checks through the library's shared checker, then the factor through quorvel_factor.
#include "call.hpp"

#include "engine_problem.hpp"
#include "progress.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <cstdint>
#include <string>

namespace ldlgs {

namespace {

// Takes a list of inputs through the library's checks and then its factor routine, and hands back
// either a factor or an error text. run_ldl_gs calls check_arguments first and goes on only when
// its message is empty; the sizes found there fix the memory set aside for L and d. A failed
// check, a lack of memory or a zero leading minor comes back as a Call with raised set, while any
// other refusal by the engine throws, since the checks had accepted the arguments.
const char *const name = "ldl_gs";

std::string message_of(std::int32_t message) {
    quorvel_check c{message, 0, {0, 0, 0}, 0};
    return ldl_gs_message(c);
}

Call raised(std::string message) {
    Call c;
    c.raised = true;
    c.message = std::move(message);
    return c;
}

} // namespace

std::string library_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&quorvel_format_message), &info) == 0 || info.dli_fname == nullptr)
        return "(unknown)";
    char resolved[PATH_MAX];
    // The returned string copies the characters, so resolved may be a local buffer; when realpath
    // fails, the loader's own path is given with its links unresolved.
    return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

std::string ldl_gs_message(const quorvel_check &c) {
    char text[256];
    quorvel_format_message(text, sizeof text, name, &c);
    return text;
}

const std::string &zero_minor_message() {
    static const std::string text = message_of(QUORVEL_MSG_ZERO_MINOR);
    return text;
}

Checked check_arguments(const std::vector<Variable> &inputs) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    quorvel_call_shape s{};
    s.inputs = static_cast<std::int32_t>(inputs.size());
    s.F_rows = F.rows;
    s.F_cols = F.cols;
    s.G_rows = G.rows;
    s.G_cols = G.cols;
    // P, Q and the optional M go to slots 0, 1 and 2; an empty one is passed as 0.0 beside its
    // true shape, since it has no first entry to read.
    for (std::size_t k = 2; k < inputs.size(); ++k) {
        const auto &x = std::get<Matrix>(inputs[k]);
        s.s_rows[k - 2] = x.rows;
        s.s_cols[k - 2] = x.cols;
        s.s[k - 2] = x.re.empty() ? 0.0 : x.re[0];
    }
    Checked out;
    quorvel_check c = quorvel_check_shapes(&s, &out.n, &out.p, &out.q, &out.m);
    // then F strictly lower triangular with finite values, and G finite, as every front end
    // checks them
    if (c.message == QUORVEL_MSG_NONE)
        c = quorvel_check_operator(F.rows, F.counts.data(), F.columns.data(), F.re.data(),
                                   F.complex ? F.im.data() : nullptr);
    if (c.message == QUORVEL_MSG_NONE) c = quorvel_check_finite(G.re.data(), G.re.size(), 2);
    if (c.message == QUORVEL_MSG_NONE) c = quorvel_check_finite(G.im.data(), G.im.size(), 2);
    if (c.message != QUORVEL_MSG_NONE) out.message = ldl_gs_message(c);
    return out;
}

Call run_ldl_gs(const std::vector<Variable> &inputs, Threads threads) {
    const Checked checked = check_arguments(inputs);
    if (!checked.message.empty()) return raised(checked.message);
    const EngineProblem e = engine_problem(inputs, checked);
    const int n = checked.n, m = checked.m;
    const EngineOperands ops = engine_operands(e);
    const quorvel_operator &F = ops.F;
    const quorvel_generator &G = ops.G;
    Call c;
    FactorMemory L(n, m, e.complex, threads_at_most(threads)); // the engine writes all of it
    c.d = Matrix{m, 1, false, std::vector<double>(static_cast<std::size_t>(m)), {}};
    double growth = 0.0;
    quorvel_status status{};
    quorvel_factor_out out{};
    // The engine writes through these pointers straight into L and c, so both must stay in place
    // until quorvel_factor returns.
    out.L = L.re();
    out.L_im = L.im();
    out.d = c.d.re.data();
    out.growth = &growth;
    out.status = &status;
    out.trust = &c.trust;
    quorvel_options options = QUORVEL_OPTIONS_INIT;
    options.threads = threads.count;
    std::int32_t code = QUORVEL_OK;
    {
        // The clock starts once progress is built and is read before the block destroys it, so
        // neither counts towards seconds.
        const Progress progress("ldl_gs running");
        const auto start = std::chrono::steady_clock::now();
        code = quorvel_factor(&F, &G, static_cast<std::uint32_t>(m), &out, &options);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (code == QUORVEL_NO_MEMORY) return raised(message_of(QUORVEL_MSG_NO_MEMORY));
    if (code == QUORVEL_BREAKDOWN) { // the J-norm there is found anew, from the steps before it
        // raised builds a fresh Call, so the time, the trust and the partial d are dropped and
        // just the step is kept. breakdown stays unset, which makes report_raised search for it.
        Call r = raised(zero_minor_message());
        r.stopped_at = static_cast<int>(status.step);
        return r;
    }
    if (code != QUORVEL_OK && code != QUORVEL_NOT_FINITE)
        throw std::logic_error("quorvel_factor refused the checked arguments (code " +
                               std::to_string(code) + ", argument " + std::to_string(status.argument) + ")");
    c.L = std::move(L).factor();
    c.scan.growth = growth;
    // A factor holding inf or NaN is returned, not raised; the new scan replaces the old one
    // whole, including the growth set just above.
    if (code == QUORVEL_NOT_FINITE) c.scan = not_finite_in(c.L, static_cast<int>(status.step));
    return c;
}

} // namespace ldlgs
