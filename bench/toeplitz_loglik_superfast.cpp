// quorvel_toeplitz_loglik's routes at long n: the value and the value with dl/dc by the
// superfast steps (AUTO) against the Levinson route (PIVOTED), one core; log|det R| accuracy.
//
//   toeplitz_loglik_superfast time ROUTE N GRAD [REPEATS]   ROUTE auto|levinson, GRAD 0|1
//       prints the best time of REPEATS calls and the process's peak resident set
//   toeplitz_loglik_superfast accuracy N
//       log|det R| of KMS 0.9 and Matern 3/2 (+0.01 on c_0): the routes against each other,
//       and KMS against its closed form (n-1) log(1 - rho^2)
#include "quorvel.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<double> column(bool matern, uint32_t n) {
    std::vector<double> c(n);
    for (uint32_t k = 0; k < n; ++k) {
        const double t = std::sqrt(3.0) * k / 10.0;
        c[k] = matern ? (1.0 + t) * std::exp(-t) + (k == 0 ? 0.01 : 0.0) : std::pow(0.9, k);
    }
    return c;
}

// one call: l of y (and dl/dc where grad), log det R, the trust's method; returns the code
int32_t call(const std::vector<double> &c, const std::vector<double> &y, uint32_t method, bool grad,
             double &ll, double &logdet, std::vector<double> &dc, uint32_t &used) {
    const uint32_t n = static_cast<uint32_t>(c.size());
    quorvel_trust t{};
    quorvel_status st{};
    quorvel_structured_loglik_out out{&ll, &logdet, grad ? dc.data() : nullptr, nullptr, &t, &st};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 1;
    o.method = method;
    const int32_t code = quorvel_toeplitz_loglik(c.data(), n, 0, 1, n, y.data(), 1, n, 0, &out, &o);
    used = t.method;
    return code;
}

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[1], "time") == 0) {
        const bool lev = std::strcmp(argv[2], "levinson") == 0;
        const uint32_t n = static_cast<uint32_t>(std::atof(argv[3]));
        const bool grad = std::atoi(argv[4]) != 0;
        const int repeats = argc > 5 ? std::atoi(argv[5]) : 3;
        std::vector<double> c = column(false, n), y(n), dc(grad ? n : 0);
        std::mt19937_64 rng(5);
        std::normal_distribution<double> z;
        for (double &v : y) v = z(rng);
        const double before = peak_mb();
        double best = 1e300, ll = 0, ld = 0;
        uint32_t used = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            if (call(c, y, lev ? QUORVEL_METHOD_PIVOTED : QUORVEL_METHOD_AUTO, grad, ll, ld, dc, used) !=
                QUORVEL_OK)
                return 1;
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("%s n=%u grad=%d time=%.4g s peak=%.1f MB (before the call %.1f MB) method=%u l=%.17g\n",
                    lev ? "levinson" : "auto", n, grad ? 1 : 0, best, peak_mb(), before, used, ll);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "accuracy") == 0) {
        const uint32_t n = static_cast<uint32_t>(std::atof(argv[2]));
        std::vector<double> y(n, 1.0), dc;
        for (int matern = 0; matern < 2; ++matern) {
            const std::vector<double> c = column(matern != 0, n);
            double ll[2], ld[2];
            uint32_t used[2];
            for (int r = 0; r < 2; ++r)
                if (call(c, y, r == 0 ? QUORVEL_METHOD_AUTO : QUORVEL_METHOD_PIVOTED, false, ll[r], ld[r],
                         dc, used[r]) != QUORVEL_OK)
                    return 1;
            std::printf("%s n=%u logdet superfast %.17g (method %u) levinson %.17g rel %.3g", 
                        matern ? "matern" : "kms0.9", n, ld[0], used[0], ld[1],
                        std::fabs(ld[0] - ld[1]) / std::fabs(ld[1]));
            if (!matern) {
                const double exact = (n - 1.0) * std::log1p(-0.81);
                std::printf("; closed form %.17g: superfast %.3g levinson %.3g", exact,
                            std::fabs(ld[0] - exact) / std::fabs(exact), std::fabs(ld[1] - exact) / std::fabs(exact));
            }
            std::printf("; l rel %.3g\n", std::fabs(ll[0] - ll[1]) / std::fabs(ll[1]));
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s time auto|levinson N GRAD [REPEATS] | accuracy N\n", argv[0]);
    return 2;
}
