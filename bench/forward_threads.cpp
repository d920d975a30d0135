// The one-pass forward substitution on teams of threads against the threaded driver on the same
// team: the pivots alone (k = 0, what a log-determinant needs) and one right-hand side (k = 1, a
// whitening), SPD Toeplitz 1/(k+1), p = q = 1; the substitution's bits checked across the teams.
//   forward_threads [reps]
#include "problems.hpp"
#include "quorvel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using bench::problem;
using bench::vec;

constexpr std::uint32_t sizes[] = {4000, 8000};
constexpr unsigned team_sizes[] = {1, 2, 4, 8, 12, 0}; // 0: the engine's own choice

enum class contestant { driver, pivots, whiten };

// one call on a fresh copy of G (the copy untimed); the wall time in seconds
double timed(contestant c, const problem &P, vec &G, vec &L, vec &B, vec &diag, vec &d,
             unsigned threads) {
    std::memcpy(G.data(), P.G.data(), P.G.size() * sizeof(double));
    for (std::uint32_t r = 0; r < P.n; ++r) B[r] = 1.0 / (r + 2.0);
    const bench::sparse &F = P.F;
    const auto t0 = std::chrono::steady_clock::now();
    std::int32_t code;
    if (c == contestant::driver)
        code = quorvel_real_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(), G.data(),
                                           P.p, P.q, P.n, P.n, L.data(), d.data(), threads);
    else
        code = quorvel_real_forward(F.counts.data(), F.cols.data(), F.re.data(), G.data(), P.p, P.q,
                                    P.n, P.n, B.data(), c == contestant::whiten ? 1 : 0, P.n,
                                    diag.data(), d.data(), threads);
    const double s = bench::seconds_since(t0);
    if (code != 0) std::printf("  code %d\n", code);
    return s;
}

} // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("Forward substitution on threads: minima of %d interleaved runs, wall ms; "
                "driver = quorvel_real_ldl_gs_threads (m = n, L n x n)\n", reps);
    std::printf("  %5s %7s %10s %10s %10s %8s %8s  bits\n", "n", "threads", "driver", "k = 0",
                "k = 1", "k0/drv", "k1/drv");
    for (const std::uint32_t n : sizes) {
        const problem P = bench::spd_toeplitz(n);
        vec G(P.G.size()), L(std::size_t{n} * n, 0.0), B(n), diag(n), d(n);
        vec B1; // the whitened vector on one thread, for the bits of the others
        for (const unsigned threads : team_sizes) {
            double best[3] = {1e30, 1e30, 1e30};
            for (int r = 0; r < reps; ++r)
                for (const contestant c : {contestant::driver, contestant::pivots, contestant::whiten})
                    best[static_cast<int>(c)] = std::min(best[static_cast<int>(c)],
                                                         timed(c, P, G, L, B, diag, d, threads));
            if (B1.empty()) B1 = B;
            const bool same = std::memcmp(B1.data(), B.data(), n * sizeof(double)) == 0;
            std::printf("  %5u %7u %10.3f %10.3f %10.3f %8.2f %8.2f  %s\n", n, threads,
                        1e3 * best[0], 1e3 * best[1], 1e3 * best[2], best[1] / best[0],
                        best[2] / best[0], same ? "same" : "DIFFER");
        }
    }
    return 0;
}
