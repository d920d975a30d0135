// Thread scaling of batches through the descriptor interface: log-likelihood passes and factors
// of many small Toeplitz problems, each call's results in memory allocated for it, as a front
// end's call has them.
//
//   batch_threads [loglik|factor|both] [rounds] [threads,...] [slices] [n]
//
// Each round runs every thread count once, in turn, so that a change of the machine's load
// reaches them alike; the table gives each count's median over the rounds, its efficiency
// t(1) / (k t(k)) against the one-thread median, and the load average before and after.
#include "quorvel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double load_average() {
    double l = -1.0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1.0;
        std::fclose(f);
    }
    return l;
}

struct problem {
    uint32_t n = 256;
    uint64_t slices = 2000;
    std::vector<double> G, y;
};

// slices generators of diagonally dominant Toeplitz matrices (positive definite), and one y
problem make_problem(uint64_t slices, uint32_t n) {
    problem P;
    P.n = n;
    P.slices = slices;
    P.G.resize(slices * n * 2);
    P.y.resize(n);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    std::vector<double> c(n);
    for (uint64_t s = 0; s < slices; ++s) {
        c[0] = 2.0;
        for (uint32_t i = 1; i < n; ++i) c[i] = u(rng) / (i + 1);
        quorvel_toeplitz_generator(c.data(), n, 0, P.G.data() + s * n * 2);
    }
    for (auto &v : P.y) v = u(rng);
    return P;
}

// one log-likelihood batch on `threads`: y^T R^-1 y, log det R and the signs of every slice
double loglik_call(const problem &P, unsigned threads) {
    const uint32_t n = P.n;
    const uint64_t S = P.slices;
    const double start = seconds();
    auto *B = static_cast<double *>(std::malloc(S * n * sizeof(double)));
    for (uint64_t s = 0; s < S; ++s) std::memcpy(B + s * n, P.y.data(), n * sizeof(double));
    auto *diag = static_cast<double *>(std::malloc(S * n * sizeof(double)));
    auto *d = static_cast<double *>(std::malloc(S * n * sizeof(double)));
    std::fill_n(d, S * n, 0.0);
    std::vector<double> logdet(S), sign(S), quad(S);
    std::vector<quorvel_status> st(S);
    quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    quorvel_generator G{n, 1, 1, 0, P.G.data(), n, S, uint64_t{n} * 2};
    quorvel_forward_out out{};
    out.B = B;
    out.k = 1;
    out.ldb = n;
    out.B_stride = n;
    out.diag = diag;
    out.diag_stride = n;
    out.d = d;
    out.d_stride = n;
    out.logdet = logdet.data();
    out.sign = sign.data();
    out.quad = quad.data();
    out.status = st.data();
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    const int32_t code = quorvel_forward(&F, &G, n, &out, &o);
    const double t = seconds() - start;
    if (code != QUORVEL_OK) std::fprintf(stderr, "loglik: code %d\n", code);
    std::free(B);
    std::free(diag);
    std::free(d);
    return t;
}

// one factor batch on `threads`: L, d and the growth of every slice, L in the library's room
double factor_call(const problem &P, unsigned threads) {
    const uint32_t n = P.n;
    const uint64_t S = P.slices, nn = uint64_t{n} * n;
    const double start = seconds();
    double *L = quorvel_alloc_factor(S * nn, 1);
    std::vector<double> d(S * n), growth(S);
    std::vector<quorvel_status> st(S);
    quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    quorvel_generator G{n, 1, 1, 0, P.G.data(), n, S, uint64_t{n} * 2};
    quorvel_factor_out out{};
    out.L = L;
    out.L_stride = nn;
    out.d = d.data();
    out.d_stride = n;
    out.growth = growth.data();
    out.status = st.data();
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    const int32_t code = quorvel_factor(&F, &G, n, &out, &o);
    const double t = seconds() - start;
    if (code != QUORVEL_OK) std::fprintf(stderr, "factor: code %d\n", code);
    quorvel_free_factor(L, S * nn);
    return t;
}

void table(const char *name, const problem &P, double (*call)(const problem &, unsigned),
           int rounds, const std::vector<unsigned> &threads) {
    std::vector<std::vector<double>> times(threads.size());
    const double load_before = load_average();
    for (unsigned t : threads) call(P, t); // warm: the pool's workers started, the memory kept
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < threads.size(); ++k) times[k].push_back(call(P, threads[k]));
    std::vector<double> median(threads.size());
    for (std::size_t k = 0; k < threads.size(); ++k) {
        auto v = times[k];
        std::sort(v.begin(), v.end());
        median[k] = v[v.size() / 2];
    }
    std::printf("%s, %llu slices of n = %u, median of %d rounds, load %.1f -> %.1f\n", name,
                static_cast<unsigned long long>(P.slices), P.n, rounds, load_before, load_average());
    for (std::size_t k = 0; k < threads.size(); ++k)
        std::printf("  threads %2u  %8.2f ms  efficiency %.2f\n", threads[k], median[k] * 1e3,
                    median[0] / (threads[k] * median[k]) * threads[0]);
}

} // namespace

int main(int argc, char **argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    std::vector<unsigned> threads;
    for (const char *p = argc > 3 ? argv[3] : "1,4,8,15"; *p != 0;) {
        threads.push_back(static_cast<unsigned>(std::strtoul(p, const_cast<char **>(&p), 10)));
        if (*p == ',') ++p;
    }
    const uint64_t slices = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2000;
    const uint32_t n = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 256;
    const problem P = make_problem(slices, n);
    if (which == "loglik" || which == "both") table("loglik", P, loglik_call, rounds, threads);
    if (which == "factor" || which == "both") table("factor", P, factor_call, rounds, threads);
    return 0;
}
