// Return code 1.  This executable replaces malloc (glibc lets a program define malloc, free,
// calloc and realloc and forward them to __libc_malloc and friends), so that an allocation can be
// made to fail: for k = 1, 2, ... the k-th allocation inside one driver call fails, until a call
// gets through.  A failed call must return 1 and leave G, L and d untouched; the call that gets
// through shows how many allocations a call makes (one) and how large the scratch vector is.
// AddressSanitizer owns malloc itself, so under it the test is skipped.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QT_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QT_OWN_MALLOC 0
#endif
#endif
#ifndef QT_OWN_MALLOC
#define QT_OWN_MALLOC 1
#endif

namespace {

struct spy_state {
    bool armed = false;
    bool null_for_zero = false; // answer malloc(0) with NULL, as C allows
    long calls = 0;
    long fail_at = 0; // 1-based number of the call that fails; 0: none
    std::size_t largest = 0;
};
spy_state spy;

} // namespace

#if QT_OWN_MALLOC
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

// exported (the build hides symbols by default) so that the library's calls reach it
__attribute__((visibility("default"))) void *malloc(std::size_t size) {
    if (spy.armed) {
        ++spy.calls;
        spy.largest = std::max(spy.largest, size);
        if (spy.calls == spy.fail_at) return nullptr;
        if (size == 0 && spy.null_for_zero) return nullptr;
    }
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void free(void *ptr) { __libc_free(ptr); }
__attribute__((visibility("default"))) void *calloc(std::size_t count, std::size_t size) {
    return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void *realloc(void *ptr, std::size_t size) {
    return __libc_realloc(ptr, size);
}
}
#endif

namespace {

using qt::vec;

// the driver on the buffers of `run`, allocating nothing itself
[[maybe_unused]] std::int32_t call(const qt::sparse &F, qt::factor_run &run, std::uint32_t p,
                                   std::uint32_t q, std::uint32_t m, bool cx,
                                   int threads = qt::parts_driver) {
    return qt::call_driver(F, run, p, q, m, cx, threads);
}

struct shape {
    std::uint32_t p, q, n, m;
};
// m = 0 still allocates; p = q = 0 with m >= 1 fails with 1 before it could fail with 2
const shape kShapes[] = {{2, 1, 10, 10}, {1, 3, 5, 2}, {2, 1, 4, 0}, {0, 0, 3, 2}, {7, 2, 3, 3}};

TEST(ReturnCode1, FailedAllocationTouchesNothing) {
#if !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    qt::source src(51);
    for (bool cx : {false, true})
        for (const shape &s : kShapes) {
            const std::string where = std::string(cx ? "complex" : "real") + " p=" +
                                      std::to_string(s.p) + " q=" + std::to_string(s.q) +
                                      " n=" + std::to_string(s.n) + " m=" + std::to_string(s.m);
            const qt::sparse F = qt::random_lower(s.n, src, cx);
            const vec G = src.values((cx ? 2 : 1) * std::size_t{s.n} * (s.p + s.q));
            for (long k = 1;; ++k) {
                qt::factor_run run = qt::run_driver(F, G, s.p, s.q, 0, cx, s.n); // buffers only
                spy = spy_state{};
                spy.fail_at = k;
                spy.armed = true; // only around the driver call
                run.code = call(F, run, s.p, s.q, s.m, cx);
                spy.armed = false;
                if (spy.calls < k) { // got through: exactly one allocation, of the full scratch
                    EXPECT_EQ(run.code, s.p + s.q == 0 && s.m > 0 ? 2 : 0) << where;
                    EXPECT_EQ(k, 2) << where << ": allocations per call";
                    const std::size_t want = std::max({s.p, s.q, s.n}) * (cx ? 2 : 1) * sizeof(double);
                    EXPECT_GE(spy.largest, want) << where;
                    break;
                }
                ASSERT_EQ(run.code, 1) << where << ", allocation " << k << " failed";
                EXPECT_TRUE(qt::same_bits(G, run.G)) << where;
                EXPECT_EQ(run.L_re, vec(std::size_t{s.n} * s.n, qt::kSentinel)) << where;
                EXPECT_EQ(run.L_im, vec(cx ? std::size_t{s.n} * s.n : 0, qt::kSentinel)) << where;
                EXPECT_EQ(run.d, vec(s.n, qt::kSentinel)) << where;
            }
        }
#endif
}

// The drivers allocate their scratch vector and nothing else, also for a call that the threaded
// export would share among threads, and whatever QUORVEL_THREADS, which earlier drivers read, says.
TEST(ReturnCode1, DriversAllocateOnlyTheirScratchAtAnySize) {
#if !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const std::uint32_t n = 4096;
    const qt::sparse F = qt::down_shift(n);
    setenv("QUORVEL_THREADS", "8", 1);
    for (bool cx : {false, true}) {
        qt::factor_run run = qt::run_driver(F, qt::spd_toeplitz_generator(n, cx), 1, 1, 0, cx, n);
        spy = spy_state{};
        spy.armed = true;
        run.code = call(F, run, 1, 1, n, cx);
        spy.armed = false;
        EXPECT_EQ(run.code, 0) << (cx ? "complex" : "real");
        EXPECT_EQ(spy.calls, 1) << (cx ? "complex" : "real") << ": allocations";
        EXPECT_EQ(spy.largest, n * (cx ? 2 : 1) * sizeof(double)) << (cx ? "complex" : "real");
    }
    unsetenv("QUORVEL_THREADS");
#endif
}

// A threaded call large enough for several threads allocates their shared state after the
// scratch vector; when that fails, the call runs on the caller's thread alone, to the same bits.
TEST(ReturnCode1, NoRoomForThreadsRunsOnTheCaller) {
#if defined(QUORVEL_TESTS_REFERENCE_ENGINE)
    GTEST_SKIP() << "the reference engine runs on the caller's thread alone";
#elif !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const std::uint32_t n = 2048;
    const qt::sparse F = qt::down_shift(n);
    for (bool cx : {false, true}) {
        const vec G = qt::spd_toeplitz_generator(n, cx);
        qt::factor_run want = qt::run_driver(F, G, 1, 1, 0, cx, n);
        want.code = call(F, want, 1, 1, n, cx);
        qt::factor_run got = qt::run_driver(F, G, 1, 1, 0, cx, n);
        spy = spy_state{};
        spy.fail_at = 2;
        spy.armed = true;
        got.code = call(F, got, 1, 1, n, cx, 4);
        spy.armed = false;
        EXPECT_EQ(spy.calls, 2) << (cx ? "complex" : "real") << ": allocations";
        EXPECT_EQ(got.code, want.code);
        EXPECT_TRUE(qt::same_bits(got.G, want.G) && qt::same_bits(got.L_re, want.L_re) &&
                    qt::same_bits(got.L_im, want.L_im) && qt::same_bits(got.d, want.d))
            << (cx ? "complex" : "real");
    }
#endif
}

// A team call with F banded allocates its rows' start positions after the scratch vector, then
// the team's state; when either fails, the call runs on the caller's thread, to the same bits.
TEST(ReturnCode1, NoRoomForABandedTeamRunsOnTheCaller) {
#if defined(QUORVEL_TESTS_REFERENCE_ENGINE)
    GTEST_SKIP() << "the reference engine runs on the caller's thread alone";
#elif !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const std::uint32_t n = 2048;
    qt::sparse F; // Z + 2^-14 (Z^2 + Z^3)
    F.n = n;
    F.counts.assign(n, 0);
    for (std::uint32_t j = 1; j < n; ++j)
        for (std::uint32_t b = std::min<std::uint32_t>(j, 3); b >= 1; --b)
            F.add(j, static_cast<std::int32_t>(j - b + 1), b == 1 ? 1.0 : 0x1p-14);
    for (bool cx : {false, true}) {
        const vec G = qt::spd_toeplitz_generator(n, cx);
        qt::factor_run want = qt::run_driver(F, G, 1, 1, 0, cx, n);
        want.code = call(F, want, 1, 1, n, cx);
        for (long k : {2, 3}) { // the positions, the team's state
            qt::factor_run got = qt::run_driver(F, G, 1, 1, 0, cx, n);
            spy = spy_state{};
            spy.fail_at = k;
            spy.armed = true;
            got.code = call(F, got, 1, 1, n, cx, 4);
            spy.armed = false;
            const std::string where = std::string(cx ? "complex" : "real") + ", allocation " +
                                      std::to_string(k) + " failed";
            EXPECT_EQ(spy.calls, k) << where << ": allocations";
            EXPECT_EQ(got.code, want.code) << where;
            EXPECT_TRUE(qt::same_bits(got.G, want.G) && qt::same_bits(got.L_re, want.L_re) &&
                        qt::same_bits(got.L_im, want.L_im) && qt::same_bits(got.d, want.d))
                << where;
        }
    }
#endif
}

// p = q = n = 0 asks for zero scratch elements, which is no failure even from an allocator that
// answers a request for zero bytes with NULL.
TEST(ReturnCode1, ZeroElementRequestIsNoFailure) {
#if !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const qt::sparse F = qt::down_shift(0);
    for (bool cx : {false, true}) {
        qt::factor_run run = qt::run_driver(F, {}, 0, 0, 0, cx, 0);
        spy = spy_state{};
        spy.null_for_zero = true;
        spy.armed = true;
        run.code = call(F, run, 0, 0, 0, cx);
        spy.armed = false;
        EXPECT_EQ(run.code, 0) << (cx ? "complex" : "real");
    }
#endif
}

// The drivers with row sums on a call the threaded export shares among threads: an allocation
// that fails either gives 1 with G, L, d and the sums untouched, or (the team's own) a call on
// the caller's thread with the bits, sums included, of the call that allocated everything.  The
// same for the drivers with the peak, whose sums the SPD matrix (d of one sign) leaves unmade.
TEST(ReturnCode1, RowSumsSurviveEveryFailedAllocation) {
#if !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const std::uint32_t n = 2048;
    const qt::sparse F = qt::down_shift(n);
    for (bool with_peak : {false, true})
        for (bool cx : {false, true}) {
            const vec G = qt::spd_toeplitz_generator(n, cx);
            double peak = qt::kSentinel, want_peak = qt::kSentinel;
            const auto ex = [&](qt::factor_run &run, vec &P, vec &N, double *top) {
                const quorvel_ldl_options o{4, QUORVEL_STORES_BY_SIZE, P.data(), N.data()};
                const std::int32_t *c = F.counts.data(), *k = F.cols.data();
                double *g = run.G.data(), *re = run.L_re.data(), *im = run.L_im.data();
                double *d = run.d.data();
                if (with_peak)
                    return cx ? quorvel_complex_ldl_gs_peak(c, k, F.re.data(), F.im.data(), g, 1,
                                                            1, n, n, re, im, d, &o, top)
                              : quorvel_real_ldl_gs_peak(c, k, F.re.data(), g, 1, 1, n, n, re, d,
                                                         &o, top);
                return cx ? quorvel_complex_ldl_gs_ex(c, k, F.re.data(), F.im.data(), g, 1, 1, n,
                                                      n, re, im, d, &o)
                          : quorvel_real_ldl_gs_ex(c, k, F.re.data(), g, 1, 1, n, n, re, d, &o);
            };
            qt::factor_run want = qt::run_driver(F, G, 1, 1, 0, cx, n);
            vec wP(n, qt::kSentinel), wN(n, qt::kSentinel);
            want.code = ex(want, wP, wN, &want_peak);
            ASSERT_EQ(want.code, 0);
            for (long k = 1;; ++k) {
                const std::string where = std::string(cx ? "complex" : "real") +
                                          (with_peak ? " with the peak" : "") + ", allocation " +
                                          std::to_string(k) + " failed";
                qt::factor_run got = qt::run_driver(F, G, 1, 1, 0, cx, n);
                vec P(n, qt::kSentinel), N(n, qt::kSentinel);
                spy = spy_state{};
                spy.fail_at = k;
                spy.armed = true;
                peak = qt::kSentinel;
                got.code = ex(got, P, N, &peak);
                spy.armed = false;
                if (got.code == 1) {
                    EXPECT_TRUE(qt::same_bits(G, got.G)) << where;
                    EXPECT_EQ(got.d, vec(n, qt::kSentinel)) << where;
                    EXPECT_EQ(P, vec(n, qt::kSentinel)) << where;
                    EXPECT_EQ(N, vec(n, qt::kSentinel)) << where;
                    EXPECT_EQ(peak, qt::kSentinel) << where;
                    continue;
                }
                ASSERT_EQ(got.code, 0) << where;
                EXPECT_TRUE(qt::same_bits(got.G, want.G) && qt::same_bits(got.L_re, want.L_re) &&
                            qt::same_bits(got.L_im, want.L_im) && qt::same_bits(got.d, want.d))
                    << where;
                if (!with_peak)
                    EXPECT_TRUE(qt::same_bits(P, wP) && qt::same_bits(N, wN)) << where << ": sums";
                else
                    EXPECT_TRUE(qt::same_bits(vec{peak}, vec{want_peak})) << where << ": peak";
                if (spy.calls < k) break; // nothing failed: every allocation of the call was tried
            }
        }
#endif
}

} // namespace
