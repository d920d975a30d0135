// Allocation failure in the one-pass forward substitution: its one allocation (scratch vector and
// column buffer together) refused must give code 1 before anything is read or written -- every
// array lies in an inaccessible mapping, so a single access faults -- and leave nothing allocated.
#include "guarded.hpp"
#include "problems.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>

namespace {

using namespace hardening;

// Column count of B. It sizes nb below and is also handed to the engine by run, so both follow a
// change made here.
constexpr std::uint32_t kRhs = 2;

// The arrays come from the caller and only the shape and the real/complex choice from P, so the
// same problem can be run once on ordinary vectors and once on inaccessible mappings. The real
// driver takes no im.
std::int32_t run(const Problem &P, std::int32_t *counts, std::int32_t *cols, double *re, double *im,
                 double *G, double *B, double *diag, double *d) {
    const Shape &s = P.s;
    if (P.complex)
        return quorvel_complex_forward(counts, cols, re, im, G, s.p, s.q, s.n, s.m, B, kRhs, s.n,
                                       diag, d, 0);
    return quorvel_real_forward(counts, cols, re, G, s.p, s.q, s.n, s.m, B, kRhs, s.n, diag, d, 0);
}

TEST(ForwardAllocationFailure, TheOneAllocationRefused) {
    ASSERT_TRUE(heap_watch("libquorvel"));
    const Shape shapes[] = {{0, 1, 1, 0}, {1, 1, 0, 1}, {3, 1, 1, 3}, {5, 3, 2, 4}, {2, 6, 1, 2}};
    for (const Shape &s : shapes)
        for (bool complex : {false, true}) {
            const Problem P = make_problem(s, complex, Op::shift, Sign::pos);
            SCOPED_TRACE(name(s, complex, Op::shift, Sign::pos));
            // A complex element takes two doubles in B and diag, while d stays at one per column:
            // with n = 3, nb is 12 for complex and 6 for real.
            const std::size_t w = complex ? 2 : 1, nb = w * s.n * kRhs;

            std::vector<std::int32_t> counts = P.counts, cols = P.cols;
            std::vector<double> re = P.re, im = P.im, G = P.G, B(nb, 1.0), diag(w * s.m), d(s.m);
            heap_reset();
            EXPECT_EQ(run(P, counts.data(), cols.data(), re.data(), im.data(), G.data(), B.data(),
                          diag.data(), d.data()), 0);
            // This count is what makes refusing request 1 enough below; a second allocation would
            // need a loop over k.
            EXPECT_EQ(heap_log().counted, 1) << "one allocation for the whole call";
            EXPECT_EQ(heap_log().live, 0);

            heap_reset();
            // Has to follow heap_reset, which clears the refusal. Only requests from libquorvel
            // code count, so the label string built in between does not use up number 1.
            heap_fail_at(1);
            Guarded<std::int32_t> fc(s.n, Guard::none), fcols(P.cols.size(), Guard::none);
            Guarded<double> fre(P.re.size(), Guard::none), fim(P.im.size(), Guard::none);
            Guarded<double> fG(P.G.size(), Guard::none), fB(nb, Guard::none),
                fdiag(w * s.m, Guard::none), fd(s.m, Guard::none);
            fault_label(name(s, complex, Op::shift, Sign::pos) + ", allocation refused");
            const std::int32_t code = run(P, fc.data(), fcols.data(), fre.data(), fim.data(),
                                          fG.data(), fB.data(), fdiag.data(), fd.data());
            // Read before heap_reset, which zeroes the refused and live counts.
            const HeapLog log = heap_log();
            heap_reset();
            EXPECT_EQ(log.refused, 1);
            EXPECT_EQ(code, 1);
            EXPECT_EQ(log.live, 0);
        }
}

} // namespace
