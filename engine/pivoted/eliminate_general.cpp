// Gaussian elimination with partial pivoting on the generators of a Cauchy-like matrix.
#include "cauchy.hpp"
#include "quorvel.h"

#include <cmath>

namespace quorvel::pivoted {

namespace {

inline double larger(double a, double b) { return b > a ? b : a; }

// max(m, s_lo, ..., s_{hi-1}) as larger takes it, in four chains: the same value (the s are
// +0 or above, or NaN, which larger passes over in any order)
double peak(double m, const double *s, uint32_t lo, uint32_t hi) {
    double m0 = m, m1 = m, m2 = m, m3 = m;
    uint32_t i = lo;
    for (; i + 4 <= hi; i += 4) {
        m0 = larger(m0, s[i]);
        m1 = larger(m1, s[i + 1]);
        m2 = larger(m2, s[i + 2]);
        m3 = larger(m3, s[i + 3]);
    }
    for (; i < hi; ++i) m0 = larger(m0, s[i]);
    return larger(larger(m0, m1), larger(m2, m3));
}

// the first i in [lo, hi) of the largest |c_i|^2 and whether one is NaN, in four chains: the
// row the one-by-one search finds (the largest of the chains, the first of equals)
uint32_t search(const double *cr, const double *ci, uint32_t lo, uint32_t hi, double &best, bool &nan) {
    double b[4] = {-1.0, -1.0, -1.0, -1.0};
    uint32_t p[4] = {lo, lo, lo, lo};
    bool bad = false;
    uint32_t i = lo;
    for (; i + 4 <= hi; i += 4)
        for (uint32_t u = 0; u < 4; ++u) {
            const double v = cr[i + u] * cr[i + u] + ci[i + u] * ci[i + u];
            if (v > b[u]) b[u] = v, p[u] = i + u;
            bad |= v != v;
        }
    for (; i < hi; ++i) {
        const double v = cr[i] * cr[i] + ci[i] * ci[i];
        if (v > b[0]) b[0] = v, p[0] = i;
        bad |= v != v;
    }
    uint32_t q = 0;
    for (uint32_t u = 1; u < 4; ++u)
        if (b[u] > b[q] || (b[u] == b[q] && p[u] < p[q])) q = u;
    best = b[q];
    nan = bad;
    return p[q];
}

// out_i = z_i / (x_i - y_i) over rows [lo, hi), as z conj(d) times 1/|d|^2; X (Y) true: x (y) is one node for
// every row.  Apart from the passes over the generators so that the divisions run in vectors.
template <bool X, bool Y>
void divide_rows(const double *__restrict zr, const double *__restrict zi, const double *__restrict xr,
                 const double *__restrict xi, const double *__restrict yr, const double *__restrict yi,
                 double *__restrict outr, double *__restrict outi, uint32_t lo, uint32_t hi) {
    const double x0r = xr[0], x0i = xi[0], y0r = yr[0], y0i = yi[0];
    for (uint32_t i = lo; i < hi; ++i) {
        const double dr = (X ? x0r : xr[i]) - (Y ? y0r : yr[i]), di = (X ? x0i : xi[i]) - (Y ? y0i : yi[i]);
        const double w = 1.0 / (dr * dr + di * di);
        outr[i] = (zr[i] * dr + zi[i] * di) * w;
        outi[i] = (zi[i] * dr - zr[i] * di) * w;
    }
}

} // namespace

// Step j: the column c = C(j.., j) from the generators, the largest |c_i| to row j (rows of G,
// a and Y swapped), U(j, j..) from g_j, then the Schur complement's generators
// G <- G - (c/u_jj) g_j, H <- H - conj(U(j, ..)/u_jj) h_j, and the forward elimination of Y;
// the next column is made in the pass that updates G.  With right-hand sides the elimination
// runs on [C Y; I 0], whose Schur complement after n steps is -C^-1 Y: row n+i of the border
// (node bn_i, generator zero, its one entry free) joins at step i, where it becomes
// e_i - U(i, :)/u_ii, and is updated from then on like the rows of C, so no factor is kept.
// The generators are held column by column, real and imaginary parts apart, so that each pass
// runs along the rows; every value undergoes the operations of the row-by-row transcription in
// its order (the tests compare).
// Search (order null): the pivots searched for and the growth measured; else the steps of an
// elimination made before, repeated on other right-hand sides.
template <bool Search>
elimination sweep(const cauchy_like &C, cx *Y, uint32_t k, const uint32_t *order) {
    elimination e;
    const uint32_t n = C.n, r = C.r;
    const uint64_t N = n;
    std::vector<double> gr(N * r), gi(N * r), hr(N * r), hi(N * r);
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t t = 0; t < r; ++t) {
            gr[t * N + i] = C.G[i * r + t].real();
            gi[t * N + i] = C.G[i * r + t].imag();
            hr[t * N + i] = C.H[i * r + t].real();
            hi[t * N + i] = C.H[i * r + t].imag();
        }
    std::vector<double> ar(n), ai(n), br(n), bi(n);
    for (uint32_t i = 0; i < n; ++i) {
        ar[i] = C.a[i].real(), ai[i] = C.a[i].imag();
        br[i] = C.bn[i].real(), bi[i] = C.bn[i].imag();
    }
    std::vector<double> cr(n), ci(n), accr(n), acci(n), s(n), lr(n), li(n);
    // the border: its generators, its column, its multipliers and its part of the right-hand
    // sides (the solution's negative when the steps are done)
    std::vector<double> vr, vi, dr, di, mr, mi, xr_, xi_;
    if (k > 0) {
        e.swap_with.resize(n);
        vr.assign(N * r, 0.0), vi.assign(N * r, 0.0);
        dr.assign(n, 0.0), di.assign(n, 0.0), mr.resize(n), mi.resize(n);
        xr_.assign(N * k, 0.0), xi_.assign(N * k, 0.0);
    }
    // the right-hand sides' rows, parts apart
    std::vector<double> yr_(N * k), yi_(N * k);
    for (uint64_t i = 0; i < N * k; ++i) yr_[i] = Y[i].real(), yi_[i] = Y[i].imag();
    // the squared row norms, in t order as the transcription adds them
    auto row_norms = [&](const std::vector<double> &xr, const std::vector<double> &xi) {
        for (uint32_t i = 0; i < n; ++i) s[i] = 0.0;
        for (uint64_t t = 0; t < r; ++t)
            for (uint32_t i = 0; i < n; ++i) {
                const double re = xr[t * N + i], im = xi[t * N + i];
                if (Search) s[i] += re * re + im * im;
            }
        double m = 0.0;
        return peak(m, s.data(), 0, n);
    };
    const double g0 = row_norms(gr, gi), h0 = row_norms(hr, hi);
    double gm = g0, hm = h0;
    // column 0: c_i = g_i h_0^H / (a_i - bn_0)
    for (uint32_t i = 0; i < n; ++i) accr[i] = acci[i] = 0.0;
    for (uint64_t t = 0; t < r; ++t) {
        const double wr = hr[t * N], wi = hi[t * N];
        const double *xr = &gr[t * N], *xi = &gi[t * N];
        for (uint32_t i = 0; i < n; ++i) {
            accr[i] += xr[i] * wr + xi[i] * wi;
            acci[i] += xi[i] * wr - xr[i] * wi;
        }
    }
    divide_rows<false, true>(accr.data(), acci.data(), ar.data(), ai.data(), br.data(), bi.data(), cr.data(),
                             ci.data(), 0, n);
    uint32_t swaps = 0;
    e.pivots.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
        double best = -1.0;
        uint32_t p = j;
        bool nan = false;
        if (!Search) {
            p = order[j];
            best = cr[p] * cr[p] + ci[p] * ci[p];
            nan = std::isnan(best);
        } else
            p = search(cr.data(), ci.data(), j, n, best, nan);
        if (nan || best <= 0.0) {
            e.code = QUORVEL_BREAKDOWN;
            e.step = j;
            e.detail = nan ? QUORVEL_DETAIL_NAN_PIVOT : QUORVEL_DETAIL_ZERO_PIVOT;
            return e;
        }
        if (k > 0) e.swap_with[j] = p;
        if (p != j) {
            ++swaps;
            std::swap(cr[p], cr[j]);
            std::swap(ci[p], ci[j]);
            std::swap(ar[p], ar[j]);
            std::swap(ai[p], ai[j]);
            for (uint64_t t = 0; t < r; ++t) {
                std::swap(gr[t * N + p], gr[t * N + j]);
                std::swap(gi[t * N + p], gi[t * N + j]);
            }
            for (uint64_t q = 0; q < k; ++q) {
                std::swap(yr_[p + q * N], yr_[j + q * N]);
                std::swap(yi_[p + q * N], yi_[j + q * N]);
            }
        }
        const cx piv(cr[j], ci[j]);
        const double mod = std::abs(piv);
        e.pivots.push_back(mod);
        e.logdet += std::log(mod);
        e.phase *= piv / mod;
        const double pr = cr[j], pi = ci[j];
        // 1/piv once for the step: the multipliers are products with it
        const double ps = pr * pr + pi * pi, qr = pr / ps, qi = -pi / ps;
        const uint32_t lo = j + 1;
        // the row: u_i = g_j h_i^H / (a_j - bn_i), then h_i <- h_i - conj(u_i / piv) h_j
        for (uint32_t i = lo; i < n; ++i) accr[i] = acci[i] = 0.0;
        for (uint64_t t = 0; t < r; ++t) {
            const double wr = gr[t * N + j], wi = gi[t * N + j];
            const double *xr = &hr[t * N], *xi = &hi[t * N];
            for (uint32_t i = lo; i < n; ++i) {
                accr[i] += wr * xr[i] + wi * xi[i];
                acci[i] += wi * xr[i] - wr * xi[i];
            }
        }
        divide_rows<true, false>(accr.data(), acci.data(), &ar[j], &ai[j], br.data(), bi.data(), lr.data(),
                                 li.data(), lo, n);
        for (uint32_t i = lo; i < n; ++i) {
            const double ur = lr[i], ui = li[i];
            lr[i] = ur * qr - ui * qi;
            li[i] = -(ur * qi + ui * qr);
            s[i] = 0.0;
        }
        for (uint64_t t = 0; t < r; ++t) {
            const double yr = hr[t * N + j], yi = hi[t * N + j];
            double *xr = &hr[t * N], *xi = &hi[t * N];
            for (uint32_t i = lo; i < n; ++i) {
                const double re = xr[i] - (lr[i] * yr - li[i] * yi);
                const double im = xi[i] - (lr[i] * yi + li[i] * yr);
                xr[i] = re;
                xi[i] = im;
                if (Search) s[i] += re * re + im * im;
            }
        }
        if (Search)
            hm = peak(hm, s.data(), lo, n);
        // the column side: l_i = c_i / piv, g_i <- g_i - l_i g_j, and the next column from the
        // updated rows
        for (uint32_t i = lo; i < n; ++i) {
            lr[i] = cr[i] * qr - ci[i] * qi;
            li[i] = cr[i] * qi + ci[i] * qr;
            s[i] = 0.0;
            accr[i] = acci[i] = 0.0;
        }
        const uint64_t nx = j + 1 < n ? j + 1 : j;
        for (uint64_t t = 0; t < r; ++t) {
            const double yr = gr[t * N + j], yi = gi[t * N + j];
            const double wr = hr[t * N + nx], wi = hi[t * N + nx];
            double *xr = &gr[t * N], *xi = &gi[t * N];
            for (uint32_t i = lo; i < n; ++i) {
                const double re = xr[i] - (lr[i] * yr - li[i] * yi);
                const double im = xi[i] - (lr[i] * yi + li[i] * yr);
                xr[i] = re;
                xi[i] = im;
                if (Search) s[i] += re * re + im * im;
                accr[i] += re * wr + im * wi;
                acci[i] += im * wr - re * wi;
            }
        }
        if (Search)
            gm = peak(gm, s.data(), lo, n);
        for (uint64_t q = 0; q < k; ++q) {
            double *xr = &yr_[q * N], *xi = &yi_[q * N];
            const double zr = xr[j], zi = xi[j];
            for (uint32_t i = lo; i < n; ++i) {
                const double re = xr[i] - (lr[i] * zr - li[i] * zi);
                const double im = xi[i] - (lr[i] * zi + li[i] * zr);
                xr[i] = re;
                xi[i] = im;
            }
        }
        divide_rows<false, true>(accr.data(), acci.data(), ar.data(), ai.data(), &br[nx], &bi[nx], cr.data(),
                                 ci.data(), lo, n);
        if (k == 0) continue;
        // the border's rows 0..j (row j joins with its entry 1): the same update, multiplier
        // m_i = d_i / piv, and their entries in column j+1 (node bn_i against bn_{j+1})
        dr[j] = 1.0, di[j] = 0.0;
        for (uint32_t i = 0; i <= j; ++i) {
            mr[i] = dr[i] * qr - di[i] * qi;
            mi[i] = dr[i] * qi + di[i] * qr;
        }
        for (uint32_t q = 0; q < k; ++q) {
            const double zr = yr_[j + uint64_t{q} * N], zi = yi_[j + uint64_t{q} * N];
            double *xr = &xr_[q * N], *xi = &xi_[q * N];
            for (uint32_t i = 0; i <= j; ++i) {
                const double re = xr[i] - (mr[i] * zr - mi[i] * zi);
                const double im = xi[i] - (mr[i] * zi + mi[i] * zr);
                xr[i] = re;
                xi[i] = im;
            }
        }
        if (j + 1 == n) continue;
        for (uint32_t i = 0; i <= j; ++i) accr[i] = acci[i] = 0.0;
        for (uint64_t t = 0; t < r; ++t) {
            const double yr = gr[t * N + j], yi = gi[t * N + j];
            const double wr = hr[t * N + nx], wi = hi[t * N + nx];
            double *xr = &vr[t * N], *xi = &vi[t * N];
            for (uint32_t i = 0; i <= j; ++i) {
                const double re = xr[i] - (mr[i] * yr - mi[i] * yi);
                const double im = xi[i] - (mr[i] * yi + mi[i] * yr);
                xr[i] = re;
                xi[i] = im;
                accr[i] += re * wr + im * wi;
                acci[i] += im * wr - re * wi;
            }
        }
        divide_rows<false, true>(accr.data(), acci.data(), br.data(), bi.data(), &br[nx], &bi[nx], dr.data(),
                                 di.data(), 0, j + 1);
    }
    if (swaps & 1u) e.phase = -e.phase;
    e.growth = std::sqrt((gm / g0) * (hm / h0));
    for (uint32_t q = 0; q < k; ++q)
        for (uint32_t i = 0; i < n; ++i) Y[i + uint64_t{q} * n] = cx(-xr_[q * N + i], -xi_[q * N + i]);
    return e;
}

elimination eliminate_general(const cauchy_like &C, cx *Y, uint32_t k, const uint32_t *order) {
    return order == nullptr ? sweep<true>(C, Y, k, nullptr) : sweep<false>(C, Y, k, order);
}

} // namespace quorvel::pivoted
