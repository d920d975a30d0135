// This build's engine and an earlier one, loaded with dlopen, behind one call.
#include "engines.hpp"

#include "quorvel.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

namespace {

// The process clock adds up the time of all threads, so a busy team can accumulate more than the
// wall time.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

// A request for one thread goes to the plain driver, any other count to the threaded one if the
// engine has it. Without it the plain driver is called for every count and the environment carries
// the request: threads = 4 sets QUORVEL_THREADS to 4 for that call. P.n is passed twice, as n and
// as the number of steps.
std::int32_t engine::call(const problem &P, double *G, double *L, double *Li, double *d,
                          unsigned threads) const {
    const std::int32_t *counts = P.F.counts.data(), *cols = P.F.cols.data();
    const double *re = P.F.re.data(), *im = P.F.im.data();
    // Tested for the kind of this problem alone, since a library may export one threaded driver
    // and not the other.
    const bool environment = P.complex ? complex_threaded == nullptr : threaded == nullptr;
    if (environment) {
        // Zero leaves the choice to the engine, so the variable has to be absent, not set to 0.
        if (threads == 0) unsetenv("QUORVEL_THREADS");
        else setenv("QUORVEL_THREADS", std::to_string(threads).c_str(), 1);
    }
    std::int32_t code;
    if (P.complex)
        code = threads == 1 || environment
                   ? complex_alone(counts, cols, re, im, G, P.p, P.q, P.n, P.n, L, Li, d)
                   : complex_threaded(counts, cols, re, im, G, P.p, P.q, P.n, P.n, L, Li, d,
                                      threads);
    else
        code = threads == 1 || environment
                   ? alone(counts, cols, re, G, P.p, P.q, P.n, P.n, L, d)
                   : threaded(counts, cols, re, G, P.p, P.q, P.n, P.n, L, d, threads);
    // Cleared so that the count does not carry over into later calls. The environment belongs to
    // the whole process, so calls that take this path must not overlap.
    if (environment) unsetenv("QUORVEL_THREADS");
    return code;
}

// The initializers follow the member order of engine: name, real alone, real threaded, complex
// alone, complex threaded.
engine this_build() {
    return engine{"after", real_ldl_gs, quorvel_real_ldl_gs_threads, complex_ldl_gs,
                  quorvel_complex_ldl_gs_threads};
}

namespace {

// the row sums of the _ex drivers, n doubles each, kept between calls (the bench calls from one
// thread)
quorvel_ldl_options sums_for(std::uint32_t n, std::uint32_t threads) {
    // Shared by the real and complex wrappers of both the _ex and the _peak drivers. The returned
    // options point into these vectors, so they hold only until a call with a larger n reallocates
    // them.
    static std::vector<double> P, N;
    // The vectors grow together and never shrink, so testing P covers N too: after n = 8000 a call
    // with n = 4000 reuses the space, and only a new largest n pays for an allocation.
    if (P.size() < n) P.resize(n), N.resize(n);
    return quorvel_ldl_options{threads, QUORVEL_STORES_BY_SIZE, P.data(), N.data()};
}

// Adapts the _ex driver, which takes its thread count and buffers in an options struct, to the
// signature engine::call expects. The struct lives on this stack frame, for the length of the
// call.
std::int32_t real_threaded_sums(const std::int32_t *counts, const std::int32_t *cols,
                                const double *vals, double *G, std::uint32_t p, std::uint32_t q,
                                std::uint32_t n, std::uint32_t m, double *L, double *d,
                                std::uint32_t threads) {
    const quorvel_ldl_options o = sums_for(n, threads);
    return quorvel_real_ldl_gs_ex(counts, cols, vals, G, p, q, n, m, L, d, &o);
}

// Fills the alone slot: engine::call sends threads = 1 here, and passing a team of one keeps the
// row sums in that measurement as well.
std::int32_t real_sums(const std::int32_t *counts, const std::int32_t *cols, const double *vals,
                       double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                       std::uint32_t m, double *L, double *d) {
    return real_threaded_sums(counts, cols, vals, G, p, q, n, m, L, d, 1);
}

// The row sums are real numbers even for a complex L, so the same two buffers of n doubles serve
// here.
std::int32_t complex_threaded_sums(const std::int32_t *counts, const std::int32_t *cols,
                                   const double *re, const double *im, double *G, std::uint32_t p,
                                   std::uint32_t q, std::uint32_t n, std::uint32_t m, double *L,
                                   double *Li, double *d, std::uint32_t threads) {
    const quorvel_ldl_options o = sums_for(n, threads);
    return quorvel_complex_ldl_gs_ex(counts, cols, re, im, G, p, q, n, m, L, Li, d, &o);
}

std::int32_t complex_sums(const std::int32_t *counts, const std::int32_t *cols, const double *re,
                          const double *im, double *G, std::uint32_t p, std::uint32_t q,
                          std::uint32_t n, std::uint32_t m, double *L, double *Li, double *d) {
    return complex_threaded_sums(counts, cols, re, im, G, p, q, n, m, L, Li, d, 1);
}

// the _peak drivers with the same row sums offered, and the peak kept between calls
std::int32_t real_threaded_peak(const std::int32_t *counts, const std::int32_t *cols,
                                const double *vals, double *G, std::uint32_t p, std::uint32_t q,
                                std::uint32_t n, std::uint32_t m, double *L, double *d,
                                std::uint32_t threads) {
    // Nothing here reads the value; it gives the driver a place to store the peak, so that the
    // timing includes finding it.
    static double peak;
    const quorvel_ldl_options o = sums_for(n, threads);
    return quorvel_real_ldl_gs_peak(counts, cols, vals, G, p, q, n, m, L, d, &o, &peak);
}

std::int32_t real_peak(const std::int32_t *counts, const std::int32_t *cols, const double *vals,
                       double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                       std::uint32_t m, double *L, double *d) {
    return real_threaded_peak(counts, cols, vals, G, p, q, n, m, L, d, 1);
}

std::int32_t complex_threaded_peak(const std::int32_t *counts, const std::int32_t *cols,
                                   const double *re, const double *im, double *G, std::uint32_t p,
                                   std::uint32_t q, std::uint32_t n, std::uint32_t m, double *L,
                                   double *Li, double *d, std::uint32_t threads) {
    static double peak;
    const quorvel_ldl_options o = sums_for(n, threads);
    return quorvel_complex_ldl_gs_peak(counts, cols, re, im, G, p, q, n, m, L, Li, d, &o, &peak);
}

std::int32_t complex_peak(const std::int32_t *counts, const std::int32_t *cols, const double *re,
                          const double *im, double *G, std::uint32_t p, std::uint32_t q,
                          std::uint32_t n, std::uint32_t m, double *L, double *Li, double *d) {
    return complex_threaded_peak(counts, cols, re, im, G, p, q, n, m, L, Li, d, 1);
}

// symbol `name` of lib into f, or leave f null
template <class Fn> void look_up(void *lib, const char *name, Fn &f) {
    // dlsym returns an object pointer, and copying its bytes avoids a cast to a function pointer
    // that C++ does not guarantee. This relies on both kinds having the same size, as POSIX
    // systems provide.
    const void *sym = dlsym(lib, name);
    if (sym != nullptr) std::memcpy(&f, &sym, sizeof sym);
}

} // namespace

// Both threaded slots are filled, so engine::call never touches the environment for this engine.
engine this_build_with_sums() {
    return engine{"after+sums", real_sums, real_threaded_sums, complex_sums,
                  complex_threaded_sums};
}

engine this_build_with_peak() {
    return engine{"after+peak", real_peak, real_threaded_peak, complex_peak,
                  complex_threaded_peak};
}

// The library is never closed, because the returned engine holds pointers into its code.
engine earlier_build(const std::string &path) {
    // RTLD_NOW resolves the library's functions at loading, so no lazy binding falls into a timed
    // call. RTLD_LOCAL keeps its exports, which share names with this build's, out of the lookup
    // for libraries loaded later.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    engine E{"before"};
    if (lib != nullptr) {
        look_up(lib, "real_ldl_gs", E.alone);
        look_up(lib, "quorvel_real_ldl_gs_threads", E.threaded);
        look_up(lib, "complex_ldl_gs", E.complex_alone);
        look_up(lib, "quorvel_complex_ldl_gs_threads", E.complex_threaded);
    }
    // Only the two plain drivers are required. A missing threaded export stays null, which is what
    // makes engine::call use the environment.
    if (E.alone == nullptr || E.complex_alone == nullptr) {
        std::fprintf(stderr, "peers: cannot load the earlier engine %s: %s\n", path.c_str(),
                     lib == nullptr ? dlerror() : "no drivers");
        std::exit(2);
    }
    return E;
}

// G must have room for all of P.G; it is refilled here because the call overwrites it. The
// driver's code goes to the caller through *code unexamined, so the times are returned even when
// it reports a failure.
times time_call(const engine &E, const problem &P, double *G, double *L, double *Li, double *d,
                unsigned threads, std::int32_t *code) {
    std::memcpy(G, P.G.data(), P.G.size() * sizeof(double)); // untimed
    // The processor clock is read before the wall clock starts and again after it stops, so its
    // interval encloses the wall interval.
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    *code = E.call(P, G, L, Li, d, threads);
    times t;
    t.wall = seconds_since(t0);
    // Four threads busy for 10 ms each give about 40 ms here against 10 ms of wall time.
    t.cpu = cpu_seconds() - c0;
    return t;
}

} // namespace bench
