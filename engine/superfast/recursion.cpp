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

// conj(x), and x as the leaf's scalar (real part of a real call's value)
inline double conj_of(double x) { return x; }
inline cpx conj_of(cpx x) { return std::conj(x); }
inline double real_of(const cpx &x, double *) { return x.real(); }
inline cpx real_of(const cpx &x, cpx *) { return x; }

// The plain recursion on m coefficients: each step's J-unitary rotation zeroes the pivot row's
// entry of the column that is not the pivot's, then the pivot column moves down one row.
// Theta (if wanted) accumulates the same rotations and shifts, degree m.  S is double for a
// real call, cpx else.  A shift moves no data: each column keeps an offset, its row i at
// buffer place i - offset (Theta's columns: j - offset + m, the places below m + 0 zeros).
template <typename S>
bool leaf_of(const cpx *u0, const cpx *v0, std::uint32_t m, std::uint32_t k0, step_log &log,
             poly2x2 *T) {
    std::vector<S> U(m), V(m);
    for (std::uint32_t i = 0; i < m; ++i) {
        U[i] = real_of(u0[i], static_cast<S *>(nullptr));
        V[i] = real_of(v0[i], static_cast<S *>(nullptr));
    }
    std::uint32_t off[2] = {0, 0}; // the generator's columns
    const std::size_t width = 2 * std::size_t{m} + 2;
    std::vector<S> t[4];
    if (T != nullptr) {
        for (auto &x : t)
            x.assign(width, S{});
        t[0][m] = 1.0;
        t[3][m] = 1.0;
    }
    for (std::uint32_t k = 0; k < m; ++k) {
        S *u = U.data() - off[0], *v = V.data() - off[1]; // u[i], v[i]: rows i >= k
        const S a = u[k], b = v[k];
        const double na = std::abs(a), nb = std::abs(b);
        const double jn = (na - nb) * (na + nb);
        if (!record(log, k0 + k, na, nb, jn))
            return false;
        const bool positive = jn > 0;
        // positive: [u v] <- [u - conj(g) v, v - g u] / s, g = b/a;
        // negative: [u v] <- [u - g v, v - conj(g) u] / s, g = a/b; s = sqrt(1 - |g|^2)
        const S g = positive ? b / a : a / b;
        const double ng = std::abs(g);
        // 1 - |g|^2: the product form loses nothing near |g| = 1, the plain one rounds to 1
        // exactly for |g| below eps^(1/2), where the product form would scale u up by an ulp a
        // step (the FFT products' noise makes many such g, and the pivots would drift)
        const double s2 = ng < 0.5 ? 1.0 - ng * ng : (1.0 - ng) * (1.0 + ng);
        const double rs = 1.0 / std::sqrt(s2); // 1/s
        const S gu = positive ? conj_of(g) : g; // what u takes of v
        const S gv = positive ? g : conj_of(g); // what v takes of u
        // the mixed form: the pivot column by the rotation, the other from the pivot column's
        // new value (s y - g x'), which keeps the pair's J-norm where the direct form drifts
        const double sc = std::sqrt(s2); // s
        if (positive) {
            for (std::uint32_t i = k; i < m; ++i) {
                const S x = (u[i] - gu * v[i]) * rs;
                u[i] = x;
                v[i] = v[i] * sc - gv * x;
            }
        } else {
            for (std::uint32_t i = k; i < m; ++i) {
                const S y = (v[i] - gv * u[i]) * rs;
                v[i] = y;
                u[i] = u[i] * sc - gu * y;
            }
        }
        const int c = positive ? 0 : 1;
        ++off[c];
        if (T != nullptr) {
            for (int r = 0; r < 2; ++r) {
                // coefficients 0..k of row r's two entries
                S *t0 = t[2 * r].data() + m - (off[0] - (c == 0)),
                  *t1 = t[2 * r + 1].data() + m - (off[1] - (c == 1));
                if (positive) {
                    for (std::uint32_t j = 0; j <= k; ++j) {
                        const S x = (t0[j] - gu * t1[j]) * rs;
                        t0[j] = x;
                        t1[j] = t1[j] * sc - gv * x;
                    }
                } else {
                    for (std::uint32_t j = 0; j <= k; ++j) {
                        const S y = (t1[j] - gv * t0[j]) * rs;
                        t1[j] = y;
                        t0[j] = t0[j] * sc - gu * y;
                    }
                }
            }
        }
    }
    if (T != nullptr) {
        T->resize(m);
        for (int e = 0; e < 4; ++e) {
            const S *src = t[e].data() + m - off[e % 2];
            for (std::uint32_t j = 0; j <= m; ++j)
                T->e[e][j] = src[j];
        }
    }
    return true;
}

