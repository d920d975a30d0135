// The cost of the trust in quorvel_forward and quorvel_factor: each call timed with and without
// out->trust on definite and indefinite Toeplitz matrices, the median of alternating runs.
#include <quorvel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// seconds of one call of f, the median of `runs`, the two variants alternating so that drift in
// the machine's load falls on both alike
template <class F> double median_seconds(F f, int runs) {
    // Needs runs of at least 1. f is called for its side effects, and whatever it does inside,
    // setup included, is part of the time.
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto a = clock_type::now();
        f();
        t.push_back(std::chrono::duration<double>(clock_type::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    // For an even count this is the upper of the two middle values: with 4 runs, t[2], the third
    // smallest.
    return t[t.size() / 2];
}

// the first column of a definite (decaying) or indefinite (small c0) Toeplitz matrix
std::vector<double> column(std::uint32_t n, bool definite) {
    std::vector<double> c(n);
    for (std::uint32_t k = 0; k < n; ++k) c[k] = std::exp(-0.05 * k) * std::cos(0.3 * k);
    // With c_0 = 1 the damped cosine is already positive definite, so 2.0 lifts every eigenvalue
    // above 1. With 0.3 the leading 2 x 2 minor is 0.3^2 - 0.909^2, about -0.74, which makes the
    // matrix indefinite.
    c[0] = definite ? 2.0 : 0.3;
    return c;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    std::printf("%-8s %-10s %-8s %12s %12s %8s\n", "call", "R", "n", "no trust s", "trust s",
                "cost %");
    for (std::uint32_t n : {500u, 2000u, 6000u})
        for (bool definite : {true, false}) {
            const std::vector<double> c = column(n, definite);
            std::vector<double> G(2 * std::size_t{n});
            quorvel_toeplitz_generator(c.data(), n, 0, G.data());
            const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
            const quorvel_generator g{n, 1, 1, 0, G.data(), n, 1, 0};
            quorvel_options o = QUORVEL_OPTIONS_INIT;
            o.threads = 1;
            std::vector<double> B(n, 1.0), diag(n), d(n), L;
            double logdet = 0.0, growth = 0.0;
            // Only the presence of the variable counts, not its value.
            const bool growth_too = std::getenv("TRUST_COST_GROWTH") != nullptr;
            quorvel_trust t{};
            // Index 0 holds the time without the trust, index 1 the time with it.
            double forward[2] = {0, 0}, factor[2] = {0, 0};
            for (int with = 0; with < 2; ++with) {
                forward[with] = median_seconds(
                    [&] {
                        // B is set back to ones so that each run starts from the same right-hand
                        // side. The fill is timed, but in both variants alike.
                        std::fill(B.begin(), B.end(), 1.0);
                        quorvel_forward_out out{};
                        out.B = B.data();
                        out.k = 1;
                        out.ldb = n;
                        out.diag = diag.data();
                        out.d = d.data();
                        out.logdet = &logdet;
                        // The one difference between the two variants; all other outputs are
                        // requested in both.
                        out.trust = with ? &t : nullptr;
                        quorvel_forward(&F, &g, n, &out, &o);
                    },
                    runs);
            }
            if (n <= 2000) {
                // L is dense: 2000 rows take 32 MB, while 6000 would take 288 MB, so the largest
                // size is timed for quorvel_forward only. It is allocated here, outside the timed
                // lambda.
                L.assign(std::size_t{n} * n, 0.0);
                for (int with = 0; with < 2; ++with)
                    factor[with] = median_seconds(
                        [&] {
                            quorvel_factor_out out{};
                            out.L = L.data();
                            out.d = d.data();
                            out.trust = with ? &t : nullptr;
                            // When growth is asked for, both variants get it, so the percentage
                            // still isolates the trust.
                            out.growth = growth_too ? &growth : nullptr;
                            quorvel_factor(&F, &g, n, &out, &o);
                        },
                        runs);
            }
            const char *kind = definite ? "definite" : "indefinite";
            // The cost is relative to the run without trust: 0.010 s against 0.011 s prints 10.
            // Noise can make it negative when the true cost is small.
            std::printf("%-8s %-10s %-8u %12.6f %12.6f %8.2f\n", "forward", kind, n, forward[0],
                        forward[1], 100.0 * (forward[1] / forward[0] - 1.0));
            if (n <= 2000)
                std::printf("%-8s %-10s %-8u %12.6f %12.6f %8.2f\n", "factor", kind, n, factor[0],
                            factor[1], 100.0 * (factor[1] / factor[0] - 1.0));
        }
    return 0;
}
