// The plain transcription of the pivoted elimination, row by row: the oracle of its bits.
#include "cauchy.hpp"
#include "pivoted_plain.hpp"
#include "quorvel.h"

#include <cmath>

namespace quorvel::pivoted::plain {

namespace {

// g h^H over r entries
inline cx dot(const cx *g, const cx *h, uint32_t r) {
    double re = 0.0, im = 0.0;
    for (uint32_t t = 0; t < r; ++t) {
        re += g[t].real() * h[t].real() + g[t].imag() * h[t].imag();
        im += g[t].imag() * h[t].real() - g[t].real() * h[t].imag();
    }
    return cx(re, im);
}

inline cx divide(cx z, cx d) {
    const double w = 1.0 / (d.real() * d.real() + d.imag() * d.imag());
    return cx((z.real() * d.real() + z.imag() * d.imag()) * w,
              (z.imag() * d.real() - z.real() * d.imag()) * w);
}

// x <- x - l y over r entries
inline double axpy_norm(cx *x, cx l, const cx *y, uint32_t r) {
    double s = 0.0;
    for (uint32_t t = 0; t < r; ++t) {
        const double re = x[t].real() - (l.real() * y[t].real() - l.imag() * y[t].imag());
        const double im = x[t].imag() - (l.real() * y[t].imag() + l.imag() * y[t].real());
        x[t] = cx(re, im);
        s += re * re + im * im;
    }
    return s;
}

inline double fmax_(double a, double b) { return b > a ? b : a; }

inline double row_norm(const cx *x, uint32_t r) {
    double s = 0.0;
    for (uint32_t t = 0; t < r; ++t) s += x[t].real() * x[t].real() + x[t].imag() * x[t].imag();
    return s;
}

} // namespace

// Step j: the column c = C(j.., j) from the generators, the largest |c_i| to row j (rows of G,
// a and Y swapped), U(j, j..) from g_j, then the Schur complement's generators
// G <- G - (c/u_jj) g_j, H <- H - conj(U(j, ..)/u_jj) h_j, and the forward elimination of Y.
// The next column is formed in the same pass over the rows as G's update.  With right-hand
// sides the rows of [I 0] below [C Y] join one per step and end as -C^-1 Y.
elimination eliminate_general_plain(cauchy_like &C, cx *Y, uint32_t k) {
    elimination e;
    const uint32_t n = C.n, r = C.r;
    cx *G = C.G.data(), *H = C.H.data();
    const cx *bn = C.bn.data();
    cx *a = C.a.data();
    std::vector<cx> c(n);
    // the border [I 0] below [C Y]: generators (row-major), column entries, its part of Y
    std::vector<cx> V(uint64_t{n} * r, cx(0.0, 0.0)), d(n, cx(0.0, 0.0)), X(uint64_t{n} * k, cx(0.0, 0.0));
    double g0 = 0.0, h0 = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        g0 = fmax_(g0, row_norm(G + uint64_t{i} * r, r));
        h0 = fmax_(h0, row_norm(H + uint64_t{i} * r, r));
    }
    double gm = g0, hm = h0;
    for (uint32_t i = 0; i < n; ++i) c[i] = divide(dot(G + uint64_t{i} * r, H, r), a[i] - bn[0]);
    uint32_t swaps = 0;
    e.pivots.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
        double best = -1.0;
        uint32_t p = j;
        bool nan = false;
        for (uint32_t i = j; i < n; ++i) {
            const double v = c[i].real() * c[i].real() + c[i].imag() * c[i].imag();
            if (v > best) best = v, p = i;
            nan |= std::isnan(v);
        }
        if (nan || best <= 0.0) {
            e.code = QUORVEL_BREAKDOWN;
            e.step = j;
            e.detail = nan ? QUORVEL_DETAIL_NAN_PIVOT : QUORVEL_DETAIL_ZERO_PIVOT;
            return e;
        }
        if (p != j) {
            ++swaps;
            std::swap(c[p], c[j]);
            std::swap(a[p], a[j]);
            for (uint32_t t = 0; t < r; ++t) std::swap(G[uint64_t{p} * r + t], G[uint64_t{j} * r + t]);
            for (uint32_t q = 0; q < k; ++q) std::swap(Y[p + uint64_t{q} * n], Y[j + uint64_t{q} * n]);
        }
        const cx piv = c[j];
        const double mod = std::abs(piv);
        e.pivots.push_back(mod);
        e.logdet += std::log(mod);
        e.phase *= piv / mod;
        const cx *gj = G + uint64_t{j} * r, *hj = H + uint64_t{j} * r;
        const double ps = piv.real() * piv.real() + piv.imag() * piv.imag();
        const cx inv(piv.real() / ps, -piv.imag() / ps);
        auto times = [](cx x, cx y) {
            return cx(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
        };
        for (uint32_t i = j + 1; i < n; ++i) {
            cx *hi = H + uint64_t{i} * r;
            const cx u = divide(dot(gj, hi, r), a[j] - bn[i]);
            hm = fmax_(hm, axpy_norm(hi, std::conj(times(u, inv)), hj, r));
        }
        const cx *hn = H + uint64_t{j + 1} * r;
        for (uint32_t i = j + 1; i < n; ++i) {
            cx *gi = G + uint64_t{i} * r;
            const cx l = times(c[i], inv);
            gm = fmax_(gm, axpy_norm(gi, l, gj, r));
            for (uint32_t q = 0; q < k; ++q) {
                cx &y = Y[i + uint64_t{q} * n];
                const cx z = Y[j + uint64_t{q} * n];
                y = cx(y.real() - (l.real() * z.real() - l.imag() * z.imag()),
                       y.imag() - (l.real() * z.imag() + l.imag() * z.real()));
            }
            c[i] = divide(dot(gi, hn, r), a[i] - bn[j + 1]);
        }
        if (k == 0) continue;
        // the border's rows 0..j, row j joining with its entry 1
        d[j] = cx(1.0, 0.0);
        for (uint32_t i = 0; i <= j; ++i) {
            const cx m = times(d[i], inv);
            for (uint32_t q = 0; q < k; ++q) {
                cx &x = X[i + uint64_t{q} * n];
                const cx z = Y[j + uint64_t{q} * n];
                x = cx(x.real() - (m.real() * z.real() - m.imag() * z.imag()),
                       x.imag() - (m.real() * z.imag() + m.imag() * z.real()));
            }
            if (j + 1 == n) continue;
            cx *vi = V.data() + uint64_t{i} * r;
            axpy_norm(vi, m, gj, r);
            d[i] = divide(dot(vi, hn, r), bn[i] - bn[j + 1]);
        }
    }
    if (swaps & 1u) e.phase = -e.phase;
    e.growth = std::sqrt((gm / g0) * (hm / h0));
    for (uint64_t i = 0; i < X.size(); ++i) Y[i] = -X[i];
    return e;
}

} // namespace quorvel::pivoted::plain
