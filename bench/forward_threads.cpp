// The one-pass forward substitution on teams of threads against the threaded driver on the same
// team: the pivots alone (k = 0, what a log-determinant needs) and one right-hand side (k = 1, a
// whitening), SPD Toeplitz 1/(k+1), p = q = 1; the substitution's bits checked across the teams.
// With `teams`, the pivots on every team of 1 .. 12 threads and on the engine's own choice, real
// and complex, p + q = 2 and 8, F the down-shift, the teams interleaved in each run: the wall
// time and the processor time against one thread's, from which the forward pass's team tables
// take the largest team whose processor time stays within about twice the one-thread time.
//   forward_threads [reps]
//   forward_threads teams [reps]
#include "problems.hpp"
#include "quorvel.h"

#include <algorithm>
#include <chrono>
#include <ctime>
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

double process_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

constexpr std::uint32_t sweep_sizes[] = {2000, 4000, 8000, 16000, 32000, 64000};
constexpr unsigned sweep_largest = 12;

// the pivots of one call on a fresh copy of G: wall and processor seconds
void pivots(const problem &P, vec &G, vec &diag, vec &d, unsigned threads, double &wall, double &cpu) {
    std::memcpy(G.data(), P.G.data(), P.G.size() * sizeof(double));
    const bench::sparse &F = P.F;
    const double c0 = process_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t code =
        P.complex ? quorvel_complex_forward(F.counts.data(), F.cols.data(), F.re.data(), F.im.data(),
                                            G.data(), P.p, P.q, P.n, P.n, nullptr, 0, 1, diag.data(),
                                            d.data(), threads)
                  : quorvel_real_forward(F.counts.data(), F.cols.data(), F.re.data(), G.data(), P.p,
                                         P.q, P.n, P.n, nullptr, 0, 1, diag.data(), d.data(), threads);
    wall = bench::seconds_since(t0);
    cpu = process_seconds() - c0;
    if (code != 0) std::printf("  code %d\n", code);
}

int sweep_teams(int reps) {
    std::printf("Forward pivots (k = 0) on teams, F the down-shift: minima of %d runs with the "
                "teams interleaved; wall ms, cpu = processor time / one thread's\n", reps);
    for (const bool complex : {false, true})
        for (const std::uint32_t w : {2u, 8u})
            for (const std::uint32_t n : sweep_sizes) {
                const problem P = bench::timing_case(n, w, false, complex);
                vec G(P.G.size()), diag(2 * std::size_t{n}), d(n);
                double load[3] = {0, 0, 0};
                getloadavg(load, 3);
                // index 0: the engine's choice, 1 .. sweep_largest: that team
                double wall[sweep_largest + 1], cpu[sweep_largest + 1];
                std::fill(wall, wall + sweep_largest + 1, 1e30);
                std::fill(cpu, cpu + sweep_largest + 1, 1e30);
                vec diag1; // the pivots on the first team, for the bits of the others
                bool same = true;
                for (int r = 0; r < reps; ++r)
                    for (unsigned t = 1; t <= sweep_largest + 1; ++t) {
                        const unsigned team = t % (sweep_largest + 1);
                        double s, c;
                        pivots(P, G, diag, d, team, s, c);
                        wall[team] = std::min(wall[team], s);
                        cpu[team] = std::min(cpu[team], c);
                        if (diag1.empty()) diag1 = diag;
                        same = same && std::memcmp(diag1.data(), diag.data(),
                                                   diag.size() * sizeof(double)) == 0;
                    }
                unsigned pick = 1;
                for (unsigned t = 2; t <= sweep_largest; ++t)
                    if (cpu[t] <= 2.0 * cpu[1]) pick = t;
                std::printf("%s p+q=%u n=%u load %.1f %.1f %.1f bits %s\n", complex ? "complex" : "real",
                            w, n, load[0], load[1], load[2], same ? "same" : "DIFFER");
                std::printf("  team:");
                for (unsigned t = 1; t <= sweep_largest; ++t) std::printf(" %7u", t);
                std::printf(" default\n  wall:");
                for (unsigned t = 1; t <= sweep_largest; ++t) std::printf(" %7.2f", 1e3 * wall[t]);
                std::printf(" %7.2f\n  cpu: ", 1e3 * wall[0]);
                for (unsigned t = 1; t <= sweep_largest; ++t) std::printf(" %7.2f", cpu[t] / cpu[1]);
                std::printf(" %7.2f\n  largest team within 2x processor time: %u\n", cpu[0] / cpu[1],
                            pick);
                std::fflush(stdout);
            }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "teams") == 0)
        return sweep_teams(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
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
