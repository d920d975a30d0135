// ldl_gs's checks through the library's shared checker, then the engine's threaded driver.
#include "call.hpp"

#include "engine_problem.hpp"
#include "progress.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace ldlgs {

namespace {

constexpr std::int32_t engine_no_memory = 1; // the scratch vector was not had: nothing done
constexpr std::int32_t engine_stopped = 2;   // a zero or NaN J-norm: steps before it complete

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
    for (std::size_t k = 2; k < inputs.size(); ++k) {
        const auto &x = std::get<Matrix>(inputs[k]);
        s.s_rows[k - 2] = x.rows;
        s.s_cols[k - 2] = x.cols;
        s.s[k - 2] = x.re.empty() ? 0.0 : x.re[0];
    }
    Checked out;
    quorvel_check c = quorvel_check_shapes(&s, &out.n, &out.p, &out.q, &out.m);
    // then F strictly lower triangular with finite values, and G finite, as ldl_gs checks them
    if (c.message == QUORVEL_MSG_NONE)
        c = quorvel_check_operator(F.rows, F.counts.data(), F.columns.data(), F.re.data(),
                                   F.complex ? F.im.data() : nullptr);
    if (c.message == QUORVEL_MSG_NONE) c = quorvel_check_finite(G.re.data(), G.re.size(), 2);
    if (c.message == QUORVEL_MSG_NONE) c = quorvel_check_finite(G.im.data(), G.im.size(), 2);
    if (c.message != QUORVEL_MSG_NONE) out.message = ldl_gs_message(c);
    return out;
}

Call run_ldl_gs(const std::vector<Variable> &inputs, Threads threads, RowSums *sums) {
    const Checked checked = check_arguments(inputs);
    if (!checked.message.empty()) return raised(checked.message);
    EngineProblem e = engine_problem(inputs, checked);
    const int n = checked.n;
    const std::uint32_t m = static_cast<std::uint32_t>(checked.m);
    Call c;
    FactorMemory L(n, static_cast<int>(m), e.complex); // the engine writes all of it
    L.first_touch(threads_at_most(threads));
    c.d = Matrix{static_cast<int>(m), 1, false, std::vector<double>(m), {}};
    RowSums made;
    if (sums != nullptr) made = RowSums{std::vector<double>(e.n), std::vector<double>(e.n)};
    const quorvel_ldl_options options{threads.count, QUORVEL_STORES_BY_SIZE,
                                      sums != nullptr ? made.P.data() : nullptr,
                                      sums != nullptr ? made.N.data() : nullptr};
    double *const peak = sums != nullptr ? &made.peak : nullptr;
    std::int32_t code = 0;
    {
        const Progress progress("ldl_gs running");
        const auto start = std::chrono::steady_clock::now();
        code = e.complex
                   ? quorvel_complex_ldl_gs_peak(e.counts.data(), e.cols.data(), e.re.data(),
                                                 e.im.data(), e.G.data(), e.p, e.q, e.n, m,
                                                 L.re(), L.im(), c.d.re.data(), &options, peak)
                   : quorvel_real_ldl_gs_peak(e.counts.data(), e.cols.data(), e.re.data(),
                                              e.G.data(), e.p, e.q, e.n, m, L.re(),
                                              c.d.re.data(), &options, peak);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (code == engine_no_memory) return raised(message_of(QUORVEL_MSG_NO_MEMORY));
    if (code == engine_stopped) {
        // d started as zeros, so the engine's own state says where it stopped
        Call r = raised(zero_minor_message());
        const EngineShape shape{n, static_cast<int>(m), static_cast<int>(e.p), static_cast<int>(e.q), e.complex};
        r.breakdown = stopped_at(e.G, c.d.re.data(), shape);
        return r;
    }
    c.L = std::move(L).factor();
    if (sums != nullptr) *sums = std::move(made);
    return c;
}

} // namespace ldlgs
