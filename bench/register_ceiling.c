/* The machine's own scaling of vector arithmetic that touches no memory: a fixed amount of work
 * split among t threads, each running independent chains of multiplies, adds and divisions on the
 * widest vectors in registers.  No cache, page or bandwidth is shared, so what its times lose
 * against linear is the processors' clock (one busy core runs faster than eight) and what the host
 * gives the guest's processors; the batch benchmark times it beside the batches. */
#include <pthread.h>
#include <stdint.h>
#include <time.h>

typedef double v8 __attribute__((vector_size(64)));
typedef double v4 __attribute__((vector_size(32)));

enum { chains = 8 }; /* independent chains per thread: enough to fill the pipelines */

/* x <- x*a + b and z <- c / z per chain and pass: both stay near 1, never overflow or flush */
#define CHAINS_BODY(V)                                                                         \
    V x[chains], z[chains];                                                                    \
    const V a = (V){0} + 0.9999999, b = (V){0} + 1e-7, c = (V){0} + 1.0000001;               \
    for (int k = 0; k < chains; ++k) x[k] = z[k] = (V){0} + 1.0 + k * 1e-3;                   \
    for (uint64_t r = 0; r < passes; ++r)                                                      \
        for (int k = 0; k < chains; ++k) {                                                     \
            x[k] = x[k] * a + b;                                                               \
            z[k] = c / z[k];                                                                   \
        }                                                                                      \
    double s = 0.0;                                                                            \
    for (int k = 0; k < chains; ++k) s += x[k][0] + z[k][0];                                   \
    return s;

__attribute__((target("avx512f"))) static double chains512(uint64_t passes) { CHAINS_BODY(v8) }
__attribute__((target("avx2"))) static double chains256(uint64_t passes) { CHAINS_BODY(v4) }

struct part {
    uint64_t passes;
    double sum;
};

static void *run_part(void *arg) {
    struct part *p = arg;
    p->sum = __builtin_cpu_supports("avx512f") ? chains512(p->passes) : chains256(p->passes);
    return 0;
}

/* seconds for `passes` passes shared evenly among `threads` threads (at most 64) */
double register_ceiling(uint64_t passes, unsigned threads) {
    struct part parts[64];
    pthread_t id[64];
    if (threads < 1) threads = 1;
    if (threads > 64) threads = 64;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (unsigned t = 0; t < threads; ++t) parts[t].passes = passes / threads + (t < passes % threads);
    unsigned started = 1; /* the caller takes part 0, and the parts no thread could be made for */
    while (started < threads && pthread_create(&id[started], 0, run_part, &parts[started]) == 0)
        ++started;
    for (unsigned t = started; t < threads; ++t) run_part(&parts[t]);
    run_part(&parts[0]);
    for (unsigned t = 1; t < started; ++t) pthread_join(id[t], 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return (t1.tv_sec - t0.tv_sec) + 1e-9 * (t1.tv_nsec - t0.tv_nsec);
}
