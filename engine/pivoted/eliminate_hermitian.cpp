// Symmetric elimination with 1x1 and 2x2 pivots on the generators of a Hermitian Cauchy-like
// matrix whose diagonal is kept apart.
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

inline double row_norm(const cx *x, uint32_t r) {
    double s = 0.0;
    for (uint32_t t = 0; t < r; ++t) s += std::norm(x[t]);
    return s;
}

struct block {
    uint32_t k, size;
    double d0, d1;
    cx e; // C(k, k+1) of a 2x2 block
    double det;
};

} // namespace

// The Bunch-Kaufman choice with alpha = (1 + sqrt 17)/8 on columns formed from the generators
// (C(i,j) = g_i h_j^H / (a_i - a_j), i != j; C(i,i) from the kept diagonal).  A pivot block E of
// the columns S gives the Schur complement's generators G <- G - S E^-1 G_E and likewise H, and
// its diagonal d_i <- d_i - s_i E^-1 s_i^H.  Symmetric swaps keep the Cauchy-like form.
elimination eliminate_hermitian(cauchy_like &C, cx *Y, uint32_t k, bool want_quad) {
    elimination e;
    const uint32_t n = C.n, r = C.r;
    cx *G = C.G.data(), *H = C.H.data(), *a = C.a.data();
    double *d = C.diag.data();
    const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
    std::vector<cx> c0(n), c1(n), L;
    std::vector<uint64_t> loff;
    std::vector<uint32_t> perm(n);
    for (uint32_t i = 0; i < n; ++i) perm[i] = i;
    if (k > 0) {
        L.resize(n > 0 ? uint64_t{n} * (n - 1) / 2 : 0);
        loff.resize(n);
        for (uint64_t j = 0, o = 0; j < n; o += n - 1 - j, ++j) loff[j] = o;
    }
    double g0 = 0.0, h0 = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        g0 = std::fmax(g0, row_norm(G + uint64_t{i} * r, r));
        h0 = std::fmax(h0, row_norm(H + uint64_t{i} * r, r));
    }
    double gm = g0, hm = h0;
    auto column = [&](uint32_t j, uint32_t from, std::vector<cx> &out) {
        const cx *hj = H + uint64_t{j} * r;
        for (uint32_t i = from; i < n; ++i)
            out[i] = i == j ? cx(d[j], 0.0) : divide(dot(G + uint64_t{i} * r, hj, r), a[i] - a[j]);
    };
    auto swap_rows = [&](uint32_t x, uint32_t y, uint32_t step) {
        if (x == y) return;
        for (uint32_t t = 0; t < r; ++t) {
            std::swap(G[uint64_t{x} * r + t], G[uint64_t{y} * r + t]);
            std::swap(H[uint64_t{x} * r + t], H[uint64_t{y} * r + t]);
        }
        std::swap(a[x], a[y]);
        std::swap(d[x], d[y]);
        std::swap(perm[x], perm[y]);
        std::swap(c0[x], c0[y]);
        std::swap(c1[x], c1[y]);
        for (uint32_t q = 0; q < k; ++q) std::swap(Y[x + uint64_t{q} * n], Y[y + uint64_t{q} * n]);
        if (k > 0)
            for (uint32_t j = 0; j < step; ++j)
                std::swap(L[loff[j] + (x - j - 1)], L[loff[j] + (y - j - 1)]);
    };
    std::vector<block> blocks;
    std::vector<double> sgn_quad;
    double sign = 1.0;
    uint32_t j = 0;
    while (j < n) {
        column(j, j, c0);
        const double akk = std::fabs(d[j]);
        double colmax = 0.0;
        uint32_t imax = j;
        bool nan = std::isnan(akk);
        for (uint32_t i = j + 1; i < n; ++i) {
            const double v = std::abs(c0[i]);
            nan |= std::isnan(v);
            if (v > colmax) colmax = v, imax = i;
        }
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
            for (uint32_t i = j; i < n; ++i)
                if (i != imax) rowmax = std::fmax(rowmax, std::abs(c1[i]));
            if (akk * rowmax >= alpha * colmax * colmax) {
                // 1x1 at j
            } else if (std::fabs(d[imax]) >= alpha * rowmax) {
                swap_rows(j, imax, j);
                std::swap(c0, c1);
            } else {
                size = 2;
                swap_rows(j + 1, imax, j);
            }
        }
        if (size == 1) {
            const double piv = d[j];
            e.pivots.push_back(std::fabs(piv));
            e.logdet += std::log(std::fabs(piv));
            if (piv < 0) sign = -sign, ++e.neg; else ++e.pos;
            blocks.push_back({j, 1, piv, 0.0, cx(0.0, 0.0), piv});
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
                    sg += std::norm(gi[t]);
                    sh += std::norm(hi[t]);
                }
                gm = std::fmax(gm, sg);
                hm = std::fmax(hm, sh);
                d[i] -= mul(c0[i], u).real() / piv;
                for (uint32_t q = 0; q < k; ++q) Y[i + uint64_t{q} * n] -= mul(l, Y[j + uint64_t{q} * n]);
                if (k > 0) L[loff[j] + (i - j - 1)] = l;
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
        blocks.push_back({j, 2, d0, d1, off, det});
        const cx *g0r = G + uint64_t{j} * r, *g1r = G + uint64_t{j + 1} * r;
        const cx *h0r = H + uint64_t{j} * r, *h1r = H + uint64_t{j + 1} * r;
        if (k > 0) L[loff[j]] = 0.0;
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
                sg += std::norm(gi[t]);
                sh += std::norm(hi[t]);
            }
            gm = std::fmax(gm, sg);
            hm = std::fmax(hm, sh);
            d[i] -= (mul(x0, m0) + mul(x1, m1)).real();
            for (uint32_t q = 0; q < k; ++q) {
                cx &y = Y[i + uint64_t{q} * n];
                y -= mul(l0, Y[j + uint64_t{q} * n]) + mul(l1, Y[j + 1 + uint64_t{q} * n]);
            }
            if (k > 0) {
                L[loff[j] + (i - j - 1)] = l0;
                L[loff[j + 1] + (i - j - 2)] = l1;
            }
        }
        j += 2;
    }
    e.phase = sign;
    e.growth = std::sqrt((gm / g0) * (hm / h0));
    if (k == 0) return e;
    // Y = L^-1 Pi^T w: the block solve (and y^H D^-1 y), then L^H, then Pi
    if (want_quad) e.quad.assign(k, 0.0);
    for (uint32_t q = 0; q < k; ++q) {
        cx *y = Y + uint64_t{q} * n;
        double quad = 0.0;
        for (const block &bl : blocks) {
            if (bl.size == 1) {
                const cx z = y[bl.k] / bl.d0;
                quad += (std::conj(y[bl.k]) * z).real();
                y[bl.k] = z;
            } else {
                const cx y0 = y[bl.k], y1 = y[bl.k + 1];
                const cx z0 = (y0 * bl.d1 - mul(bl.e, y1)) / bl.det;
                const cx z1 = (y1 * bl.d0 - mul(std::conj(bl.e), y0)) / bl.det;
                quad += (std::conj(y0) * z0 + std::conj(y1) * z1).real();
                y[bl.k] = z0;
                y[bl.k + 1] = z1;
            }
        }
        if (want_quad) e.quad[q] = quad;
        for (std::size_t u = blocks.size(); u-- > 0;) {
            const block &bl = blocks[u];
            const uint32_t end = bl.k + bl.size;
            for (uint32_t jj = bl.k; jj < end; ++jj) {
                const cx *l = &L[loff[jj]];
                cx s = y[jj];
                for (uint32_t i = end; i < n; ++i) s -= mul(std::conj(l[i - jj - 1]), y[i]);
                y[jj] = s;
            }
        }
        std::vector<cx> x(n);
        for (uint32_t i = 0; i < n; ++i) x[perm[i]] = y[i];
        for (uint32_t i = 0; i < n; ++i) y[i] = x[i];
    }
    return e;
}

} // namespace quorvel::pivoted
