// The superfast Toeplitz path timed against the O(n^2) recursion, its accuracy on the study set
// against a long-double Levinson-Durbin recursion (KMS: against the closed form), and its peak
// memory.  Usage: superfast_bench time N... | accuracy N... | memory N [case [k]] | case NAME N |
// crossover
#include "interface/solve_paths.hpp"
#include "quorvel.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cpx = std::complex<double>;

// the study set's first columns (complex: interleaved pairs)
std::vector<double> column(const std::string &name, std::uint32_t n, bool &complex) {
    // complex is an output set from the name alone; it doubles the storage to n interleaved pairs,
    // so callers must pass it on with the data.
    complex = name == "complex";
    std::vector<double> c(complex ? 2 * n : n);
    for (std::uint32_t j = 0; j < n; ++j) {
        const double t = j;
        double x = 0.0;
        if (name.rfind("kms", 0) == 0) {
            // The parameter is read from the text after the three-letter prefix: "kms0.5" gives 1,
            // 0.5, 0.25 and so on.
            x = std::pow(std::atof(name.c_str() + 3), t);
        } else if (name == "matern") {
            const double r = std::sqrt(3.0) * t / 10.0;
            // The extra 0.01 on c_0 alone adds 0.01 to the whole diagonal of the matrix, which
            // lifts every eigenvalue by that much.
            x = (1.0 + r) * std::exp(-r) + (j == 0 ? 0.01 : 0.0);
        } else if (name.rfind("fgn", 0) == 0) {
            const double H2 = 2 * std::atof(name.c_str() + 3);
            // fabs matters at t = 0, where t - 1 is -1 and pow of a negative base with a
            // fractional exponent is NaN. With it c_0 = 0.5 (1 - 0 + 1) = 1.
            x = 0.5 * (std::pow(t + 1, H2) - 2 * std::pow(t, H2) + std::pow(std::fabs(t - 1), H2));
        } else if (name == "sum") { // KMS 0.5 + Matern + fGn 0.7
            const double r = std::sqrt(3.0) * t / 10.0;
            // The exponent 1.4 is 2 * 0.7, as H2 is for "fgn0.7". At j = 0 the terms add up to 1 +
            // 1 + 0.01 + 1 = 3.01.
            x = std::pow(0.5, t) + (1.0 + r) * std::exp(-r) + (j == 0 ? 0.01 : 0.0) +
                0.5 * (std::pow(t + 1, 1.4) - 2 * std::pow(t, 1.4) + std::pow(std::fabs(t - 1), 1.4));
        } else if (name == "complex") {
            const cpx z = std::pow(0.95, t) * std::polar(1.0, 0.3 * t) + (j == 0 ? 0.01 : 0.0);
            c[2 * j] = z.real();
            // The diagonal of a Hermitian matrix is real, so c_0 is stored with an imaginary part
            // of exactly zero.
            c[2 * j + 1] = j == 0 ? 0.0 : z.imag();
            // Both halves of the pair are written by now; falling through to c[j] = x would put a
            // zero over an entry of the interleaved data.
            continue;
        }
        c[j] = x;
    }
    return c;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Both runners start from a zeroed result, so a part that was not asked for reads 0: quad when k
// is 0, and trust after recursion(), which requests none.
struct run_result {
    double logdet, quad, seconds;
    quorvel_trust trust;
    int32_t code;
};

// loglik's parts: log det and y^T R^-1 y of one column
run_result superfast(const std::vector<double> &G0, std::uint32_t n, bool complex,
                     std::uint32_t k) {
    static const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    // The copy of G0 and the right-hand side of ones are made before the clock starts, so neither
    // is timed. In the complex case each entry of B is 1 + i. With k = 0 B stays empty.
    std::vector<double> G = G0, B(k ? std::size_t{n} * (complex ? 2 : 1) : 0, 1.0);
    run_result r{};
    quorvel_status st{};
    double sign;
    const double t0 = now();
    quorvel::solve::slice_in in{&F, n, 1, 1, complex ? 1u : 0u, G.data(), nullptr};
    // With k = 0 the pointers for B and quad are both null, so the call is asked for the log
    // determinant without a solve.
    quorvel::solve::slice_out out{k ? B.data() : nullptr, k, n, &r.logdet, &sign, nullptr,
                                  k ? &r.quad : nullptr, &r.trust, &st};
    r.code = quorvel::solve::superfast_slice(in, out, 1);
    r.seconds = now() - t0;
    return r;
}

run_result recursion(const std::vector<double> &G, std::uint32_t n, bool complex,
                     std::uint32_t k) {
    const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
    const quorvel_generator gen{n, 1, 1, complex ? 1u : 0u, G.data(), n, 1, 0};
    // The same right-hand side of ones as in superfast(), without which the two quad values could
    // not be compared.
    std::vector<double> B(k ? std::size_t{n} * (complex ? 2 : 1) : 0, 1.0);
    run_result r{};
    quorvel_status st{};
    quorvel_forward_out out{};
    out.B = k ? B.data() : nullptr;
    out.k = k;
    out.ldb = n;
    out.logdet = &r.logdet;
    out.quad = k ? &r.quad : nullptr;
    out.status = &st;
    quorvel_options opt = QUORVEL_OPTIONS_INIT;
    // One thread, so that the timing is of one core's work.
    opt.threads = 1;
    const double t0 = now();
    r.code = quorvel_forward(&F, &gen, n, &out, &opt);
    r.seconds = now() - t0;
    return r;
}

// log det by the Levinson-Durbin recursion in long double (real c only)
long double durbin_logdet(const std::vector<double> &c, std::uint32_t n) {
    std::vector<long double> a(n, 0.0L), t(n);
    // P is the prediction error variance of the current order. The determinant is the product of
    // these variances over orders 0 to n-1, so logdet starts at log c_0 and gains one log P per
    // step.
    long double P = c[0], logdet = std::log(P);
    for (std::uint32_t k = 1; k < n; ++k) {
        // s becomes c_k less its prediction from the k-1 earlier coefficients, and s / P is the
        // reflection coefficient g. For c = 1, 0.5, 0.25: k = 1 gives g = 0.5 and P = 0.75, k = 2
        // gives s = 0.25 - 0.5 * 0.5 = 0, so P stays 0.75 and logdet = 2 log 0.75.
        long double s = c[k];
        for (std::uint32_t j = 1; j < k; ++j)
            s -= a[j] * c[k - j];
        const long double g = s / P;
        // The update pairs a[j] with a[k - j], so the new values go to t first; written in place,
        // the second half would read coefficients already changed.
        for (std::uint32_t j = 1; j < k; ++j)
            t[j] = a[j] - g * a[k - j];
        for (std::uint32_t j = 1; j < k; ++j)
            a[j] = t[j];
        a[k] = g;
        // The factored form of 1 - g^2 keeps its digits when |g| is close to 1, where squaring
        // first would round them away.
        P *= (1.0L - g) * (1.0L + g);
        logdet += std::log(P);
    }
    return logdet;
}

std::vector<double> generator(const std::string &name, std::uint32_t n, bool &complex,
                              std::vector<double> *c_out = nullptr) {
    const auto c = column(name, n, complex);
    // A generator of two columns with n rows each, every entry two doubles when complex.
    std::vector<double> G(std::size_t{n} * 2 * (complex ? 2 : 1));
    if (quorvel_toeplitz_generator(c.data(), n, complex, G.data()) != 0)
        std::abort();
    // The column goes back to callers that also need it for the reference recursion, which works
    // on c and not on G.
    if (c_out)
        *c_out = c;
    return G;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "time") {
        std::printf("%9s %14s %14s %12s\n", "n", "O(n^2) s", "superfast s", "(logdet+quad)");
        for (int i = 2; i < argc; ++i) {
            // atof, not atoi, lets a size be typed as 1e6.
            const auto n = static_cast<std::uint32_t>(std::atof(argv[i]));
            bool complex;
            const auto G = generator("matern", n, complex);
            double best = 1e30;
            // The minimum of three runs filters out interruptions by the machine; above 100000 a
            // single run has to do.
            for (int rep = 0; rep < (n <= 100000 ? 3 : 1); ++rep)
                best = std::min(best, superfast(G, n, complex, 1).seconds);
            // Above 300000 the quadratic recursion is skipped and its column prints nan.
            double slow = NAN;
            if (n <= 300000)
                slow = recursion(G, n, complex, 1).seconds;
            std::printf("%9u %14.4g %14.4g\n", n, slow, best);
        }
    } else if (mode == "crossover") {
        for (std::uint32_t n : {256u, 512u, 1024u, 2048u, 3072u, 4096u, 5000u, 6000u, 8192u}) {
            bool complex;
            const auto G = generator("matern", n, complex);
            double s = 1e30, f = 1e30;
            // The two methods take turns within each repetition, so a slow spell of the machine
            // touches both, and each keeps its own minimum.
            for (int rep = 0; rep < 20; ++rep) {
                s = std::min(s, superfast(G, n, complex, 1).seconds);
                f = std::min(f, recursion(G, n, complex, 1).seconds);
            }
            std::printf("%6u  O(n^2) %.3g ms  superfast %.3g ms\n", n, 1e3 * f, 1e3 * s);
        }
    } else if (mode == "accuracy") {
        const char *names[] = {"kms0.5", "kms0.9", "kms0.99", "kms0.999", "matern", "fgn0.6",
                               "fgn0.8", "fgn0.95", "sum", "complex"};
        std::printf("%-9s %8s %12s %12s %12s %12s %10s %10s %10s\n", "case", "n", "logdet",
                    "vs O(n^2)", "vs ref", "quad vs", "growth", "weak", "bound");
        for (int i = 2; i < argc; ++i) {
            const auto n = static_cast<std::uint32_t>(std::atof(argv[i]));
            for (const char *name : names) {
                bool complex;
                std::vector<double> c;
                const auto G = generator(name, n, complex, &c);
                const run_result s = superfast(G, n, complex, 1);
                // NaN stands for a comparison that was not made, so such a cell prints as nan and
                // cannot be mistaken for perfect agreement.
                double vs_slow = NAN, vs_ref = NAN, quad_vs = NAN;
                if (n <= 20000) {
                    const run_result f = recursion(G, n, complex, 1);
                    vs_slow = std::fabs(s.logdet - f.logdet) / std::fabs(f.logdet);
                    quad_vs = std::fabs(s.quad - f.quad) / std::fabs(f.quad);
                }
                long double ref = NAN;
                if (std::strncmp(name, "kms", 3) == 0) {
                    // atof rounds rho to a double, as column() does, before it is widened. The
                    // closed form (1 - rho^2)^(n-1) then belongs to the rho the matrix was built
                    // from, not to the decimal in the name.
                    const long double rho = std::atof(name + 3);
                    ref = (n - 1) * std::log(1.0L - rho * rho);
                } else if (!complex && n <= 100000) {
                    // The reference recursion is real and quadratic, so the complex case and sizes
                    // above 100000 go without one.
                    ref = durbin_logdet(c, n);
                }
                if (!std::isnan(static_cast<double>(ref)))
                    vs_ref = static_cast<double>(std::fabs((s.logdet - ref) / ref));
                std::printf("%-9s %8u %12.6g %12.2e %12.2e %12.2e %10.3g %10.2e %10.2e\n", name, n,
                            s.logdet, vs_slow, vs_ref, quad_vs, s.trust.growth,
                            s.trust.weak_pivot, s.trust.bound);
                // Large sizes take long, so each row is pushed out as soon as it is finished, even
                // into a pipe.
                std::fflush(stdout);
            }
        }
    } else if (mode == "case") { // one case: time and error against the closed form (KMS)
        const std::string name = argv[2];
        const auto n = static_cast<std::uint32_t>(std::atof(argv[3]));
        bool complex;
        const auto G = generator(name, n, complex);
        double best = 1e30;
        run_result s{};
        for (int rep = 0; rep < 3; ++rep) {
            s = superfast(G, n, complex, 1);
            // best is the least of the three times, while the log determinant printed below comes
            // from the last run.
            best = std::min(best, s.seconds);
        }
        double err = NAN;
        if (name.rfind("kms", 0) == 0) {
            const long double rho = std::atof(name.c_str() + 3);
            const long double ref = (n - 1) * std::log(1.0L - rho * rho);
            err = static_cast<double>(std::fabs((s.logdet - ref) / ref));
        }
        std::printf("%s n %u  %.4g s  logdet %.17g  rel. error %.2e\n", name.c_str(), n, best,
                    s.logdet, err);
    } else if (mode == "memory") {
        const auto n = static_cast<std::uint32_t>(std::atof(argv[2]));
        bool complex;
        const auto G = generator(argc > 3 ? argv[3] : "matern", n, complex);
        rusage before{}, after{};
        // ru_maxrss is a high-water mark that never falls, so building the generator already
        // counts in it. The call's own use shows only as far as it rises above this earlier peak.
        getrusage(RUSAGE_SELF, &before);
        // A k of 0 measures the log determinant alone, with no right-hand side.
        const std::uint32_t k = argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 1;
        const run_result s = superfast(G, n, complex, k);
        getrusage(RUSAGE_SELF, &after);
        // Linux reports ru_maxrss in kilobytes, hence the division by 1024 for MB.
        std::printf("n %u  %.3f s  peak RSS %.1f MB (before the call %.1f MB)  logdet %.12g\n", n,
                    s.seconds, after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0, s.logdet);
    }
    return 0;
}
