// Helper threads for one call, started and joined inside it.
#include "team.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdlib>

#include <immintrin.h>

namespace quorvel {

unsigned team_budget() {
    if (const char *s = std::getenv("QUORVEL_THREADS"); s != nullptr && *s != '\0') {
        char *end = nullptr;
        const unsigned long k = std::strtoul(s, &end, 10);
        if (*end == '\0' && k >= 1) return k < max_team ? static_cast<unsigned>(k) : max_team;
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int cpus = CPU_COUNT(&set);
    return cpus < 1 ? 1 : cpus < static_cast<int>(max_team) ? static_cast<unsigned>(cpus) : max_team;
}

void relax(unsigned spins) {
    if (spins < 20000) _mm_pause();
    else sched_yield(); // the machine is shared: give the processor to whoever we wait for
}

namespace {

struct start {
    void (*body)(unsigned, unsigned, void *);
    void *ctx;
    unsigned t, size;
};

void *helper(void *arg) {
    const start &s = *static_cast<const start *>(arg);
    s.body(s.t, s.size, s.ctx);
    return nullptr;
}

// The helpers may run on the processors the caller may run on, less the one it is on: the system
// tends to queue a new thread behind its creator, and the caller, busy with the head of the work,
// would then keep it waiting for milliseconds.
bool away_from_caller(pthread_attr_t &attr) {
    cpu_set_t set;
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2 ||
        !CPU_ISSET(here, &set))
        return false;
    CPU_CLR(here, &set);
    return pthread_attr_setaffinity_np(&attr, sizeof set, &set) == 0;
}

// a helper's stack: far more than the phases use (their sweep state is under 100 KiB), and small
// enough for the C library to keep a whole team's for the next call
constexpr std::size_t helper_stack = std::size_t{2} << 20;

} // namespace

// Each helper goes to work as soon as it runs, while the caller is still starting the others:
// the body's work does not wait for the team to be complete.
void run_team(unsigned wanted, void (*body)(unsigned, unsigned, void *), void *ctx) {
    if (wanted > max_team) wanted = max_team;
    if (wanted < 1) wanted = 1;
    start starts[max_team];
    pthread_t threads[max_team];
    unsigned started = 0;
    pthread_attr_t attr;
    const bool have_attr = wanted > 1 && pthread_attr_init(&attr) == 0;
    // stacks of helper_stack bytes: the C library keeps those of finished threads for the next
    // ones, which it does not for a full team of the default size (8 MiB each)
    const bool sized = have_attr && pthread_attr_setstacksize(&attr, helper_stack) == 0;
    const bool placed = have_attr && away_from_caller(attr);
    const pthread_attr_t *use = sized || placed ? &attr : nullptr;
    for (unsigned t = 1; t < wanted; ++t) {
        starts[started] = start{body, ctx, t, wanted};
        if (pthread_create(&threads[started], use, helper, &starts[started]) != 0) break;
        ++started;
    }
    if (have_attr) pthread_attr_destroy(&attr);
    body(0, wanted, ctx);
    for (unsigned k = 0; k < started; ++k) pthread_join(threads[k], nullptr);
}

} // namespace quorvel
