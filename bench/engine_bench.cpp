// Engine timings: real and complex, n in {256, 1024, 4096, 8192}, p + q in {2, 8, 32}, F the
// down-shift or a banded strictly lower triangular operator.  The counter bytes_written/s is the
// rate at which the factor L (n*n doubles, twice that for complex) is produced.
#include "problems.hpp"
#include "quorvel.h"
#ifdef QUORVEL_BENCH_PLAIN
#include "reference.hpp"
#endif

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// One body serves all the registered cases: the captured flags choose the engine and the problem,
// and the two range arguments give n and p + q. Inputs and buffers are made once, before the loop,
// so an iteration times just the factorization.
void run(benchmark::State &state, bool plain_engine, bool complex, bool banded) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const auto w = static_cast<std::uint32_t>(state.range(1));
    const bench::problem P = bench::timing_case(n, w, banded, complex);
    // Widening n first keeps n * n out of 32-bit arithmetic. Real cases never use Li, but one
    // element keeps its data pointer and the memset below valid.
    bench::vec G(P.G.size()), L(std::size_t{n} * n), Li(complex ? L.size() : 1), d(n);
    std::memset(L.data(), 0, L.size() * sizeof(double)); // pages touched before timing
    std::memset(Li.data(), 0, Li.size() * sizeof(double));
    const auto &F = P.F;
    for (auto _ : state) {
        // The engine overwrites G, so each iteration needs the original generator again; the clock
        // stops so that the copy is not counted.
        state.PauseTiming();
        std::memcpy(G.data(), P.G.data(), G.size() * sizeof(double));
        state.ResumeTiming();
        std::int32_t code;
#ifdef QUORVEL_BENCH_PLAIN
        // The else before the #endif takes the braced block as its branch. Without the macro both
        // vanish and the block runs unconditionally, whatever plain_engine says.
        if (plain_engine)
            code = complex ? quorvel::reference::complex_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(),
                                                   F.im.data(), G.data(), P.p, P.q, n, n, L.data(),
                                                   Li.data(), d.data())
                           : quorvel::reference::real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(),
                                                G.data(), P.p, P.q, n, n, L.data(), d.data());
        else
#endif
        {
            (void)plain_engine;
            code = complex ? complex_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(),
                                            F.im.data(), G.data(), P.p, P.q, n, n, L.data(),
                                            Li.data(), d.data())
                           : real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), G.data(),
                                         P.p, P.q, n, n, L.data(), d.data());
        }
        // Together these two make the code and the writes to L, Li and d count as used, so the
        // compiler cannot drop them.
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
        if (code != 0) state.SkipWithError("the factorization broke down");
    }
    // Bytes of one call: n = 1024 gives 1024 * 1024 * 8 = 8388608 for real and twice that,
    // 16777216, for complex.
    const double bytes = double(n) * n * sizeof(double) * (complex ? 2 : 1);
    // The invariant rate multiplies the bytes of one call by the iteration count before dividing
    // by the time, so the figure does not depend on how many iterations ran.
    state.counters["bytes_written/s"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate,
                           benchmark::Counter::kIs1024);
}

// Registers 4 * 3 = 12 pairs per case. The order {n, w} must match range(0) and range(1) in run.
void args(benchmark::internal::Benchmark *b) {
    for (std::int64_t n : {256, 1024, 4096, 8192})
        for (std::int64_t w : {2, 8, 32}) b->Args({n, w});
    b->ArgNames({"n", "p+q"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

// The flags after the case name are plain_engine, complex and banded, in that order.
BENCHMARK_CAPTURE(run, real_shift, false, false, false)->Apply(args);
BENCHMARK_CAPTURE(run, real_band, false, false, true)->Apply(args);
BENCHMARK_CAPTURE(run, complex_shift, false, true, false)->Apply(args);
BENCHMARK_CAPTURE(run, complex_band, false, true, true)->Apply(args);
#ifdef QUORVEL_BENCH_PLAIN
// These need the macro: without it run ignores plain_engine and would time the ordinary engine
// under a plain name.
BENCHMARK_CAPTURE(run, plain_real_shift, true, false, false)->Apply(args);
BENCHMARK_CAPTURE(run, plain_real_band, true, false, true)->Apply(args);
BENCHMARK_CAPTURE(run, plain_complex_shift, true, true, false)->Apply(args);
BENCHMARK_CAPTURE(run, plain_complex_band, true, true, true)->Apply(args);
#endif

BENCHMARK_MAIN();
