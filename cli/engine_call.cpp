// The plug-in's checks, then the engine's threaded driver on the tool's copies of F and G.
#include "engine_call.hpp"

#include "engine_problem.hpp"
#include "progress.hpp"

#include "quorvel.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace ldlgs {

namespace {

constexpr std::int32_t engine_no_memory = 1; // the scratch vector was not had: nothing done
constexpr std::int32_t engine_stopped = 2;   // a zero or NaN J-norm: steps before it complete

const char *const no_memory_message = "ldl_gs: Insufficient memory.\n";

// m as the plug-in converts it: truncation toward zero into 32 bits, NaN and anything whose
// truncation leaves that range giving -2^31, which the range test refuses
std::int32_t plugin_integer(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

Call raised(std::string message) {
    Call c;
    c.raised = true;
    c.message = std::move(message);
    return c;
}

// m as the plug-in takes it: the fifth input converted, or n when there is none
std::int32_t steps_asked(const std::vector<standin::Variable> &inputs, int n) {
    return inputs.size() > 4 ? plugin_integer(std::get<standin::Matrix>(inputs[4]).re[0]) : n;
}

// The plug-in's test of m, the last of its argument checks: nothing when 1 <= m <= n.
std::optional<Call> refused_m(std::int32_t m, int n) {
    if (m >= 1 && m <= n) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text,
                  "ldl_gs: Wrong range for input argument #%d: Should be in the range [%d,%d].\n", 5,
                  1, n);
    return raised(text);
}

// F G P Q 1: the same arguments but m, which is checked apart, for one step of the plug-in
std::vector<standin::Variable> one_step_inputs(const std::vector<standin::Variable> &inputs) {
    std::vector<standin::Variable> one(inputs.begin(), inputs.begin() + 4);
    one.push_back(standin::Matrix{1, 1, false, {1.0}, {}});
    return one;
}

} // namespace

Call run_ldl_gs(const std::vector<standin::Variable> &inputs, Threads threads, RowSums *sums) {
    const int n = std::get<standin::Sparse>(inputs[0]).rows;
    const std::int32_t asked = steps_asked(inputs, n);
    {
        const Call checked = call_ldl_gs(one_step_inputs(inputs));
        // a message about F, G, P or Q comes before the test of m; a zero minor at step 0 after it
        if (checked.raised && checked.message != zero_minor_message) return checked;
        if (std::optional<Call> r = refused_m(asked, n)) return std::move(*r);
        if (checked.raised) return checked;
    }
    EngineProblem e = engine_problem(inputs);
    const std::uint32_t m = static_cast<std::uint32_t>(asked);
    Call c;
    FactorMemory L(n, static_cast<int>(m), e.complex); // the engine writes all of it
    L.first_touch(threads_at_most(threads));
    c.d = standin::Matrix{static_cast<int>(m), 1, false, std::vector<double>(m), {}};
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
    if (code == engine_no_memory) return raised(no_memory_message);
    if (code == engine_stopped) {
        // d started as zeros, so the engine's own state says where it stopped
        Call r = raised(zero_minor_message);
        const EngineShape shape{n, static_cast<int>(m), static_cast<int>(e.p), static_cast<int>(e.q), e.complex};
        r.breakdown = stopped_at(e.G, c.d.re.data(), shape);
        return r;
    }
    c.L = std::move(L).factor();
    if (sums != nullptr) *sums = std::move(made);
    return c;
}

} // namespace ldlgs