// the leaf in the call's arithmetic
bool leaf(const fft_plans &fft, const cpx *u0, const cpx *v0, std::uint32_t m, std::uint32_t k0,
          step_log &log, poly2x2 *T) {
    return fft.real ? leaf_of<double>(u0, v0, m, k0, log, T) : leaf_of<cpx>(u0, v0, m, k0, log, T);
}

// m steps from coefficient k0 on; T (if wanted) their transformation.  `owned` (if given) holds
// u and v and is given back once they are read, before the second half runs: what is alive
// along the recursion's path then halves from node to node.
bool node(fft_plans &fft, const cpx *u, const cpx *v, std::uint32_t m, std::uint32_t k0,
          step_log &log, poly2x2 *T, cvec *owned) {
    if (m <= superfast_leaf)
        return leaf(fft, u, v, m, k0, log, T);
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
    cvec next[2] = {cvec(m - h), cvec(m - h)};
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

// the n steps, and x = w Theta(:, j) from the halves' transformations where wanted
bool run_steps(fft_plans &fft, cvec *uv, std::uint32_t n, step_log &log,
               first_column_request *want) {
    const cpx *u = uv[0].data(), *v = uv[1].data();
    if (want == nullptr)
        return node(fft, u, v, n, 0, log, nullptr, uv);
    // w Theta_1 is a constant combination of Theta_1's rows; w Theta(:, j) = (w Theta_1) Theta_2(:, j)
    poly2x2 T1, T2;
    if (n <= superfast_leaf) {
        if (!leaf(fft, u, v, n, 0, log, &T1))
            return false;
        const int j = log.last_jnorm > 0 ? 1 : 0; // the column the last step did not shift
        for (std::uint32_t i = 0; i < n; ++i)
            want->x[i] = want->w0 * T1.e[j][i] + want->w1 * T1.e[2 + j][i];
        return true;
    }
    const std::uint32_t h = n / 2;
    if (!node(fft, u, v, h, 0, log, &T1, nullptr))
        return false;
    cvec r0(h + 1), r1(h + 1);
    for (std::uint32_t i = 0; i <= h; ++i) {
        r0[i] = want->w0 * T1.e[0][i] + want->w1 * T1.e[2][i];
        r1[i] = want->w0 * T1.e[1][i] + want->w1 * T1.e[3][i];
    }
    cvec next[2] = {cvec(n - h), cvec(n - h)};
    {
        spectra2x2 S1;
        if (by_fft(h)) {
            transform(fft, T1, node_length(n), S1);
            T1 = poly2x2();
        }
        middle_product(fft, u, v, n, h, T1, S1, next[0].data(), next[1].data(), uv);
    }
    uv[0] = uv[1] = cvec();
    T1 = poly2x2();
    if (!node(fft, next[0].data(), next[1].data(), n - h, h, log, &T2, next))
        return false;
    const int j = log.last_jnorm > 0 ? 1 : 0; // the column the last step did not shift
    // degree h + (n - h) = n in general; the column j's combination has degree n - 1 and its
    // coefficient n vanishes to rounding
    cvec full(std::size_t{n} + 1);
    fft.release(); // the recursion's lengths are not this product's
    row_product(fft, r0.data(), r1.data(), h + 1, T2.e[j].data(), T2.e[2 + j].data(), n - h + 1,
                full.data());
    for (std::uint32_t i = 0; i < n; ++i)
        want->x[i] = full[i];
    return true;
}

} // namespace quorvel::superfast
