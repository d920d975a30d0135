// Gaussian elimination with partial pivoting on the generators of a Cauchy-like matrix.
#include "cauchy.hpp"
#include "quorvel.h"

#include <cmath>

namespace quorvel::pivoted {

namespace {

inline double larger(double a, double b) { return b > a ? b : a; }

// z / d for the parts of z and d, as one division by |d|^2
inline void divide(double zr, double zi, double dr, double di, double &outr, double &outi) {
    const double s = dr * dr + di * di;
    outr = (zr * dr + zi * di) / s;
    outi = (zi * dr - zr * di) / s;
}

} // namespace

// Y <- U^-1 Y, U's rows packed one after the other from the diagonal on
static void back_substitute(const cx *U, uint32_t n, cx *Y, uint32_t k) {
    std::vector<uint64_t> uoff(n);
    for (uint64_t i = 0, o = 0; i < n; o += n - i, ++i) uoff[i] = o;
    for (uint32_t q = 0; q < k; ++q) {
        cx *y = Y + uint64_t{q} * n;
        for (uint32_t i = n; i-- > 0;) {
            const cx *u = &U[uoff[i]];
            double re = y[i].real(), im = y[i].imag();
            for (uint32_t t = i + 1; t < n; ++t) {
                const cx v = u[t - i], x = y[t];
                re -= v.real() * x.real() - v.imag() * x.imag();
                im -= v.real() * x.imag() + v.imag() * x.real();
            }
            double xr, xi;
            divide(re, im, u[0].real(), u[0].imag(), xr, xi);
            y[i] = cx(xr, xi);
        }
    }
}

// Step j: the column c = C(j.., j) from the generators, the largest |c_i| to row j (rows of G,
// a and Y swapped), U(j, j..) from g_j, then the Schur complement's generators
// G <- G - (c/u_jj) g_j, H <- H - conj(U(j, ..)/u_jj) h_j, and the forward elimination of Y;
// the next column is made in the pass that updates G.  The generators are held column by
// column, real and imaginary parts apart, so that each pass runs along the rows; every value
// undergoes the operations of the row-by-row transcription in its order (the tests compare).
elimination eliminate_general(cauchy_like &C, cx *Y, uint32_t k) {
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
    cx *U = nullptr, *Lm = nullptr;
    std::vector<uint64_t> uoff;
    if (k > 0) {
        e.U = make_room(N * (n + 1) / 2);
        e.L = make_room(N * (n + 1) / 2);
        U = e.U.get();
        Lm = e.L.get();
        e.swap_with.resize(n);
        uoff.resize(n);
        for (uint64_t i = 0, o = 0; i < n; o += n - i, ++i) uoff[i] = o;
    }
    // the squared row norms, in t order as the transcription adds them
    auto row_norms = [&](const std::vector<double> &xr, const std::vector<double> &xi) {
        for (uint32_t i = 0; i < n; ++i) s[i] = 0.0;
        for (uint64_t t = 0; t < r; ++t)
            for (uint32_t i = 0; i < n; ++i) {
                const double re = xr[t * N + i], im = xi[t * N + i];
                s[i] += re * re + im * im;
            }
        double m = 0.0;
        for (uint32_t i = 0; i < n; ++i) m = larger(m, s[i]);
        return m;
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
    for (uint32_t i = 0; i < n; ++i) divide(accr[i], acci[i], ar[i] - br[0], ai[i] - bi[0], cr[i], ci[i]);
    uint32_t swaps = 0;
    e.pivots.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
        double best = -1.0;
        uint32_t p = j;
        bool nan = false;
        for (uint32_t i = j; i < n; ++i) {
            const double v = cr[i] * cr[i] + ci[i] * ci[i];
            if (v > best) best = v, p = i;
            nan |= std::isnan(v);
        }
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
            std::swap(C.a[p], C.a[j]);
            for (uint64_t t = 0; t < r; ++t) {
                std::swap(gr[t * N + p], gr[t * N + j]);
                std::swap(gi[t * N + p], gi[t * N + j]);
            }
            for (uint32_t q = 0; q < k; ++q) std::swap(Y[p + uint64_t{q} * n], Y[j + uint64_t{q} * n]);
        }
        const cx piv(cr[j], ci[j]);
        const double mod = std::abs(piv);
        e.pivots.push_back(mod);
        e.logdet += std::log(mod);
        e.phase *= piv / mod;
        const double pr = cr[j], pi = ci[j];
        // 1/piv once for the step: the multipliers are products with it
        const double ps = pr * pr + pi * pi, qr = pr / ps, qi = -pi / ps;
        if (k > 0) U[uoff[j]] = piv;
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
        for (uint32_t i = lo; i < n; ++i) {
            double ur, ui, fr, fi;
            divide(accr[i], acci[i], ar[j] - br[i], ai[j] - bi[i], ur, ui);
            if (k > 0) U[uoff[j] + (i - j)] = cx(ur, ui);
            fr = ur * qr - ui * qi;
            fi = ur * qi + ui * qr;
            lr[i] = fr;
            li[i] = -fi;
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
                s[i] += re * re + im * im;
            }
        }
        for (uint32_t i = lo; i < n; ++i) hm = larger(hm, s[i]);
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
                s[i] += re * re + im * im;
                accr[i] += re * wr + im * wi;
                acci[i] += im * wr - re * wi;
            }
        }
        for (uint32_t i = lo; i < n; ++i) gm = larger(gm, s[i]);
        if (k > 0)
            for (uint32_t i = lo; i < n; ++i) Lm[uoff[j] + (i - j)] = cx(lr[i], li[i]);
        for (uint32_t q = 0; q < k; ++q) {
            cx *yq = Y + uint64_t{q} * n;
            const double zr = yq[j].real(), zi = yq[j].imag();
            for (uint32_t i = lo; i < n; ++i)
                yq[i] = cx(yq[i].real() - (lr[i] * zr - li[i] * zi), yq[i].imag() - (lr[i] * zi + li[i] * zr));
        }
        for (uint32_t i = lo; i < n; ++i)
            divide(accr[i], acci[i], ar[i] - br[nx], ai[i] - bi[nx], cr[i], ci[i]);
    }
    if (swaps & 1u) e.phase = -e.phase;
    e.growth = std::sqrt((gm / g0) * (hm / h0));
    back_substitute(U, n, Y, k);
    return e;
}

// the swaps and multipliers in the order the elimination made them, then U
void solve_again(const elimination &e, uint32_t n, cx *Y, uint32_t k) {
    for (uint32_t q = 0; q < k; ++q) {
        cx *y = Y + uint64_t{q} * n;
        for (uint64_t j = 0, o = 0; j < n; o += n - j, ++j) {
            std::swap(y[e.swap_with[j]], y[j]);
            const double zr = y[j].real(), zi = y[j].imag();
            for (uint64_t i = j + 1; i < n; ++i) {
                const cx l = e.L[o + (i - j)];
                y[i] = cx(y[i].real() - (l.real() * zr - l.imag() * zi),
                          y[i].imag() - (l.real() * zi + l.imag() * zr));
            }
        }
    }
    back_substitute(e.U.get(), n, Y, k);
}

} // namespace quorvel::pivoted
