// The scaling tables of the peers program: the engine on one core against MB02CD over the sizes
// users have, and the engine on teams of threads, wall time beside processor time, this build
// beside an earlier one in the same run.
#include "scaling.hpp"

#include "division_floor.hpp"
#include "engines.hpp"
#include "problems.hpp"
#include "toeplitz_peer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace bench {

namespace {

constexpr std::uint32_t one_core_sizes[] = {250, 500, 1000, 2000, 4000, 8000};
constexpr std::uint32_t threaded_sizes[] = {500, 1000, 2000, 4000, 8000};
constexpr unsigned team_sizes[] = {0, 2, 4, 8, 12}; // 0: the engine's own choice

// the best of the runs of one contestant: wall and processor time taken apart
struct best {
    times t{1e30, 1e30};
    void add(const times &s) {
        t.wall = std::min(t.wall, s.wall);
        t.cpu = std::min(t.cpu, s.cpu);
    }
};

// one engine's arrays for one problem, L and d touched before the first timed call
struct arrays {
    vec G, L, d;
    explicit arrays(const problem &P)
        : G(P.G.size()), L(std::size_t{P.n} * P.n, 0.0), d(P.n, 0.0) {}
    bool same(const arrays &o) const {
        return std::memcmp(L.data(), o.L.data(), L.size() * sizeof(double)) == 0 && d == o.d &&
               std::memcmp(G.data(), o.G.data(), G.size() * sizeof(double)) == 0;
    }
};

times timed(const engine &E, const problem &P, arrays &A, unsigned threads) {
    std::int32_t code = 0;
    const times t = time_call(E, P, A.G.data(), A.L.data(), A.d.data(), threads, &code);
    if (code != 0) std::printf("  %s, %u threads: code %d\n", E.name.c_str(), threads, code);
    return t;
}

void print_ms(const times &t) { std::printf(" %8.3f %8.3f", 1e3 * t.wall, 1e3 * t.cpu); }

} // namespace

void one_core_table(int reps, const std::vector<engine> &engines) {
    std::printf("\nOne core: the engine on the caller's thread against MB02CD (one OpenBLAS "
                "thread), p = q = 1;\nminima of %d interleaved runs, wall and processor time "
                "in ms; ratio = wall / MB02CD's wall;\ndivisions = the floor of one division per "
                "row and step, n(n+1)/2 in vectors (t_k = 1/(k+1), where every step rotates), "
                "and the last engine's wall time against it\n", reps);
    std::printf("  %-19s %5s %17s", "matrix", "n", "MB02CD wall  cpu");
    for (const engine &E : engines) std::printf(" %10s wall  cpu  ratio", E.name.c_str());
    std::printf("  divisions  x  bits\n");
    for (const auto make : {spd_toeplitz, geometric_toeplitz})
        for (std::uint32_t n : one_core_sizes) {
            const problem P = make(n);
            toeplitz_peer mb(P);
            std::vector<arrays> A(engines.size(), arrays(P));
            best peer;
            std::vector<best> got(engines.size());
            for (int r = 0; r < reps; ++r) {
                peer.add({mb.run(), 0.0});
                for (std::size_t e = 0; e < engines.size(); ++e) got[e].add(timed(engines[e], P, A[e], 1));
            }
            // MB02CD runs on the caller's thread: its processor time is its wall time
            peer.t.cpu = peer.t.wall;
            std::printf("  %-19s %5u", P.name.c_str(), n);
            print_ms(peer.t);
            for (const best &b : got) {
                print_ms(b.t);
                std::printf(" %6.2f", b.t.wall / peer.t.wall);
            }
            if (make == spd_toeplitz) {
                const double floor = division_floor(std::uint64_t{n} * (n + 1) / 2, reps);
                std::printf("  %8.3f %4.1f", 1e3 * floor, got.back().t.wall / floor);
            } else {
                std::printf("  %8s %4s", "-", "-");
            }
            bool same = true;
            for (const arrays &a : A) same = same && a.same(A[0]);
            std::printf("  %s\n", same ? "same" : "DIFFER");
        }
}

void threaded_table(int reps, const std::vector<engine> &engines) {
    std::printf("\nThreads: SPD Toeplitz 1/(k+1), p = q = 1; minima of %d interleaved runs, wall "
                "and processor time of the process in ms;\nx1 = processor time / the same "
                "engine's one-thread wall time (threads 0: the engine's own choice)\n", reps);
    std::printf("  %5s %7s", "n", "threads");
    for (const engine &E : engines) std::printf(" %10s wall      cpu    x1", E.name.c_str());
    std::printf("  bits\n");
    for (std::uint32_t n : threaded_sizes) {
        const problem P = spd_toeplitz(n);
        std::vector<arrays> one(engines.size(), arrays(P)), many(engines.size(), arrays(P));
        std::vector<best> alone(engines.size());
        for (int r = 0; r < reps; ++r)
            for (std::size_t e = 0; e < engines.size(); ++e) alone[e].add(timed(engines[e], P, one[e], 1));
        for (unsigned threads : team_sizes) {
            std::vector<best> got(engines.size());
            for (int r = 0; r < reps; ++r)
                for (std::size_t e = 0; e < engines.size(); ++e) got[e].add(timed(engines[e], P, many[e], threads));
            std::printf("  %5u %7u", n, threads);
            bool same = true;
            for (std::size_t e = 0; e < engines.size(); ++e) {
                std::printf("    ");
                print_ms(got[e].t);
                std::printf(" %5.2f", got[e].t.cpu / alone[e].t.wall);
                same = same && many[e].same(one[0]);
            }
            std::printf("  %s\n", same ? "same" : "DIFFER");
        }
        std::printf("  %5u %7s", n, "1");
        for (const best &b : alone) {
            std::printf("    ");
            print_ms(b.t);
            std::printf(" %5.2f", 1.0);
        }
        std::printf("\n");
    }
}

} // namespace bench
