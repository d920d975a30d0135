// The first column of R^-1 for a Hermitian Toeplitz R by the divide and conquer steps on the
// generator G = [c, Z c'] / sqrt(c_0) (c' = c with c_0 zeroed), whose rows 1..n-1 lie on (1, 1).
#include "toeplitz_column.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace quorvel::superfast {

// growth = max rotation condition x min(n, n / |log det|) (a sum of n logarithms small beside
// n is relatively less accurate than its terms), bound = n eps growth
quorvel_trust steps_trust(const step_log &log, std::uint32_t n) {
    quorvel_trust t{};
    const double sum = std::fabs(log.logdet + log.logdet_carry);
    const double spread = sum * n > n ? std::max(1.0, n / sum) : static_cast<double>(n);
    t.growth = std::isfinite(log.growth) ? log.growth * (n > 1 ? spread : 1.0) : NAN;
    t.bound = n * DBL_EPSILON * t.growth;
    t.weak_pivot = log.weak_pivot;
    t.weak_step = log.weak_step;
    t.singular_step = log.singular_step;
    t.method = QUORVEL_METHOD_SUPERFAST;
    t.flags = (!(t.bound <= QUORVEL_TRUST_LEVEL) ? QUORVEL_TRUST_INACCURATE : 0u) |
              (log.singular_step != QUORVEL_NO_STEP ? QUORVEL_TRUST_SINGULAR : 0u);
    return t;
}

// the steps with x = (1, 1) Theta(:, j), then x scaled so that x_0 = 1 / pi(n-1) = (R^-1)_00
int toeplitz_first_column(const double *c, std::uint32_t n, bool complex, std::complex<double> *v,
                          double *logdet, quorvel_trust *t) {
    const double c0 = c[0];
    if (!(c0 > 0.0) || !std::isfinite(c0))
        return 2;
    try {
        const double s = 1.0 / std::sqrt(c0);
        cvec uv[2] = {cvec(n), cvec(n)};
        for (std::uint32_t i = 0; i < n; ++i) {
            const cpx ci = complex ? cpx{c[2 * i], i == 0 ? 0.0 : c[2 * i + 1]} : cpx{c[i], 0.0};
            uv[0][i] = ci * s;
            uv[1][i] = i == 0 ? cpx{} : ci * s;
        }
        cvec x(n);
        first_column_request want{1.0, 1.0, x.data()};
        fft_plans fft;
        fft.real = !complex;
        step_log log;
        log.singular_level = n * DBL_EPSILON;
        const bool ok = run_steps(fft, uv, n, log, &want);
        *t = steps_trust(log, n);
        if (!ok || log.negative != 0 || !(log.last_jnorm > 0.0))
            return 2;
        *logdet = log.logdet + log.logdet_carry;
        const cpx scale = 1.0 / (x[0] * log.last_jnorm);
        for (std::uint32_t i = 0; i < n; ++i)
            v[i] = complex ? x[i] * scale : cpx{(x[i] * scale).real(), 0.0};
        v[0] = v[0].real();
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

} // namespace quorvel::superfast
