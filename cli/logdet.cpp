// ldlgs logdet: the sign and log|det R| and the inertia of R, from one pass of the recursion that
// keeps no factor: O(n (p+q)) memory where L would take n^2 numbers.
#include "forward_commands.hpp"

#include "breakdown.hpp"
#include "call.hpp"
#include "status.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "engine_problem.hpp"

#include "quorvel.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

namespace ldlgs {

namespace {

constexpr std::int32_t engine_stopped = 2; // a zero or NaN J-norm: steps before it complete

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

} // namespace

int logdet(const std::vector<Variable> &inputs, Threads threads) {
    const Checked checked = check_arguments(inputs);
    if (!checked.message.empty()) {
        std::fputs(checked.message.c_str(), stderr);
        return raised_status;
    }
    EngineProblem e = engine_problem(inputs, checked);
    std::vector<double> diag(static_cast<std::size_t>(e.n) * (e.complex ? 2 : 1)), d(e.n);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code =
        e.complex ? quorvel_complex_forward(e.counts.data(), e.cols.data(), e.re.data(),
                                            e.im.data(), e.G.data(), e.p, e.q, e.n, e.n, nullptr,
                                            0, e.n, diag.data(), d.data(), threads.count)
                  : quorvel_real_forward(e.counts.data(), e.cols.data(), e.re.data(), e.G.data(),
                                         e.p, e.q, e.n, e.n, nullptr, 0, e.n, diag.data(),
                                         d.data(), threads.count);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code == 1) throw std::bad_alloc();
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    if (code == engine_stopped) {
        // the one pass meets the same steps as ldl_gs: the same failure, in the same words
        const int n = static_cast<int>(e.n);
        report_breakdown(stopped_at(e.G, d.data(), EngineShape{n, n, int(e.p), int(e.q), e.complex}), F, G);
        return raised_status;
    }
    // an inf or NaN pivot would make the sign or log|det| meaningless
    for (std::uint32_t i = 0; i < e.n; ++i) {
        const double a = diag[e.complex ? 2 * i : i], b = e.complex ? diag[2 * i + 1] : 0.0;
        if (!finite(a) || !finite(b)) {
            report_nonfinite(int(i), int(i), finite(a) ? b : a, F, G);
            return raised_status;
        }
    }
    // det R = prod d(i) |L(i,i)|^2: the sign from the negative steps, the log one running sum
    double log_abs = 0.0;
    long negative = 0;
    for (std::uint32_t i = 0; i < e.n; ++i) {
        const double a = diag[e.complex ? 2 * i : i], b = e.complex ? diag[2 * i + 1] : 0.0;
        log_abs = log_abs + std::log(a * a + b * b);
        negative += d[i] < 0 ? 1 : 0;
    }
    std::printf("n          %u\n", e.n);
    std::printf("p, q       %u, %u\n", e.p, e.q);
    std::printf("sign       %d\n", negative % 2 ? -1 : 1);
    std::printf("log|det|   %.17g\n", log_abs);
    std::printf("inertia    %ld positive, %ld negative\n", static_cast<long>(e.n) - negative, negative);
    std::printf("forward    %.3g s  (one pass of the recursion, no factor kept; %s)\n", seconds,
                threads_said(threads).c_str());
    return success;
}

} // namespace ldlgs
