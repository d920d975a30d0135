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
#include <iterator>
#include <vector>

namespace bench {

namespace {

// Times every engine on generated Toeplitz problems and prints two tables: one thread beside
// MB02CD, and teams of threads beside each engine's own one-thread time. Both tables build a
// problem, give each engine its own arrays, and let the contestants take turns within each
// repetition, so that a drift in machine speed falls on all of them. Each run goes through timed
// into a best, which keeps the minima and every sample. The factors are also compared bit for bit,
// so a faster engine whose results changed shows up as DIFFER.
constexpr std::uint32_t one_core_sizes[] = {250, 500, 1000, 2000, 4000, 8000};
constexpr std::uint32_t threaded_sizes[] = {1000, 2000, 4000, 8000};
constexpr unsigned most_threads = 15; // teams of 1 ... 15, then the engine's own choice (0)

// the best of the runs of one contestant: wall and processor time taken apart
struct best {
    // Start values larger than a real time, so the first add replaces both. Wall and processor
    // minima are kept separately and may come from different runs.
    times t{1e30, 1e30};
    std::vector<times> all; // every run, for the medians
    void add(const times &s) {
        t.wall = std::min(t.wall, s.wall);
        t.cpu = std::min(t.cpu, s.cpu);
        all.push_back(s);
    }
    // The medians of the runs' wall and processor times.  A team's least processor time comes
    // from a run whose helpers woke late and left the caller most of the rows, so it understates
    // what the team costs; the median does not.
    times median() const {
        std::vector<double> w, c;
        for (const times &s : all) {
            w.push_back(s.wall);
            c.push_back(s.cpu);
        }
        std::sort(w.begin(), w.end());
        std::sort(c.begin(), c.end());
        // With an even number of runs this is the upper of the two middle values: for 4 runs,
        // index 2, the third smallest. Each vector was sorted on its own, so the two medians need
        // not belong to one run.
        return all.empty() ? times{0.0, 0.0} : times{w[w.size() / 2], c[c.size() / 2]};
    }
};

// one engine's arrays for one problem, L and d touched before the first timed call
struct arrays {
    vec G, L, Li, d;
    explicit arrays(const problem &P)
        : G(P.G.size()), L(std::size_t{P.n} * P.n, 0.0),
          Li(P.complex ? std::size_t{P.n} * P.n : 0, 0.0), d(P.n, 0.0) {}
    // L, Li and G are compared as bytes, so even 0.0 against -0.0 counts as a difference, while d
    // is compared by value. Both sides must come from the same problem, because the lengths are
    // taken from this side only. For a real problem Li is empty and adds nothing.
    bool same(const arrays &o) const {
        return std::memcmp(L.data(), o.L.data(), L.size() * sizeof(double)) == 0 &&
               std::memcmp(Li.data(), o.Li.data(), Li.size() * sizeof(double)) == 0 && d == o.d &&
               std::memcmp(G.data(), o.G.data(), G.size() * sizeof(double)) == 0;
    }
};

times timed(const engine &E, const problem &P, arrays &A, unsigned threads) {
    std::int32_t code = 0;
    const times t =
        time_call(E, P, A.G.data(), A.L.data(), A.Li.data(), A.d.data(), threads, &code);
    // A failing run is reported but its time is still returned and counted, so this line in the
    // output marks the table row that follows as suspect.
    if (code != 0) std::printf("  %s, %u threads: code %d\n", E.name.c_str(), threads, code);
    return t;
}

// The first field of /proc/loadavg is the one-minute average. Without that file, or when it can't
// be parsed, the result is -1, which no real load can be.
double load_average() {
    double load = -1.0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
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
            // One set of arrays per engine, so that each result survives until the comparison
            // after the last repetition.
            std::vector<arrays> A(engines.size(), arrays(P));
            best peer;
            std::vector<best> got(engines.size());
            for (int r = 0; r < reps; ++r) {
                // The 0.0 only fills the processor slot. It drags the minimum to 0, which is
                // overwritten after the loop, but the stored samples keep it, so the median
                // processor time of peer means nothing.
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
            // The division count holds only where every step rotates, so the geometric matrix gets
            // dashes. For n = 250 the count is 250 * 251 / 2 = 31375; n is widened first so that
            // the product is formed in 64 bits.
            if (make == spd_toeplitz) {
                const double floor = division_floor(std::uint64_t{n} * (n + 1) / 2, reps);
                // got.back() is the last engine in the list, so the order of engines decides which
                // one is set against the floor, and the list must not be empty.
                std::printf("  %8.3f %4.1f", 1e3 * floor, got.back().t.wall / floor);
            } else {
                std::printf("  %8s %4s", "-", "-");
            }
            bool same = true;
            // The arrays hold what each engine's last repetition left, and the first engine is the
            // reference.
            for (const arrays &a : A) same = same && a.same(A[0]);
            std::printf("  %s\n", same ? "same" : "DIFFER");
        }
}

threaded_rows::threaded_rows()
    : blocks{1}, sizes(std::begin(threaded_sizes), std::end(threaded_sizes)), kinds{false, true} {
    for (unsigned t = 1; t <= most_threads; ++t) teams.push_back(t);
    // 0 goes last, and 1 stays first because the x1 column divides by the times of team 0 in this
    // list.
    teams.push_back(0);
}

void threaded_table(int reps, const std::vector<engine> &engines, const threaded_rows &rows) {
    std::printf("\nThreads: Toeplitz 1/(k+1) (complex: exp(0.3ik)/(k+1)), p = q = 1 (block b: "
                "b x b blocks, p = q = b, F the shift by b; bF: F banded in three diagonals instead); %d runs, every team and engine "
                "interleaved in each; the least wall time, then the medians of wall and processor "
                "time of the process, in ms;\nx1 = median processor time / the same engine's "
                "median one-thread wall time (threads 0: the engine's own choice); bits against "
                "the first engine on one thread\n", reps);
    std::printf("  %5s %7s %5s %7s", "n", "kind", "block", "threads");
    for (const engine &E : engines)
        std::printf(" %10s  min wall  med wall   med cpu    x1", E.name.c_str());
    std::printf("  bits\n");
    const std::vector<unsigned> &teams = rows.teams;
    for (const std::uint32_t b : rows.blocks)
        for (const bool complex : rows.kinds)
            for (std::uint32_t n : rows.sizes) {
                problem P = b > 1  ? wide_block_toeplitz(n, b, complex)
                            : complex ? hermitian_toeplitz(n)
                                      : spd_toeplitz(n);
                // F is replaced before the reference run and before any timing, so every engine
                // and team works on the same banded problem.
                if (rows.banded) P.F = band(P.n);
                arrays first(P);
                // An untimed run of the first engine on one thread gives the reference bits for
                // every team and engine below.
                timed(engines[0], P, first, 1);
                // Memory sets the limit here: at n = 8000 one L has 64,000,000 doubles, 512 MB,
                // and a complex problem adds an Li of the same size, for each engine and for the
                // reference.
                std::vector<arrays> A(engines.size(), arrays(P));
                std::vector<std::vector<best>> got(teams.size(), std::vector<best>(engines.size()));
                std::vector<bool> same(teams.size(), true);
                const double load_before = load_average();
                // Repetitions are the outer loop, so the runs of one team are spread over the
                // whole measurement instead of lying side by side.
                for (int r = 0; r < reps; ++r)
                    for (std::size_t k = 0; k < teams.size(); ++k)
                        for (std::size_t e = 0; e < engines.size(); ++e) {
                            got[k][e].add(timed(engines[e], P, A[e], teams[k]));
                            // Only the first repetition is compared, which spares a pass over n *
                            // n entries in later ones. One engine that differs marks the whole row
                            // of that team.
                            if (r == 0 && !A[e].same(first)) same[k] = false;
                        }
                for (std::size_t k = 0; k < teams.size(); ++k) {
                    std::printf("  %5u %7s %4u%c %7u", P.n, complex ? "complex" : "real", b,
                                rows.banded ? 'F' : ' ', teams[k]);
                    for (std::size_t e = 0; e < engines.size(); ++e) {
                        const times med = got[k][e].median();
                        std::printf("      %8.3f", 1e3 * got[k][e].t.wall);
                        print_ms(med);
                        // got[0] is the first team, which has to be 1 thread for the x1 heading to
                        // hold. With a one-thread median of 100 ms wall, a team using 130 ms of
                        // processor time shows 1.30.
                        std::printf("  %5.2f", med.cpu / got[0][e].median().wall);
                    }
                    std::printf("  %s\n", same[k] ? "same" : "DIFFER");
                }
                std::printf("  (load average %.1f before, %.1f after)\n", load_before,
                            load_average());
                // Flushed after each problem, so that finished rows appear during a long run even
                // when the output goes to a file or pipe.
                std::fflush(stdout);
            }
}

} // namespace bench
