// Helpers that cannot be started.  This executable replaces pthread_create, forwarding to the C
// library's until the k-th call of a driver call, which fails as on a machine out of threads; the
// call must still finish on the threads it has, to the bits of one thread.  AddressSanitizer
// intercepts pthread_create itself, so under it the test is skipped; under ThreadSanitizer the
// forward reaches its interceptor, which then sees every thread that starts.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QT_OWN_CREATE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QT_OWN_CREATE 0
#endif
#endif
#ifndef QT_OWN_CREATE
#define QT_OWN_CREATE 1
#endif

namespace {

struct spy_state {
    long calls = 0;
    long fail_from = 0; // 1-based number of the first call that fails; 0: none
};
spy_state spy;

} // namespace

#if QT_OWN_CREATE
extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    using create_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const create_fn next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
    ++spy.calls;
    if (spy.fail_from != 0 && spy.calls >= spy.fail_from) return EAGAIN;
    return next(thread, attr, start, arg);
}
#endif

namespace {

// The Toeplitz matrix t_k = 1/(k + 1) on 8 threads, with the k-th helper and all after it
// refused: k = 1 leaves the caller alone with the whole team's share of the work.
TEST(Threads, HelpersThatCannotStartLeaveTheirWorkToTheOthers) {
#if defined(QUORVEL_TESTS_REFERENCE_ENGINE)
    GTEST_SKIP() << "the reference engine runs on the caller's thread alone";
#elif !QT_OWN_CREATE
    GTEST_SKIP() << "built with AddressSanitizer, which owns pthread_create";
#else
    const std::uint32_t n = 2048;
    const qt::sparse F = qt::down_shift(n);
    const qt::threads_setting threads;
    for (bool cx : {false, true}) {
        const qt::vec G = qt::spd_toeplitz_generator(n, cx);
        threads.set("1");
        const qt::factor_run want = qt::run_driver(F, G, 1, 1, n, cx, n);
        threads.set("8");
        for (long k : {1, 2, 5, 7}) {
            spy = spy_state{};
            spy.fail_from = k;
            const qt::factor_run got = qt::run_driver(F, G, 1, 1, n, cx, n);
            const long calls = spy.calls;
            spy.fail_from = 0;
            const std::string where = std::string(cx ? "complex" : "real") + ", helper " +
                                      std::to_string(k) + " refused";
            EXPECT_EQ(calls, k) << where << ": no helper tried after the first refusal";
            EXPECT_EQ(got.code, want.code) << where;
            EXPECT_TRUE(qt::same_bits(got.G, want.G) && qt::same_bits(got.L_re, want.L_re) &&
                        qt::same_bits(got.L_im, want.L_im) && qt::same_bits(got.d, want.d))
                << where;
        }
    }
#endif
}

} // namespace
