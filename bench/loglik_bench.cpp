// The log-likelihood's gradient timed against the value alone, one core: a Toeplitz covariance
// (Matern 3/2, c_k = (1 + sqrt3 k/10) e^(-sqrt3 k/10), 0.01 added to c_0), by each route; the
// thread's processor time (the machine may be shared), the wall time and the peak memory.
//
//   loglik_bench MODE n [complex] [wide]    MODE: value | levinson | reverse | general
//     wide: (value, general) p = q = 2, the generator of R plus the Toeplitz KMS 0.5^|k| / 10
//     value     quorvel_loglik on the Toeplitz generator, no gradient (the forward pass)
//     levinson  quorvel_toeplitz_loglik, dl/dc and dl/dy (Levinson and Gohberg-Semencul)
//     reverse   quorvel_toeplitz_loglik under QUORVEL_METHOD_SCHUR (reverse mode, checkpoints)
//     general   quorvel_loglik with dl/dG and dl/dy on the Toeplitz generator
#include "quorvel.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

double peak_mb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s value|levinson|reverse|general n [complex]\n", argv[0]);
        return 2;
    }
    const char *mode = argv[1];
    const uint32_t n = static_cast<uint32_t>(std::atol(argv[2]));
    bool cx = false, wide = false;
    for (int a = 3; a < argc; ++a) {
        cx = cx || std::strcmp(argv[a], "complex") == 0;
        wide = wide || std::strcmp(argv[a], "wide") == 0;
    }
    const std::size_t per = cx ? 2 : 1;
    std::vector<double> c(n * per, 0.0), y(n * per), G(2 * n * per), dc(n * per), dy(n * per),
        dG;
    for (uint32_t k = 0; k < n; ++k) {
        const double t = std::sqrt(3.0) * k / 10.0, v = (1 + t) * std::exp(-t) + (k == 0 ? 0.01 : 0.0);
        c[k * per] = cx ? v * std::cos(0.3 * k) : v;
        if (cx) c[k * per + 1] = k == 0 ? 0.0 : v * std::sin(0.3 * k);
    }
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal;
    for (double &e : y) e = normal(rng);
    quorvel_toeplitz_generator(c.data(), n, cx, G.data());
    if (wide) { // a sum's generator is its terms' columns side by side: [g0 h0 | g1 h1]
        std::vector<double> c2(n * per, 0.0), H(2 * n * per);
        for (uint32_t k = 0; k < n; ++k) c2[k * per] = 0.1 * std::pow(0.5, k);
        quorvel_toeplitz_generator(c2.data(), n, cx, H.data());
        std::vector<double> W(4 * n * per);
        const std::size_t col = n * per;
        std::memcpy(&W[0], &G[0], col * sizeof(double));
        std::memcpy(&W[col], &H[0], col * sizeof(double));
        std::memcpy(&W[2 * col], &G[col], col * sizeof(double));
        std::memcpy(&W[3 * col], &H[col], col * sizeof(double));
        G.swap(W);
    }
    const uint32_t half = wide ? 2 : 1;
    const double base = peak_mb();
    double ll = 0.0, logdet = 0.0;
    quorvel_status st{};
    quorvel_trust tr{};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 1;
    const double t0 = thread_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    int32_t code;
    if (std::strcmp(mode, "value") == 0 || std::strcmp(mode, "general") == 0) {
        const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
        const quorvel_generator Gd = {n, half, half, cx ? 1u : 0u, G.data(), n, 1, 0};
        quorvel_loglik_out out{};
        out.loglik = &ll;
        out.logdet = &logdet;
        out.status = &st;
        out.trust = &tr;
        if (mode[0] == 'g') {
            dG.resize(2 * half * n * per);
            out.dG = dG.data();
            out.dY = dy.data();
        }
        code = quorvel_loglik(&F, &Gd, y.data(), 1, n, 0, &out, &o);
    } else {
        quorvel_structured_loglik_out out{&ll, &logdet, dc.data(), dy.data(), &tr, &st};
        if (mode[0] == 'r') o.method = QUORVEL_METHOD_SCHUR;
        code = quorvel_toeplitz_loglik(c.data(), n, cx, 1, n, y.data(), 1, n, 0, &out, &o);
    }
    const double cpu = thread_seconds() - t0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%s n=%u %s%s code=%d l=%.17g cpu=%.4f s wall=%.4f s peak_beyond_inputs=%.1f MB\n",
                mode, n, cx ? "complex" : "real", wide ? " p=q=2" : "", code, ll, cpu, wall, peak_mb() - base);
    return code == 0 ? 0 : 1;
}
