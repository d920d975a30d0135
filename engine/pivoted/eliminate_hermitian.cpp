// Symmetric elimination with 1x1 and 2x2 pivots on the generators of a Hermitian Cauchy-like
// matrix whose diagonal is kept apart: its inertia and determinant.
#include "cauchy.hpp"
#include "quorvel.h"

#include <cmath>

namespace quorvel::pivoted {

namespace {

inline cx dot(const cx *g, const cx *h, uint32_t r) {
    double re = 0.0, im = 0.0;
    for (uint32_t t = 0; t < r; ++t) {
        re += g[t].real() * h[t].real() + g[t].imag() * h[t].imag();
        im += g[t].imag() * h[t].real() - g[t].real() * h[t].imag();
    }
    return cx(re, im);
}

inline cx divide(cx z, cx d) {
    const double s = d.real() * d.real() + d.imag() * d.imag();
    return cx((z.real() * d.real() + z.imag() * d.imag()) / s,
              (z.imag() * d.real() - z.real() * d.imag()) / s);
}

inline cx mul(cx x, cx y) {
    return cx(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
}

inline double larger(double a, double b) { return b > a ? b : a; }

inline double row_norm(const cx *x, uint32_t r) {
    double s = 0.0;
    for (uint32_t t = 0; t < r; ++t) s += std::norm(x[t]);
    return s;
}

} // namespace

// The Bunch-Kaufman choice with alpha = (1 + sqrt 17)/8 on columns formed from the generators
// (C(i,j) = g_i h_j^H / (a_i - a_j), i != j; C(i,i) from the kept diagonal).  A pivot block E of
// the columns S gives the Schur complement's generators G <- G - S E^-1 G_E and likewise H, and
// its diagonal d_i <- d_i - s_i E^-1 s_i^H.  Symmetric swaps keep the Cauchy-like form.
elimination eliminate_hermitian(cauchy_like &C) {
    elimination e;
    const uint32_t n = C.n, r = C.r;
    cx *G = C.G.data(), *H = C.H.data(), *a = C.a.data();
    double *d = C.diag.data();
    const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
    std::vector<cx> c0(n), c1(n);
    double g0 = 0.0, h0 = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        g0 = larger(g0, row_norm(G + uint64_t{i} * r, r));
        h0 = larger(h0, row_norm(H + uint64_t{i} * r, r));
    }
    double gm = g0, hm = h0;
    auto column = [&](uint32_t j, uint32_t from, std::vector<cx> &out) {
        const cx *hj = H + uint64_t{j} * r;
        for (uint32_t i = from; i < n; ++i)
            out[i] = i == j ? cx(d[j], 0.0) : divide(dot(G + uint64_t{i} * r, hj, r), a[i] - a[j]);
    };
    auto swap_rows = [&](uint32_t x, uint32_t y) {
        if (x == y) return;
        for (uint32_t t = 0; t < r; ++t) {
            std::swap(G[uint64_t{x} * r + t], G[uint64_t{y} * r + t]);
            std::swap(H[uint64_t{x} * r + t], H[uint64_t{y} * r + t]);
        }
        std::swap(a[x], a[y]);
        std::swap(d[x], d[y]);
        std::swap(c0[x], c0[y]);
        std::swap(c1[x], c1[y]);
    };
    double sign = 1.0;
    uint32_t j = 0;
    while (j < n) {
        column(j, j, c0);
        const double akk = std::fabs(d[j]);
        double colmax = 0.0;
        uint32_t imax = j;
        bool nan = std::isnan(akk);
        for (uint32_t i = j + 1; i < n; ++i) {
            const double v = c0[i].real() * c0[i].real() + c0[i].imag() * c0[i].imag();
            nan |= std::isnan(v);
            if (v > colmax) colmax = v, imax = i;
        }
        colmax = std::sqrt(colmax);
        if (nan || (akk == 0.0 && colmax == 0.0)) {
            e.code = QUORVEL_BREAKDOWN;
            e.step = j;
            e.detail = nan ? QUORVEL_DETAIL_NAN_PIVOT : QUORVEL_DETAIL_ZERO_PIVOT;
            return e;
        }
        uint32_t size = 1;
        if (akk < alpha * colmax) {
            column(imax, j, c1);
            double rowmax = 0.0;
            for (uint32_t i = j; i < n; ++i) {
                const double v = c1[i].real() * c1[i].real() + c1[i].imag() * c1[i].imag();
                if (i != imax && v > rowmax) rowmax = v;
            }
            rowmax = std::sqrt(rowmax);
            if (akk * rowmax >= alpha * colmax * colmax) {
                // 1x1 at j
            } else if (std::fabs(d[imax]) >= alpha * rowmax) {
                swap_rows(j, imax);
                std::swap(c0, c1);
            } else {
                size = 2;
                swap_rows(j + 1, imax);
            }
        }
        if (size == 1) {
            const double piv = d[j];
            e.pivots.push_back(std::fabs(piv));
            e.logdet += std::log(std::fabs(piv));
            if (piv < 0) sign = -sign, ++e.neg; else ++e.pos;
            const cx *gj = G + uint64_t{j} * r, *hj = H + uint64_t{j} * r;
            for (uint32_t i = j + 1; i < n; ++i) {
                const cx l = c0[i] / piv;
                cx *gi = G + uint64_t{i} * r, *hi = H + uint64_t{i} * r;
                // H's multiplier from the row the generators give, not the column's conjugate:
                // rounding leaves the pair describing a matrix Hermitian only to rounding
                const cx u = divide(dot(gj, hi, r), a[j] - a[i]);
                const cx lh = std::conj(u / piv);
                double sg = 0.0, sh = 0.0;
                for (uint32_t t = 0; t < r; ++t) {
                    gi[t] -= mul(l, gj[t]);
                    hi[t] -= mul(lh, hj[t]);
                    sg += gi[t].real() * gi[t].real() + gi[t].imag() * gi[t].imag();
                    sh += hi[t].real() * hi[t].real() + hi[t].imag() * hi[t].imag();
                }
                gm = larger(gm, sg);
                hm = larger(hm, sh);
                d[i] -= mul(c0[i], u).real() / piv;
            }
            j += 1;
            continue;
        }
        // 2x2 block on rows j, j+1: columns c0 (j) and c1 (j+1) as the swap left them
        const double d0 = d[j], d1 = d[j + 1];
        const cx off = c1[j]; // C(j, j+1)
        const double det = d0 * d1 - std::norm(off);
        e.pivots.push_back(std::sqrt(std::fabs(det)));
        e.pivots.push_back(std::sqrt(std::fabs(det)));
        e.logdet += std::log(std::fabs(det));
        if (det < 0) sign = -sign, ++e.pos, ++e.neg;
        else if (d0 + d1 > 0) e.pos += 2;
        else e.neg += 2;
        const cx *g0r = G + uint64_t{j} * r, *g1r = G + uint64_t{j + 1} * r;
        const cx *h0r = H + uint64_t{j} * r, *h1r = H + uint64_t{j + 1} * r;
        for (uint32_t i = j + 2; i < n; ++i) {
            const cx x0 = c0[i], x1 = c1[i];
            const cx l0 = (x0 * d1 - mul(x1, std::conj(off))) / det;
            const cx l1 = (x1 * d0 - mul(x0, off)) / det;
            cx *gi = G + uint64_t{i} * r, *hi = H + uint64_t{i} * r;
            const cx u0 = divide(dot(g0r, hi, r), a[j] - a[i]);
            const cx u1 = divide(dot(g1r, hi, r), a[j + 1] - a[i]);
            const cx m0 = (u0 * d1 - mul(off, u1)) / det, m1 = (u1 * d0 - mul(std::conj(off), u0)) / det;
            const cx k0 = std::conj(m0), k1 = std::conj(m1);
            double sg = 0.0, sh = 0.0;
            for (uint32_t t = 0; t < r; ++t) {
                gi[t] -= mul(l0, g0r[t]) + mul(l1, g1r[t]);
                hi[t] -= mul(k0, h0r[t]) + mul(k1, h1r[t]);
                sg += gi[t].real() * gi[t].real() + gi[t].imag() * gi[t].imag();
                sh += hi[t].real() * hi[t].real() + hi[t].imag() * hi[t].imag();
            }
            gm = larger(gm, sg);
            hm = larger(hm, sh);
            d[i] -= (mul(x0, m0) + mul(x1, m1)).real();
        }
        j += 2;
    }
    e.phase = sign;
    e.growth = std::sqrt((gm / g0) * (hm / h0));
    return e;
}

} // namespace quorvel::pivoted
