// The process-wide team: helpers created when a call first needs them, each parked on a futex
// word of its own between jobs, and handed out to calls one by one, so that calls running at the
// same time share max_team - 1 helpers instead of starting their own.
#include "team.hpp"

#include "processor.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <new>

namespace quorvel {
namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void futex_wait(std::atomic<std::uint32_t> *word, std::uint32_t expected, long bound_ns) {
    timespec bound{bound_ns / 1000000000, bound_ns % 1000000000};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), FUTEX_WAIT_PRIVATE, expected,
            bound_ns > 0 ? &bound : nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t> *word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

// One helper's mailbox.  `state` is the futex word both sides sleep on:
//   idle -> posted   by the call that took the helper, after writing body, ctx, t and size
//   posted -> waited by that call, when it goes to sleep before the helper is done
//   posted|waited -> done   by the helper, when the body has returned (a wake-up if waited)
//   done -> idle     by the call, which then hands the helper back to the pool
enum : std::uint32_t { idle = 0, posted = 1, waited = 2, done = 3 };

struct alignas(64) helper {
    std::atomic<std::uint32_t> state{idle};
    void (*body)(unsigned, unsigned, void *) = nullptr;
    void *ctx = nullptr;
    unsigned t = 0, size = 0;
};

constexpr unsigned max_helpers = max_team - 1;

// The pool's shared state:
//   free      written by calls (take, give back) and new helpers; read by calls; bit k: helper k
//             exists and belongs to no call
//   created   written under `grow` only; how many helpers exist
//   cap       written once under `grow`: helpers the process may have
struct pool {
    helper helpers[max_helpers];
    alignas(64) std::atomic<std::uint32_t> free{0};
    std::mutex grow;
    unsigned created = 0, cap = 0;
};

alignas(pool) unsigned char pool_storage[sizeof(pool)];

// a child of fork has none of the helpers: it starts an empty pool
void empty_pool_in_child() { new (pool_storage) pool; }

pool &the_pool() {
    // never destroyed: parked helpers may outlive every static destructor
    static pool *p = [] {
        pthread_atfork(nullptr, nullptr, empty_pool_in_child);
        return new (pool_storage) pool;
    }();
    return *p;
}

void *helper_main(void *arg) {
    helper &h = *static_cast<helper *>(arg);
    for (;;) {
        std::uint32_t s = h.state.load(std::memory_order_acquire);
        while (s == idle || s == done) { // parked until a call posts a job
            futex_wait(&h.state, s, 0);
            s = h.state.load(std::memory_order_acquire);
        }
        h.body(h.t, h.size, h.ctx);
        if (h.state.exchange(done, std::memory_order_acq_rel) == waited) futex_wake(&h.state, 1);
    }
    return nullptr;
}

// up to `want` helpers out of the free ones into ids; returns how many
unsigned take_free(pool &P, unsigned want, unsigned *ids) {
    std::uint32_t mask = P.free.load(std::memory_order_acquire), got;
    unsigned n;
    do {
        got = 0;
        n = 0;
        for (std::uint32_t m = mask; m != 0 && n < want; m &= m - 1, ++n) got |= m & (~m + 1);
    } while (!P.free.compare_exchange_weak(mask, mask & ~got, std::memory_order_acquire));
    for (unsigned k = 0; got != 0; got &= got - 1) ids[k++] = static_cast<unsigned>(__builtin_ctz(got));
    return n;
}

// new helpers, up to the process's cap, straight into ids; stops at the first one refused
unsigned create(pool &P, unsigned want, unsigned *ids) {
    std::lock_guard<std::mutex> lock(P.grow);
    if (P.cap == 0) P.cap = processors_for_caller() - 1; // the caller is the last member
    const unsigned cap = P.cap < max_helpers ? P.cap : max_helpers;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, team_helper_stack);
    unsigned n = 0;
    while (n < want && P.created < cap) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, helper_main, &P.helpers[P.created]) != 0) break;
        ids[n++] = P.created++;
    }
    pthread_attr_destroy(&attr);
    return n;
}

} // namespace

unsigned processors_for_caller() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int cpus = CPU_COUNT(&set);
    return cpus < 1 ? 1 : cpus < static_cast<int>(max_team) ? static_cast<unsigned>(cpus) : max_team;
}

void run_team(unsigned wanted, void (*body)(unsigned, unsigned, void *), void *ctx) {
    if (wanted > max_team) wanted = max_team;
    unsigned ids[max_helpers];
    unsigned got = 0;
    if (wanted > 1) {
        pool &P = the_pool();
        got = take_free(P, wanted - 1, ids);
        if (got < wanted - 1) got += create(P, wanted - 1 - got, ids + got);
        const unsigned size = got + 1;
        for (unsigned k = 0; k < got; ++k) {
            helper &h = P.helpers[ids[k]];
            h.body = body;
            h.ctx = ctx;
            h.t = k + 1;
            h.size = size;
            h.state.store(posted, std::memory_order_release);
            futex_wake(&h.state, 1);
        }
        body(0, size, ctx);
        for (unsigned k = 0; k < got; ++k) { // each helper done, then back to the pool
            helper &h = P.helpers[ids[k]];
            const std::int64_t start = now_ns();
            while (h.state.load(std::memory_order_acquire) != done && now_ns() - start < team_spin_ns)
                spin_pause();
            std::uint32_t s = posted;
            if (h.state.compare_exchange_strong(s, waited, std::memory_order_acq_rel))
                s = waited;
            while (s != done) {
                futex_wait(&h.state, waited, 0);
                s = h.state.load(std::memory_order_acquire);
            }
            h.state.store(idle, std::memory_order_relaxed);
        }
        std::uint32_t back = 0;
        for (unsigned k = 0; k < got; ++k) back |= std::uint32_t{1} << ids[k];
        P.free.fetch_or(back, std::memory_order_release);
        return;
    }
    body(0, 1, ctx);
}

void progress_signal::announce() {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) futex_wake(&epoch_, INT_MAX);
}

void progress_signal::idle(std::uint32_t seen, std::int64_t &since) {
    const std::int64_t t = now_ns();
    if (since == 0) since = t;
    if (t - since < team_spin_ns) {
        spin_pause();
        return;
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    futex_wait(&epoch_, seen, team_sleep_bound_ns);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace quorvel
