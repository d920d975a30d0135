// ldlgs logdet: the sign and log|det R| and the inertia of R, from one pass of the recursion that
// keeps no factor: O(n (p+q)) memory where L would take n^2 numbers.
#include "forward_commands.hpp"

#include "quorvel.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace ldlgs {

namespace {

// The message the plug-in gives for a zero leading minor: the one pass meets the same steps as
// ldl_gs, so it reports the same failure in the same words.
constexpr const char *zero_minor = "ldl_gs: Matrix has a zero leading minor.\n";

// F, G and the signature in the engine's layouts, real or (when F or G is) complex
struct EngineProblem {
    bool complex = false;
    std::uint32_t n = 0, p = 0, q = 0;
    std::vector<std::int32_t> counts, cols;
    std::vector<double> re, im, G; // G interleaved when complex
};

EngineProblem engine_problem(const Problem &problem) {
    const auto &F = std::get<standin::Sparse>(problem.inputs[0]);
    const auto &G = std::get<standin::Matrix>(problem.inputs[1]);
    EngineProblem e;
    e.complex = F.complex || G.complex;
    e.n = static_cast<std::uint32_t>(F.rows);
    e.p = static_cast<std::uint32_t>(converted(problem.inputs[2]));
    e.q = static_cast<std::uint32_t>(converted(problem.inputs[3]));
    e.counts.assign(F.counts.begin(), F.counts.end());
    e.cols.assign(F.columns.begin(), F.columns.end());
    e.re = F.re;
    e.im = F.complex ? F.im : std::vector<double>(F.re.size(), 0.0);
    if (!e.complex) {
        e.G = G.re;
        return e;
    }
    e.G.resize(2 * G.re.size());
    for (std::size_t k = 0; k < G.re.size(); ++k) {
        e.G[2 * k] = G.re[k];
        e.G[2 * k + 1] = G.complex ? G.im[k] : 0.0;
    }
    return e;
}

} // namespace

int logdet(PluginPath plugin, const Problem &problem) {
    // every check and message of ldl_gs, at the cost of one step
    if (call_ldl_gs(plugin, problem.inputs, 1).raised) return 1;
    EngineProblem e = engine_problem(problem);
    std::vector<double> diag(static_cast<std::size_t>(e.n) * (e.complex ? 2 : 1)), d(e.n);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code =
        e.complex ? quorvel_complex_forward(e.counts.data(), e.cols.data(), e.re.data(),
                                            e.im.data(), e.G.data(), e.p, e.q, e.n, e.n, nullptr,
                                            0, e.n, diag.data(), d.data(), 0)
                  : quorvel_real_forward(e.counts.data(), e.cols.data(), e.re.data(), e.G.data(),
                                         e.p, e.q, e.n, e.n, nullptr, 0, e.n, diag.data(),
                                         d.data(), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code == 1) throw std::bad_alloc();
    if (code == 2) {
        std::fputs(zero_minor, stderr);
        return 1;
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
    std::printf("forward    %.3g s  (one pass of the recursion, no factor kept)\n", seconds);
    return 0;
}

} // namespace ldlgs
