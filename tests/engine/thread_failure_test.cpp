// The team of helper threads as a caller sees it.  This executable replaces pthread_create,
// counting the calls and forwarding them to the C library's until the k-th, which fails as on a
// machine out of threads.  AddressSanitizer intercepts pthread_create itself, so under it the
// tests that count are skipped; under ThreadSanitizer the forward reaches its interceptor, which
// then sees every thread that starts.  The team lives as long as the process, so each case that
// must start from no helpers at all runs in a child process of its own (not under
// ThreadSanitizer, which cannot start threads in a child of fork).
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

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
// ThreadSanitizer cannot start threads in a child of fork, its own thread being in the parent
#if defined(__SANITIZE_THREAD__)
#define QT_FORK_THREADS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QT_FORK_THREADS 0
#endif
#endif
#ifndef QT_FORK_THREADS
#define QT_FORK_THREADS 1
#endif

namespace {

// atomic: concurrent calls may create helpers at the same time
struct spy_state {
    std::atomic<long> calls{0};
    std::atomic<long> fail_from{0}; // 1-based number of the first call that fails; 0: none
    void reset() {
        calls = 0;
        fail_from = 0;
    }
};
spy_state spy;

} // namespace

#if QT_OWN_CREATE
extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    using create_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const create_fn next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
    const long call = ++spy.calls, fail_from = spy.fail_from;
    if (fail_from != 0 && call >= fail_from) return EAGAIN;
    return next(thread, attr, start, arg);
}
#endif

