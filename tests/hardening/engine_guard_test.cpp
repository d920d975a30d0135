// The drivers with every array they are given, and their own scratch vector, flush against an
// inaccessible page on one side and then the other, so that any read or write one element outside
// an array faults.  The guarded run must give exactly the bits of an ordinary run.
//
// The scratch vector is placed by the heap replacement of heap_hook.hpp, which also tells its
// size: the engine makes one allocation per call, of at most max(p, q, n, 1) elements.  Under
// AddressSanitizer the replacement cannot be linked; there its red zones watch the scratch.
#include "guarded.hpp"
#include "problems.hpp"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace hardening;

struct Out {
    std::int32_t code;
    std::vector<double> G, Lre, Lim, d;
};

// an ordinary run on vectors; L and d start as NaN so that untouched columns show
Out plain_run(const Problem &P) {
    const Shape &s = P.s;
    const std::size_t nm = static_cast<std::size_t>(s.n) * s.m;
    Out o{0, P.G, std::vector<double>(nm, std::nan("1")), {}, std::vector<double>(s.m, std::nan("1"))};
    if (P.complex) {
        o.Lim.assign(nm, std::nan("1"));
        o.code = complex_ldl_gs(P.counts.data(), P.cols.data(), P.re.data(), P.im.data(), o.G.data(),
                                s.p, s.q, s.n, s.m, o.Lre.data(), o.Lim.data(), o.d.data());
    } else {
        o.code = real_ldl_gs(P.counts.data(), P.cols.data(), P.re.data(), o.G.data(), s.p, s.q, s.n,
                             s.m, o.Lre.data(), o.d.data());
    }
    return o;
}

Out guarded_run(const Problem &P, Guard side) {
    const Shape &s = P.s;
    const std::size_t nm = static_cast<std::size_t>(s.n) * s.m;
    Guarded<std::int32_t> counts(P.counts, side), cols(P.cols, side);
    Guarded<double> re(P.re, side), im(P.im, side), G(P.G, side);
    Guarded<double> Lre(std::vector<double>(nm, std::nan("1")), side);
    Guarded<double> Lim(std::vector<double>(P.complex ? nm : 0, std::nan("1")), side);
    Guarded<double> d(std::vector<double>(s.m, std::nan("1")), side);
    Out o{};
#ifdef QUORVEL_HEAP_HOOK
    heap_reset();
    heap_guard(side);
#endif
    if (P.complex)
        o.code = complex_ldl_gs(counts.data(), cols.data(), re.data(), im.data(), G.data(), s.p, s.q,
                                s.n, s.m, Lre.data(), Lim.data(), d.data());
    else
        o.code = real_ldl_gs(counts.data(), cols.data(), re.data(), G.data(), s.p, s.q, s.n, s.m,
                             Lre.data(), d.data());
#ifdef QUORVEL_HEAP_HOOK
    const HeapLog log = heap_log();
    heap_reset();
    const std::size_t width = P.complex ? 2 : 1;
    EXPECT_EQ(log.counted, 1) << "the engine allocates its scratch vector and nothing else";
    EXPECT_EQ(log.live, 0) << "the scratch vector was not freed";
    EXPECT_LE(log.largest, std::max({s.p, s.q, s.n, 1u}) * width * sizeof(double))
        << "a scratch vector longer than max(p, q, n) would hide accesses beyond it";
#endif
    o.G = G.copy();
    o.Lre = Lre.copy();
    if (P.complex) o.Lim = Lim.copy();
    o.d = d.copy();
    return o;
}

// sizes 0..3, wide generators (p + q > n) and tall ones (n >> p + q), with m < n among them; the
// engine's row blocks (128 rows) and its widest generator reduced in one pass (p + q = 256) are
// straddled, since a blocked loop is where one element too many is easiest to touch
const Shape kShapes[] = {
    {0, 1, 1, 0},     {1, 1, 0, 1},     {1, 0, 1, 1},     {1, 1, 1, 1},   {2, 1, 1, 2},
    {3, 1, 1, 3},     {3, 1, 1, 1},     {2, 1, 2, 2},     {3, 3, 2, 3},   {2, 5, 3, 2},
    {1, 4, 4, 1},     {3, 0, 4, 3},     {40, 1, 1, 40},   {33, 2, 1, 33}, {65, 1, 3, 20},
    {64, 2, 2, 64},   {127, 1, 1, 127}, {128, 1, 1, 128}, {129, 1, 1, 129}, {129, 3, 2, 100},
    {257, 1, 1, 257}, {2, 128, 128, 2}, {4, 200, 57, 4},  {3, 1, 256, 3}};

TEST(EngineGuardPages, EveryArrayFlushAgainstAnInaccessiblePage) {
#ifdef QUORVEL_HEAP_HOOK
    ASSERT_TRUE(heap_watch("libquorvel"));
#endif
    for (const Shape &s : kShapes)
        for (bool complex : {false, true})
            for (Op op : {Op::shift, Op::none, Op::lower2})
                for (Sign sign : {Sign::pos, Sign::neg}) {
                    const Problem P = make_problem(s, complex, op, sign);
                    const std::string what = name(s, complex, op, sign);
                    SCOPED_TRACE(what);
                    const Out want = plain_run(P);
                    // the down-shift with the Toeplitz generator is definite: every step runs
                    if (op == Op::shift) {
                        EXPECT_EQ(want.code, 0);
                    }
                    for (Guard side : {Guard::after, Guard::before}) {
                        fault_label(what + (side == Guard::after ? ", guard after" : ", guard before"));
                        const Out got = guarded_run(P, side);
                        EXPECT_EQ(got.code, want.code);
                        EXPECT_TRUE(same_bits(got.G, want.G));
                        EXPECT_TRUE(same_bits(got.Lre, want.Lre));
                        EXPECT_TRUE(same_bits(got.Lim, want.Lim));
                        EXPECT_TRUE(same_bits(got.d, want.d));
                    }
                }
}

} // namespace
