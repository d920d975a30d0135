// The generalized Schur recursion for p = q = 1 under the shift by one, by divide and conquer:
// the first h steps' transformation Theta_1 (2x2, polynomial of degree h) moves the generator
// on by one middle product, the last m - h steps run on what it leaves, and their product
// Theta_1 Theta_2 is the transformation of all m: O(n log^2 n) with FFT products.
#include "recursion.hpp"
#include "optimised/tuning.hpp"

#include <cmath>
#include <vector>

namespace quorvel::superfast {
namespace {

constexpr std::uint32_t detail_zero = 1, detail_nan = 2; // QUORVEL_DETAIL_*

// Records step k of J-norm jn from the pivot row's moduli na, nb; false where it breaks down.
bool record(step_log &log, std::uint32_t k, double na, double nb, double jn) {
    if (std::isnan(jn)) {
        log.detail = detail_nan;
        return false;
    }
    if (jn == 0.0) {
        log.detail = detail_zero;
        return false;
    }
    const double pi = std::fabs(jn);
    const double rotation = (na * na + nb * nb) / pi;
    if (!(rotation <= log.growth))
        log.growth = rotation;
    if (k >= 1) {
        const double rel = pi / log.top;
        if (rel < log.weak_pivot) {
            log.weak_pivot = rel;
            log.weak_step = k;
        }
        const bool one_sign = jn > 0 ? log.negative == 0 : log.positive == 0;
        if (one_sign && log.singular_step == 0xFFFFFFFFu && pi < log.singular_level * log.top)
            log.singular_step = k;
    }
    if (pi > log.top)
        log.top = pi;
    const double term = std::log(pi), sum = log.logdet + term;
    log.logdet_carry += std::fabs(log.logdet) >= std::fabs(term) ? (log.logdet - sum) + term
                                                                 : (term - sum) + log.logdet;
    log.logdet = sum;
    if (jn > 0) {
        ++log.positive;
    } else {
        ++log.negative;
        log.negative_det = !log.negative_det;
    }
    log.last_jnorm = jn;
    log.done = k + 1;
    return true;
}

// The plain recursion on m coefficients: each step's J-unitary rotation zeroes the pivot row's
// entry of the column that is not the pivot's, then the pivot column moves down one row.
// Theta (if wanted) accumulates the same rotations and shifts, degree m.
bool leaf(const cpx *u0, const cpx *v0, std::uint32_t m, std::uint32_t k0, step_log &log,
          poly2x2 *T) {
    std::vector<cpx> U(u0, u0 + m), V(v0, v0 + m);
    if (T != nullptr) {
        T->resize(m);
        T->e[0][0] = 1.0;
        T->e[3][0] = 1.0;
    }
    for (std::uint32_t k = 0; k < m; ++k) {
        const cpx a = U[k], b = V[k];
        const double na = std::abs(a), nb = std::abs(b);
        const double jn = (na - nb) * (na + nb);
        if (!record(log, k0 + k, na, nb, jn))
            return false;
        const bool positive = jn > 0;
        // positive: [u v] <- [u - conj(g) v, v - g u] / s, g = b/a;
        // negative: [u v] <- [u - g v, v - conj(g) u] / s, g = a/b; s = sqrt(1 - |g|^2)
        const cpx g = positive ? b / a : a / b;
        const double ng = std::abs(g);
        // 1 - |g|^2: the product form loses nothing near |g| = 1, the plain one rounds to 1
        // exactly for |g| below eps^(1/2), where the product form would scale u up by an ulp a
        // step (the FFT products' noise makes many such g, and the pivots would drift)
        const double s2 = ng < 0.5 ? 1.0 - ng * ng : (1.0 - ng) * (1.0 + ng);
        const double rs = 1.0 / std::sqrt(s2);
        const cpx gu = positive ? std::conj(g) : g; // what u takes of v
        const cpx gv = positive ? g : std::conj(g); // what v takes of u
        for (std::uint32_t i = k; i < m; ++i) {
            const cpx x = U[i], y = V[i];
            U[i] = (x - gu * y) * rs;
            V[i] = (y - gv * x) * rs;
        }
        std::vector<cpx> &P = positive ? U : V;
        for (std::uint32_t i = m - 1; i > k; --i)
            P[i] = P[i - 1];
        P[k] = 0.0;
        if (T != nullptr) {
            for (int r = 0; r < 2; ++r) {
                cpx *t0 = T->e[2 * r].data(), *t1 = T->e[2 * r + 1].data();
                for (std::uint32_t i = 0; i <= k; ++i) {
                    const cpx x = t0[i], y = t1[i];
                    t0[i] = (x - gu * y) * rs;
                    t1[i] = (y - gv * x) * rs;
                }
                cpx *t = positive ? t0 : t1;
                for (std::uint32_t i = k + 1; i > 0; --i)
                    t[i] = t[i - 1];
                t[0] = 0.0;
            }
        }
    }
    return true;
}

// m steps from coefficient k0 on; T (if wanted) their transformation.  `owned` (if given) holds
// u and v and is given back once they are read, before the second half runs: what is alive
// along the recursion's path then halves from node to node.
bool node(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, std::uint32_t k0,
          step_log &log, poly2x2 *T, std::vector<cpx> *owned) {
    if (m <= superfast_leaf)
        return leaf(u, v, m, k0, log, T);
    const std::uint32_t h = m / 2;
    poly2x2 T1, T2;
    if (!node(fft, u, v, h, k0, log, &T1, nullptr))
        return false;
    // by FFT the products read Theta_1 only through its spectra
    spectra2x2 S1;
    if (by_fft(h)) {
        transform(fft, T1, node_length(m), S1);
        T1 = poly2x2();
    }
    std::vector<cpx> next[2] = {std::vector<cpx>(m - h), std::vector<cpx>(m - h)};
    middle_product(fft, u, v, m, h, T1, S1, next[0].data(), next[1].data(), owned);
    if (T == nullptr) {
        S1 = spectra2x2();
        T1 = poly2x2();
    }
    if (!node(fft, next[0].data(), next[1].data(), m - h, k0 + h, log, T ? &T2 : nullptr, next))
        return false;
    if (T != nullptr)
        matrix_product(fft, T1, h, S1, T2, *T);
    return true;
}

} // namespace

bool run_steps(fft_plans &fft, std::vector<cpx> *uv, std::uint32_t n, step_log &log,
               first_column_request *want) {
    const cpx *u = uv[0].data(), *v = uv[1].data();
    if (want == nullptr)
        return node(fft, u, v, n, 0, log, nullptr, uv);
    // w Theta_1 is a constant combination of Theta_1's rows; w Theta(:, j) = (w Theta_1) Theta_2(:, j)
    poly2x2 T1, T2;
    if (n <= superfast_leaf) {
        if (!leaf(u, v, n, 0, log, &T1))
            return false;
        const int j = log.last_jnorm > 0 ? 1 : 0; // the column the last step did not shift
        for (std::uint32_t i = 0; i < n; ++i)
            want->x[i] = want->w0 * T1.e[j][i] + want->w1 * T1.e[2 + j][i];
        return true;
    }
    const std::uint32_t h = n / 2;
    if (!node(fft, u, v, h, 0, log, &T1, nullptr))
        return false;
    std::vector<cpx> r0(h + 1), r1(h + 1);
    for (std::uint32_t i = 0; i <= h; ++i) {
        r0[i] = want->w0 * T1.e[0][i] + want->w1 * T1.e[2][i];
        r1[i] = want->w0 * T1.e[1][i] + want->w1 * T1.e[3][i];
    }
    std::vector<cpx> next[2] = {std::vector<cpx>(n - h), std::vector<cpx>(n - h)};
    {
        spectra2x2 S1;
        if (by_fft(h)) {
            transform(fft, T1, node_length(n), S1);
            T1 = poly2x2();
        }
        middle_product(fft, u, v, n, h, T1, S1, next[0].data(), next[1].data(), uv);
    }
    uv[0] = uv[1] = std::vector<cpx>();
    T1 = poly2x2();
    if (!node(fft, next[0].data(), next[1].data(), n - h, h, log, &T2, next))
        return false;
    const int j = log.last_jnorm > 0 ? 1 : 0; // the column the last step did not shift
    // degree h + (n - h) = n in general; the column j's combination has degree n - 1 and its
    // coefficient n vanishes to rounding
    std::vector<cpx> full(std::size_t{n} + 1);
    row_product(fft, r0.data(), r1.data(), h + 1, T2.e[j].data(), T2.e[2 + j].data(), n - h + 1,
                full.data());
    for (std::uint32_t i = 0; i < n; ++i)
        want->x[i] = full[i];
    return true;
}

} // namespace quorvel::superfast