namespace {

constexpr std::uint32_t kRows = 2048; // enough for the threaded export to share out

bool same_run(const qt::factor_run &a, const qt::factor_run &b) {
    return a.code == b.code && qt::same_bits(a.G, b.G) && qt::same_bits(a.L_re, b.L_re) &&
           qt::same_bits(a.L_im, b.L_im) && qt::same_bits(a.d, b.d);
}

// `body` in a child process, which starts without the parent's helpers; true when it exits 0
template <class Body> bool in_child(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(body() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// the helpers the process may have: one fewer than the processors it may run on, at most 11
[[maybe_unused]] long helpers_allowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return std::min(CPU_COUNT(&set), 12) - 1;
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The Toeplitz matrix t_k = 1/(k + 1) on 8 threads, with the k-th helper and all after it
// refused: k = 1 leaves the caller alone with the whole team's share of the work.
TEST(Threads, HelpersThatCannotStartLeaveTheirWorkToTheOthers) {
#if defined(QUORVEL_TESTS_REFERENCE_ENGINE)
    GTEST_SKIP() << "the reference engine runs on the caller's thread alone";
#elif !QT_OWN_CREATE
    GTEST_SKIP() << "built with AddressSanitizer, which owns pthread_create";
#else
    if (!QT_FORK_THREADS) GTEST_SKIP() << "ThreadSanitizer starts no threads in a forked child";
    const qt::sparse F = qt::down_shift(kRows);
    for (bool cx : {false, true}) {
        const qt::vec G = qt::spd_toeplitz_generator(kRows, cx);
        const qt::factor_run want = qt::run_driver(F, G, 1, 1, kRows, cx, kRows);
        for (long k : {1, 2, 5, 7}) {
            const std::string where = std::string(cx ? "complex" : "real") + ", helper " +
                                      std::to_string(k) + " refused";
            EXPECT_TRUE(in_child([&] {
                spy.reset();
                spy.fail_from = k;
                const qt::factor_run got = qt::run_driver(F, G, 1, 1, kRows, cx, kRows, 8);
                const long calls = spy.calls;
                spy.fail_from = 0;
                // on fewer than 8 processors the team is smaller and may not reach the k-th
                return calls == std::min(k, helpers_allowed()) && same_run(got, want);
            })) << where << ": no helper tried after the first refusal, same bits";
        }
    }
#endif
}

// real_ldl_gs and complex_ldl_gs start no thread, at a size the threaded export shares out and
// whatever QUORVEL_THREADS, which earlier drivers read, says.
TEST(Threads, DriversStartNoThread) {
#if !QT_OWN_CREATE
    GTEST_SKIP() << "built with AddressSanitizer, which owns pthread_create";
#else
    const qt::sparse F = qt::down_shift(kRows);
    setenv("QUORVEL_THREADS", "8", 1);
    for (bool cx : {false, true}) {
        spy.reset();
        const qt::factor_run got =
            qt::run_driver(F, qt::spd_toeplitz_generator(kRows, cx), 1, 1, kRows, cx, kRows);
        EXPECT_EQ(got.code, 0);
        EXPECT_EQ(spy.calls.load(), 0) << (cx ? "complex" : "real");
    }
    unsetenv("QUORVEL_THREADS");
#endif
}

// The helpers are created by the first call that needs them and kept: later calls start none,
// and while no call runs they sleep instead of spinning.
TEST(Threads, HelpersAreKeptAndParkedBetweenCalls) {
#if defined(QUORVEL_TESTS_REFERENCE_ENGINE)
    GTEST_SKIP() << "the reference engine runs on the caller's thread alone";
#endif
    if (!QT_FORK_THREADS) GTEST_SKIP() << "ThreadSanitizer starts no threads in a forked child";
    const qt::sparse F = qt::down_shift(kRows);
    const qt::vec G = qt::spd_toeplitz_generator(kRows, false);
    const qt::factor_run want = qt::run_driver(F, G, 1, 1, kRows, false, kRows);
    EXPECT_TRUE(in_child([&] {
        bool ok = same_run(qt::run_driver(F, G, 1, 1, kRows, false, kRows, 4), want);
        const long first = spy.calls;
        for (int k = 0; k < 3; ++k) ok = ok && same_run(qt::run_driver(F, G, 1, 1, kRows, false, kRows, 4), want);
        ok = ok && spy.calls == first;
#if QT_OWN_CREATE
        ok = ok && first >= std::min(1L, helpers_allowed()); // none on a single processor
#endif
        // parked helpers use no processor time: spinning ones would use a quarter second each
        const double before = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return ok && cpu_seconds() - before < 0.05;
    })) << "same bits; no helper created after the first call; idle helpers asleep";
}

// A process made by fork has none of its parent's helpers; its calls make their own.
TEST(Threads, ForkedChildMakesItsOwnHelpers) {
    if (!QT_FORK_THREADS) GTEST_SKIP() << "ThreadSanitizer starts no threads in a forked child";
    const qt::sparse F = qt::down_shift(kRows);
    const qt::vec G = qt::spd_toeplitz_generator(kRows, true);
    const qt::factor_run want = qt::run_driver(F, G, 1, 1, kRows, true, kRows);
    EXPECT_TRUE(in_child([&] {
        const bool parent = same_run(qt::run_driver(F, G, 1, 1, kRows, true, kRows, 0), want);
        return parent && in_child([&] {
                   return same_run(qt::run_driver(F, G, 1, 1, kRows, true, kRows, 0), want);
               });
    }));
}

// Calls from several threads at once share one team: each gets what is free, down to the
// caller's thread alone, and each gets the bits of one thread.
TEST(Threads, ConcurrentCallsShareTheTeam) {
    const qt::sparse F = qt::down_shift(kRows);
    for (bool cx : {false, true}) {
        const qt::vec G = qt::spd_toeplitz_generator(kRows, cx);
        const qt::factor_run want = qt::run_driver(F, G, 1, 1, kRows, cx, kRows);
        std::vector<int> ok(6, 0);
        std::vector<std::thread> callers;
        for (std::size_t c = 0; c < ok.size(); ++c)
            callers.emplace_back([&, c] {
                bool all = true;
                for (int rep = 0; rep < 3; ++rep)
                    all = all && same_run(qt::run_driver(F, G, 1, 1, kRows, cx, kRows, 0), want);
                ok[c] = all;
            });
        for (std::thread &t : callers) t.join();
        for (std::size_t c = 0; c < ok.size(); ++c)
            EXPECT_TRUE(ok[c]) << (cx ? "complex" : "real") << ", caller " << c;
    }
}

} // namespace
