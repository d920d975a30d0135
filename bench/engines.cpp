// This build's engine and an earlier one, loaded with dlopen, behind one call.
#include "engines.hpp"

#include "quorvel.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

std::int32_t engine::call(const problem &P, double *G, double *L, double *d,
                          unsigned threads) const {
    const std::int32_t *counts = P.F.counts.data(), *cols = P.F.cols.data();
    const double *vals = P.F.re.data();
    if (!reads_environment)
        return threads == 1 ? alone(counts, cols, vals, G, P.p, P.q, P.n, P.n, L, d)
                            : threaded(counts, cols, vals, G, P.p, P.q, P.n, P.n, L, d, threads);
    if (threads == 0) unsetenv("QUORVEL_THREADS");
    else setenv("QUORVEL_THREADS", std::to_string(threads).c_str(), 1);
    const std::int32_t code = alone(counts, cols, vals, G, P.p, P.q, P.n, P.n, L, d);
    unsetenv("QUORVEL_THREADS");
    return code;
}

engine this_build() {
    return engine{"after", real_ldl_gs, quorvel_real_ldl_gs_threads, false};
}

engine earlier_build(const std::string &path) {
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const void *sym = lib != nullptr ? dlsym(lib, "real_ldl_gs") : nullptr;
    if (sym == nullptr) {
        std::fprintf(stderr, "peers: cannot load the earlier engine %s: %s\n", path.c_str(),
                     dlerror());
        std::exit(2);
    }
    engine E{"before", nullptr, nullptr, true};
    std::memcpy(&E.alone, &sym, sizeof sym);
    return E;
}

times time_call(const engine &E, const problem &P, double *G, double *L, double *d,
                unsigned threads, std::int32_t *code) {
    std::memcpy(G, P.G.data(), P.G.size() * sizeof(double)); // untimed
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    *code = E.call(P, G, L, d, threads);
    times t;
    t.wall = seconds_since(t0);
    t.cpu = cpu_seconds() - c0;
    return t;
}

} // namespace bench
