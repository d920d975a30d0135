// Allocation failure in the engine: each allocation of a call is refused in turn (the 1st, the
// 2nd, ...) until the call succeeds.  A refused scratch vector must give code 1 before anything is
// read or written: every array the engine is given lies in an inaccessible mapping, so a single
// access faults.  Nothing may stay allocated, and the successful run gives the ordinary bits.
#include "guarded.hpp"
#include "problems.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>

namespace {

using namespace hardening;

std::int32_t run(const Problem &P, std::int32_t *counts, std::int32_t *cols, double *re, double *im,
                 double *G, double *Lre, double *Lim, double *d) {
    const Shape &s = P.s;
    if (P.complex)
        return complex_ldl_gs(counts, cols, re, im, G, s.p, s.q, s.n, s.m, Lre, Lim, d);
    return real_ldl_gs(counts, cols, re, G, s.p, s.q, s.n, s.m, Lre, d);
}

TEST(EngineAllocationFailure, EachAllocationRefusedInTurn) {
    ASSERT_TRUE(heap_watch("libquorvel"));
    const Shape shapes[] = {{0, 1, 1, 0}, {1, 1, 0, 1}, {3, 1, 1, 3}, {5, 3, 2, 4}, {2, 6, 1, 2}};
    for (const Shape &s : shapes)
        for (bool complex : {false, true}) {
            const Problem P = make_problem(s, complex, Op::shift, Sign::pos);
            SCOPED_TRACE(name(s, complex, Op::shift, Sign::pos));
            const std::size_t nm = static_cast<std::size_t>(s.n) * s.m;

            // the ordinary run: its result, and how many allocations it makes
            std::vector<std::int32_t> counts = P.counts, cols = P.cols;
            std::vector<double> re = P.re, im = P.im, G = P.G, Lre(nm), Lim(complex ? nm : 0), d(s.m);
            heap_reset();
            const std::int32_t want = run(P, counts.data(), cols.data(), re.data(), im.data(),
                                          G.data(), Lre.data(), Lim.data(), d.data());
            const long sites = heap_log().counted;
            EXPECT_EQ(want, 0);
            EXPECT_EQ(sites, 1) << "the engine allocates its scratch vector and nothing else";
            EXPECT_EQ(heap_log().live, 0);

            for (long k = 1; k <= sites; ++k) {
                heap_reset();
                heap_fail_at(k);
                // code 1 means nothing read or written: a single access to these faults
                Guarded<std::int32_t> fc(s.n, Guard::none), fcols(P.cols.size(), Guard::none);
                Guarded<double> fre(P.re.size(), Guard::none), fim(P.im.size(), Guard::none);
                Guarded<double> fG(P.G.size(), Guard::none), fLre(nm, Guard::none),
                    fLim(complex ? nm : 0, Guard::none), fd(s.m, Guard::none);
                fault_label(name(s, complex, Op::shift, Sign::pos) + ", allocation " +
                            std::to_string(k) + " refused");
                const std::int32_t code = run(P, fc.data(), fcols.data(), fre.data(), fim.data(),
                                              fG.data(), fLre.data(), fLim.data(), fd.data());
                const HeapLog log = heap_log();
                heap_reset();
                EXPECT_EQ(log.refused, 1);
                EXPECT_EQ(code, 1) << "allocation " << k << " refused";
                EXPECT_EQ(log.live, 0) << "leaked after refusing allocation " << k;
            }
        }
}

} // namespace
