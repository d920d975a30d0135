// dsytrf through the LAPACK that OpenBLAS carries, loaded at run time.
#include "dense_ldlt.hpp"

#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ldlgs {

namespace {

using dsytrf_t = void (*)(const char *uplo, const int *n, double *a, const int *lda, int *ipiv,
                          double *work, const int *lwork, int *info, std::size_t uplo_len);
using set_threads_t = void (*)(int);

double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The library the build found, then its usual run-time name.  It stays loaded for the rest of
// the process: its threads are its own.
void *load_library(std::string &why) {
    why.clear();
    for (const char *name : {LDLGS_DENSE_LIBRARY, "libopenblas.so.0"}) {
        if (void *h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
        const char *e = dlerror();
        if (why.empty() && e) why = e;
    }
    return nullptr;
}

// Address space a BLAS thread takes: its buffer and its stack.  Measured for OpenBLAS 0.3 on
// x86-64 (the demo at n = 200 under ulimit -v): 4 threads ran in 600 MB, 5 in 800 MB, 8 in
// 1.2 GB; where the space runs out its allocator retries for ever instead of failing.
constexpr std::size_t thread_space = std::size_t{256} << 20;
constexpr std::size_t library_space = std::size_t{64} << 20; // the library's code and tables

// Whether `bytes` of address space can still be had: reserved (no memory behind it) and given
// back at once, so that the limit of ulimit -v and what the process holds already both count.
bool space_for(std::size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

// The BLAS threads the call may have: at most the processors the tool may run on, and no more
// than the address space left holds beside `work` bytes; 0 when not even one fits.
int threads_that_fit(int asked, std::size_t work) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < asked) asked = CPU_COUNT(&set);
    for (int t = asked; t >= 1; --t)
        if (space_for(library_space + work + static_cast<std::size_t>(t) * thread_space)) return t;
    return 0;
}

} // namespace

double DenseLdlt::processor_share() const {
    return seconds > 0.0 ? cpu_seconds / (seconds * threads) : 1.0;
}

DenseLdlt dense_ldlt(std::vector<double> &A, int n, int threads) {
    DenseLdlt out;
    out.asked = threads;
    // the matrix, its workspace (a block of columns) and the pivots
    const std::size_t scratch = (static_cast<std::size_t>(n) * 64 + 2) * sizeof(double) * 2;
    out.threads = threads = threads_that_fit(threads, scratch);
    if (threads == 0) {
        out.why_not = "the address space left (ulimit -v) holds not even one BLAS thread";
        return out;
    }
    // OpenBLAS sizes its thread pool when it is loaded
    setenv("OPENBLAS_NUM_THREADS", std::to_string(threads).c_str(), 1);
    void *lib = load_library(out.why_not);
    if (lib == nullptr) return out;
    const auto dsytrf = reinterpret_cast<dsytrf_t>(dlsym(lib, "dsytrf_"));
    if (dsytrf == nullptr) {
        out.why_not = "no dsytrf_ in the BLAS library";
        return out;
    }
    if (const auto set = reinterpret_cast<set_threads_t>(dlsym(lib, "openblas_set_num_threads"))) set(threads);

    const char uplo = 'L';
    const int N = n, lda = n > 1 ? n : 1;
    std::vector<int> ipiv(static_cast<std::size_t>(n > 0 ? n : 1));
    double query = 0.0;
    int lwork = -1, info = 0;
    dsytrf(&uplo, &N, A.data(), &lda, ipiv.data(), &query, &lwork, &info, 1);
    lwork = static_cast<int>(query) > 1 ? static_cast<int>(query) : 1;
    std::vector<double> work(static_cast<std::size_t>(lwork));

    const double cpu = process_seconds();
    const auto start = std::chrono::steady_clock::now();
    dsytrf(&uplo, &N, A.data(), &lda, ipiv.data(), work.data(), &lwork, &info, 1);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.cpu_seconds = process_seconds() - cpu;
    out.info = info;
    out.ran = true;
    return out;
}

} // namespace ldlgs
