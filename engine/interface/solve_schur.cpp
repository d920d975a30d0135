// schur_slice: R^-1 B, the determinant's parts and the trust of one Hermitian slice by the
// generalized Schur recursion; F a shift without storing L, any other F through a stored L.
//
// F = Z_b, the shift by b: the recursion runs on the order-2n matrix M = [R I; I I] under
// Z_b (+) Z_b.  With E the first b columns of I, I - Z_b Z_b^H = E E^T, so
//     M - (Z_b (+) Z_b) M (Z_b (+) Z_b)^H = [G J G^H, E E^T; E E^T, E E^T] = Gx Jx Gx^H,
//     Gx = [G_+ E | G_- E; 0 E | 0 0],  p + b positive and q + b negative columns.
// Its first n steps give the columns [L; K] with K D L^H = I, so K = L^-H D, and the forward
// pass of [B; 0] over them leaves z = L^-1 B above and -K z = -L^-H D L^-1 B = -R^-1 B below:
// the engine's one-pass forward substitution on 2n rows, O(n (p+q+b+k)) memory, L never stored.
// Where G's columns pair up as (block) Toeplitz generators make them, a bottom block E Omega
// under G gives the same off-diagonal block with no columns added (compact_bottom).
#include "interface.hpp"
#include "row_sums.hpp"
#include "solve_paths.hpp"
#include "shared/trust.hpp"

#include <algorithm>
#include <complex>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvel::solve {

using iface::buffer;

namespace {

// 2 log |L(i,i)|, as quorvel_forward forms each term (hypot for a complex pivot)
double log_square(double x, double y, bool cx) {
    return 2.0 * std::log(cx ? std::hypot(x, y) : std::fabs(x));
}

// Z_b (+) Z_b over top + bottom rows (orders top and bottom) in the engine's layout; the first
// rows' entries are those of Z_b on that many rows, so a prefix serves as the shift of a
// trailing block
struct shift_pair {
    buffer<int32_t> counts, cols;
    buffer<double> ones, zeros;
    bool make(uint32_t n, uint32_t b) { return make(n, n, b); }
    bool make(uint32_t top, uint32_t bottom, uint32_t b) {
        const std::size_t entries = (b < top ? top - b : 0) + (b < bottom ? bottom - b : 0);
        if (!counts.reserve(std::size_t{top} + bottom) || !cols.reserve(entries) ||
            !ones.reserve(entries) || !zeros.reserve(entries))
            return false;
        std::size_t e = 0;
        for (uint32_t block = 0; block < 2; ++block) {
            const uint32_t rows = block == 0 ? top : bottom;
            const std::size_t first = block == 0 ? 0 : top;
            for (uint32_t j = 0; j < rows; ++j) {
                counts.get()[first + j] = j >= b ? 1 : 0;
                if (j >= b) cols.get()[e++] = static_cast<int32_t>(first + j - b + 1);
            }
        }
        std::fill_n(ones.get(), entries, 1.0);
        std::fill_n(zeros.get(), entries, 0.0);
        return true;
    }
};

// Steps per phase of the extended run: at step i the lower half's rows from (i + 2) b on are
// still zero, so each phase runs on the upper rows it has left and the lower rows it can reach
// (a copy of them), about n^2 (1 + 1/16) generator rows in all against 1.5 n^2 for one run on
// all 2n rows, for n/8 copies of O(n (p+q+k)) each
uint32_t phase_steps(uint32_t n) { return std::max<uint32_t>(512, n / 8); }

// rows [from, from + count) of each of `cols` columns (ld `ld`, `per` doubles an element) to or
// from a compact block (ld `to_ld`) at row `at`
void copy_rows(const double *src, std::size_t ld, std::size_t from, std::size_t count,
               std::size_t cols, std::size_t per, double *dst, std::size_t to_ld, std::size_t at) {
    for (std::size_t c = 0; c < cols; ++c)
        std::memcpy(dst + (c * to_ld + at) * per, src + (c * ld + from) * per, count * per * 8);
}

// logdet, sign, inertia and the trust's pivots from diag and d over `steps`
void determinant_parts(const double *diag, const double *d, uint32_t steps, bool cx,
                       const slice_out &out) {
    double logdet = 0.0, sign = 1.0;
    uint32_t positive = 0;
    for (uint32_t i = 0; i < steps; ++i) {
        logdet = logdet + log_square(diag[i * (cx ? 2 : 1)], cx ? diag[2 * i + 1] : 0.0, cx);
        sign = sign * d[i];
        positive += d[i] > 0.0 ? 1 : 0;
    }
    if (out.logdet != nullptr) *out.logdet = logdet;
    if (out.sign != nullptr) *out.sign = sign;
    if (out.inertia != nullptr) {
        out.inertia[0] = positive;
        out.inertia[1] = steps - positive;
    }
}

// z^H diag(d) z of each of k columns of z (ld ldz): one running sum in row order of +-|z(i)|^2
void quadratic_forms(const double *z, std::size_t ldz, const double *d, uint32_t n, bool cx,
                     const slice_out &out) {
    if (out.quad == nullptr) return;
    for (uint32_t c = 0; c < out.k; ++c) {
        const double *y = z + c * ldz * (cx ? 2 : 1);
        double sum = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            const double t = cx ? y[2 * i] * y[2 * i] + y[2 * i + 1] * y[2 * i + 1] : y[i] * y[i];
            sum = d[i] > 0.0 ? sum + t : sum - t;
        }
        out.quad[c] = sum;
    }
}

// the shared accumulator over `steps` pivots L(i,i) (complex: interleaved) and signs d
trust::pivots pivots_of(const double *diag, const double *d, uint32_t steps, uint32_t n, bool cx) {
    trust::pivots piv(n);
    for (uint32_t i = 0; i < steps; ++i)
        piv.add(d[i], cx ? std::hypot(diag[2 * i], diag[2 * i + 1]) : std::fabs(diag[i]));
    return piv;
}

// P, N of the factor of the slice's generator g (n x (p+q), overwritten) under Z_b, over its
// first `steps` columns, rerunning the recursion in panels of at most `panel` columns: after a
// panel the generator's trailing rows, compacted, are the generator of the Schur complement
// under the shift of that order (a prefix of the pair's arrays).  Each row's sums are one
// running sum in step order.  False: no room.
bool row_sums_by_panels(const shift_pair &F, double *g, uint32_t n, uint32_t p, uint32_t q,
                        bool cx, uint32_t steps, uint32_t threads, double *P, double *N) {
    const std::size_t per = cx ? 2 : 1, width = std::size_t{p} + q;
    const uint32_t panel = static_cast<uint32_t>(
        std::clamp<std::size_t>((std::size_t{16} << 20) / (8 * per * std::max<std::size_t>(n, 1)), 8, 64));
    buffer<double> re, im, d;
    if (!re.reserve(std::size_t{n} * panel) || (cx && !im.reserve(std::size_t{n} * panel)) ||
        !d.reserve(panel))
        return false;
    std::fill_n(P, n, 0.0);
    std::fill_n(N, n, 0.0);
    uint32_t done = 0, rows = n;
    while (done < steps) {
        const uint32_t w = std::min(panel, steps - done);
        const int32_t code =
            cx ? quorvel_complex_ldl_gs_threads(F.counts.get(), F.cols.get(), F.ones.get(),
                                                F.zeros.get(), g, p, q, rows, w, re.get(), im.get(),
                                                d.get(), threads)
               : quorvel_real_ldl_gs_threads(F.counts.get(), F.cols.get(), F.ones.get(), g, p, q,
                                             rows, w, re.get(), d.get(), threads);
        if (code != 0) return code != 1;
        for (uint32_t j = 0; j < w; ++j) {
            double *sum = (d.get()[j] > 0.0 ? P : N) + done + j;
            const std::size_t at = std::size_t{j} * rows + j;
            add_squares(sum, re.get() + at, cx ? im.get() + at : nullptr, rows - j);
        }
        done += w;
        const uint32_t left = rows - w;
        for (std::size_t c = 0; c < width; ++c)
            std::memmove(g + c * left * per, g + (c * rows + w) * per, left * per * sizeof(double));
        rows = left;
    }
    return true;
}

// Omega (b x (p+q), row-major) with G J Omega^H = E, where G's columns pair up as the
// generators of (block) Toeplitz matrices make them: two columns equal in every row from b on,
// their differences spanning the first b rows.  Then Y = J Omega^H takes +z and -z on the two
// columns of each pair, so G Y vanishes exactly from row b on, and the first b rows solve
// D Z = I (D the pairs' differences there; Z = D^H (D D^H)^-1).  The bottom block E Omega in
// place of [0 | 0] gives the off-diagonal block (E Omega) J G^H = E (G Y)^H = E E^T with no
// columns added; the bottom-right block, which the first n steps never reach, is then that of
// some other X.  False where G has no such pairs or D D^H is singular to working precision.
bool compact_bottom(const double *G, uint32_t n, uint32_t p, uint32_t q, uint32_t b, bool cx,
                    std::vector<std::complex<double>> &omega) {
    using z = std::complex<double>;
    const uint32_t w = p + q;
    if (w < 2 || b == 0 || b > n || b > 64) return false;
    const std::size_t per = cx ? 2 : 1;
    const auto g = [&](uint32_t r, uint32_t c) {
        const std::size_t at = r + std::size_t{c} * n;
        return cx ? z(G[2 * at], G[2 * at + 1]) : z(G[at], 0.0);
    };
    std::vector<uint32_t> first, second;
    std::vector<bool> used(w, false);
    for (uint32_t c1 = 0; c1 < w; ++c1)
        for (uint32_t c2 = c1 + 1; c2 < w && !used[c1]; ++c2) {
            if (used[c2]) continue;
            const double *a = G + (std::size_t{c1} * n + b) * per, *e = G + (std::size_t{c2} * n + b) * per;
            if (!std::equal(a, a + (n - b) * per, e)) continue;
            used[c1] = used[c2] = true;
            first.push_back(c1);
            second.push_back(c2);
        }
    const std::size_t P = first.size();
    if (P < b) return false;
    // D (b x P) and the b x b system (D D^H) W = I, Z = D^H W
    std::vector<z> D(b * P), A(std::size_t{b} * b), W(std::size_t{b} * b, 0.0);
    for (uint32_t t = 0; t < b; ++t)
        for (std::size_t j = 0; j < P; ++j) D[t * P + j] = g(t, first[j]) - g(t, second[j]);
    double top = 0.0;
    for (uint32_t r = 0; r < b; ++r) {
        W[r * b + r] = 1.0;
        for (uint32_t c = 0; c < b; ++c) {
            z sum = 0.0;
            for (std::size_t j = 0; j < P; ++j) sum += D[r * P + j] * std::conj(D[c * P + j]);
            A[r * b + c] = sum;
            top = std::max(top, std::abs(sum));
        }
    }
    for (uint32_t c = 0; c < b; ++c) { // elimination with partial pivoting
        uint32_t best = c;
        for (uint32_t r = c + 1; r < b; ++r)
            if (std::abs(A[r * b + c]) > std::abs(A[best * b + c])) best = r;
        if (!(std::abs(A[best * b + c]) > 64 * b * DBL_EPSILON * top)) return false;
        for (uint32_t j = 0; j < b; ++j) {
            std::swap(A[c * b + j], A[best * b + j]);
            std::swap(W[c * b + j], W[best * b + j]);
        }
        for (uint32_t r = c + 1; r < b; ++r) {
            const z f = A[r * b + c] / A[c * b + c];
            for (uint32_t j = 0; j < b; ++j) {
                A[r * b + j] -= f * A[c * b + j];
                W[r * b + j] -= f * W[c * b + j];
            }
        }
    }
    for (uint32_t c = b; c-- > 0;)
        for (uint32_t t = 0; t < b; ++t) {
            z sum = W[c * b + t];
            for (uint32_t j = c + 1; j < b; ++j) sum -= A[c * b + j] * W[j * b + t];
            W[c * b + t] = sum / A[c * b + c];
        }
    omega.assign(std::size_t{b} * w, 0.0);
    for (std::size_t j = 0; j < P; ++j)
        for (uint32_t t = 0; t < b; ++t) {
            z zj = 0.0; // Z(j, t) = sum_r conj(D(r, j)) W(r, t)
            for (uint32_t r = 0; r < b; ++r) zj += std::conj(D[r * P + j]) * W[r * b + t];
            // Omega = Y^H J: Y(first) = zj, Y(second) = -zj
            omega[t * w + first[j]] = std::conj(zj) * (first[j] < p ? 1.0 : -1.0);
            omega[t * w + second[j]] = -std::conj(zj) * (second[j] < p ? 1.0 : -1.0);
        }
    return true;
}

// the shift path: see the top of the file (k = 0: G alone, n rows)
int32_t shift_solve(const slice_in &in, const slice_out &out, uint32_t threads) {
    const uint32_t n = in.n, p = in.p, q = in.q, b = in.F->b, k = out.k;
    const bool cx = in.complex != 0;
    // without right-hand sides the recursion on G itself gives the determinant's parts (the
    // bits of quorvel_forward)
    const bool extend = k > 0;
    const std::size_t per = cx ? 2 : 1, rows = (extend ? 2 : 1) * std::size_t{n};
    std::vector<std::complex<double>> omega;
    const bool compact = extend && compact_bottom(in.G, n, p, q, std::min(b, n), cx, omega);
    // E's columns that hold a one, where the bottom block cannot be E Omega
    const uint32_t e = extend && !compact ? std::min(b, n) : 0;
    const uint32_t px = p + e, qx = q + e;
    quorvel_trust &t = *out.trust;
    if (rows > INT32_MAX || rows * std::max<uint32_t>(k, 1) > UINT32_MAX) return QUORVEL_NO_MEMORY;
    shift_pair F;
    buffer<double> gx, Bx, diag, d;
    if (!F.make(n, b) || !gx.reserve(rows * (px + qx) * per) || !Bx.reserve(rows * k * per) ||
        !diag.reserve(std::size_t{n} * per) || !d.reserve(std::max<uint32_t>(n, 1)))
        return QUORVEL_NO_MEMORY;
    // Gx: columns G_+, E (top and bottom), G_-, E (top only); or G over E Omega
    double *x = gx.get();
    std::fill_n(x, rows * (px + qx) * per, 0.0);
    const auto column = [&](std::size_t c) { return x + c * rows * per; };
    for (uint32_t c = 0; c < p; ++c) std::memcpy(column(c), in.G + std::size_t{c} * n * per, n * per * 8);
    for (uint32_t c = 0; c < q; ++c)
        std::memcpy(column(px + c), in.G + std::size_t{p + c} * n * per, n * per * 8);
    for (uint32_t j = 0; j < e; ++j) {
        column(p + j)[j * per] = 1.0;
        column(p + j)[(n + j) * per] = 1.0;
        column(px + q + j)[j * per] = 1.0;
    }
    if (compact)
        for (uint32_t t = 0; t < std::min(b, n); ++t)
            for (uint32_t c = 0; c < p + q; ++c) {
                double *to = column(c) + (n + t) * per;
                to[0] = omega[t * std::size_t{p + q} + c].real();
                if (cx) to[1] = omega[t * std::size_t{p + q} + c].imag();
            }
    double *B = Bx.get();
    for (uint32_t c = 0; c < k; ++c) {
        std::memcpy(B + c * rows * per, out.B + c * out.ldb * per, n * per * 8);
        std::fill_n(B + (c * rows + n) * per, n * per, 0.0);
    }
    std::fill_n(d.get(), n, 0.0);
    const auto forward = [&](const shift_pair &op, double *g, uint32_t r, uint32_t m, double *b,
                             uint32_t s0) {
        return cx ? quorvel_complex_forward(op.counts.get(), op.cols.get(), op.ones.get(),
                                            op.zeros.get(), g, px, qx, r, m, b, k, r,
                                            diag.get() + std::size_t{s0} * per, d.get() + s0,
                                            threads)
                  : quorvel_real_forward(op.counts.get(), op.cols.get(), op.ones.get(), g, px, qx,
                                         r, m, b, k, r, diag.get() + s0, d.get() + s0, threads);
    };
    int32_t code = 0;
    if (!extend) code = forward(F, x, n, n, nullptr, 0);
    else {
        // phases: the upper rows s..n-1 and the lower rows 0..low-1, copied out and back
        buffer<double> gw, Bw;
        shift_pair Fp;
        if (!gw.reserve(rows * (px + qx) * per) || !Bw.reserve(rows * k * per))
            return QUORVEL_NO_MEMORY;
        const std::size_t w = px + qx;
        for (uint32_t s0 = 0, e0; s0 < n && code == 0; s0 = e0) {
            e0 = std::min<uint32_t>(n, s0 + phase_steps(n));
            const uint32_t top = n - s0;
            const uint32_t low = static_cast<uint32_t>(
                std::min<uint64_t>(n, (uint64_t{e0} + 2) * std::max<uint32_t>(b, 1)));
            const uint32_t r = top + low;
            if (!Fp.make(top, low, b)) return QUORVEL_NO_MEMORY;
            copy_rows(x, rows, s0, top, w, per, gw.get(), r, 0);
            copy_rows(x, rows, n, low, w, per, gw.get(), r, top);
            copy_rows(B, rows, s0, top, k, per, Bw.get(), r, 0);
            copy_rows(B, rows, n, low, k, per, Bw.get(), r, top);
            code = forward(Fp, gw.get(), r, e0 - s0, Bw.get(), s0);
            copy_rows(gw.get(), r, 0, top, w, per, x, rows, s0);
            copy_rows(gw.get(), r, top, low, w, per, x, rows, n);
            copy_rows(Bw.get(), r, 0, top, k, per, B, rows, s0);
            copy_rows(Bw.get(), r, top, low, k, per, B, rows, n);
        }
    }
    if (code == 1) return QUORVEL_NO_MEMORY;
    uint32_t steps = 0;
    while (steps < n && d.get()[steps] != 0.0) ++steps;
    quorvel_status &st = *out.status;
    st = quorvel_status{QUORVEL_OK, 0, steps, QUORVEL_DETAIL_NONE, 0};
    if (code == 2) {
        st.code = QUORVEL_BREAKDOWN;
        st.detail = iface::breakdown_detail(x, static_cast<uint32_t>(rows), px, qx, cx, steps);
    }
    for (uint32_t i = 0; i < steps && st.code == QUORVEL_OK; ++i)
        if (!std::isfinite(diag.get()[i * per]) || !std::isfinite(diag.get()[i * per + per - 1]))
            st = quorvel_status{QUORVEL_NOT_FINITE, 0, i, QUORVEL_DETAIL_NONE, 0};
    for (uint32_t c = 0; c < k && st.code == QUORVEL_OK; ++c)
        for (std::size_t v = 0; v < rows * per; ++v)
            if (!std::isfinite(B[c * rows * per + v])) {
                st = quorvel_status{QUORVEL_NOT_FINITE, 0, n, QUORVEL_DETAIL_NONE, 0};
                break;
            }
    // the trust: pivots from diag; the growth 1.0 for one sign, else from a second run's sums
    double growth = std::numeric_limits<double>::quiet_NaN();
    if (st.code == QUORVEL_OK || st.code == QUORVEL_BREAKDOWN) {
        if (!trust::both_signs(d.get(), steps)) growth = 1.0;
        else {
            buffer<double> P, N;
            if (!P.reserve(n) || !N.reserve(n)) return QUORVEL_NO_MEMORY;
            // in.G is the caller's copy, free to overwrite
            if (!row_sums_by_panels(F, in.G, n, p, q, cx, steps, threads, P.get(), N.get()))
                return QUORVEL_NO_MEMORY;
            growth = trust::rowwise_growth(P.get(), N.get(), n);
        }
    }
    t = trust::finish(pivots_of(diag.get(), d.get(), steps, n, cx), growth, n);
    determinant_parts(diag.get(), d.get(), steps, cx, out);
    if (st.code == QUORVEL_BREAKDOWN) return st.code; // B as it came: no solution to give
    quadratic_forms(B, rows, d.get(), steps, cx, out);
    // X = -(the lower half)
    for (uint32_t c = 0; c < k; ++c) {
        const double *from = B + (c * rows + n) * per;
        double *to = out.B + c * out.ldb * per;
        for (std::size_t v = 0; v < n * per; ++v) to[v] = -from[v];
    }
    return st.code;
}


// the first of columns 0..k-1 of L (n rows; im null: real) holding inf or NaN; k if none
uint32_t first_not_finite(const double *re, const double *im, uint32_t n, uint32_t k) {
    for (uint32_t j = 0; j < k; ++j)
        for (const double *plane : {re, im})
            if (plane != nullptr)
                for (uint32_t r = j; r < n; ++r)
                    if (!std::isfinite(plane[std::size_t{j} * n + r])) return j;
    return k;
}

// F neither a shift: L stored (n x n, O(n^2) memory) with the row sums beside it, then
// L z = b, w = D z and L^H x = w for each column
int32_t stored_solve(const slice_in &in, const slice_out &out, uint32_t threads) {
    const uint32_t n = in.n, p = in.p, q = in.q, k = out.k;
    const bool cx = in.complex != 0;
    const std::size_t per = cx ? 2 : 1, nn = std::size_t{n} * n;
    quorvel_trust &t = *out.trust;
    iface::engine_operator op;
    const int32_t made = iface::make_operator(in.F, n, cx, true, op);
    if (made != QUORVEL_OK) return made;
    buffer<double> re, im, d, P, N, diag;
    if (!re.reserve(nn) || (cx && !im.reserve(nn)) || !d.reserve(std::max<uint32_t>(n, 1)) ||
        !P.reserve(n) || !N.reserve(n) || !diag.reserve(std::size_t{n} * per))
        return QUORVEL_NO_MEMORY;
    std::fill_n(d.get(), n, 0.0);
    const quorvel_ldl_options eo{threads, QUORVEL_STORES_BY_SIZE, P.get(), N.get()};
    const int32_t code =
        cx ? quorvel_complex_ldl_gs_ex(op.counts.get(), op.cols.get(), op.re, op.im, in.G, p, q, n,
                                       n, re.get(), im.get(), d.get(), &eo)
           : quorvel_real_ldl_gs_ex(op.counts.get(), op.cols.get(), op.re, in.G, p, q, n, n,
                                    re.get(), d.get(), &eo);
    if (code == 1) return QUORVEL_NO_MEMORY;
    uint32_t steps = 0;
    while (steps < n && d.get()[steps] != 0.0) ++steps;
    const double *Lr = re.get(), *Li = cx ? im.get() : nullptr, *dd = d.get();
    for (uint32_t i = 0; i < steps; ++i) {
        diag.get()[i * per] = Lr[std::size_t{i} * n + i];
        if (cx) diag.get()[2 * i + 1] = Li[std::size_t{i} * n + i];
    }
    quorvel_status &st = *out.status;
    st = quorvel_status{QUORVEL_OK, 0, steps, QUORVEL_DETAIL_NONE, 0};
    if (code == 2) {
        st.code = QUORVEL_BREAKDOWN;
        st.detail = iface::breakdown_detail(in.G, n, p, q, cx, steps);
    } else {
        const uint32_t bad = first_not_finite(Lr, Li, n, steps);
        if (bad < steps) st = quorvel_status{QUORVEL_NOT_FINITE, 0, bad, QUORVEL_DETAIL_NONE, 0};
    }
    t = trust::finish(pivots_of(diag.get(), dd, steps, n, cx),
                      st.code == QUORVEL_NOT_FINITE ? std::numeric_limits<double>::quiet_NaN()
                                                    : trust::growth(P.get(), N.get(), n, dd, steps),
                      n);
    determinant_parts(diag.get(), dd, steps, cx, out);
    if (st.code == QUORVEL_BREAKDOWN) return st.code;
    for (uint32_t c = 0; c < k; ++c) {
        double *b = out.B + c * out.ldb * per;
        if (!cx) {
            for (uint32_t i = 0; i < n; ++i) {
                const double *l = Lr + std::size_t{i} * n;
                const double y = b[i] / l[i];
                b[i] = y;
                for (uint32_t r = i + 1; r < n; ++r) b[r] = b[r] - l[r] * y;
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                const double *a = Lr + std::size_t{i} * n, *e = Li + std::size_t{i} * n;
                const double s = a[i] * a[i] + e[i] * e[i];
                const double yr = (b[2 * i] * a[i] + b[2 * i + 1] * e[i]) / s;
                const double yi = (b[2 * i + 1] * a[i] - b[2 * i] * e[i]) / s;
                b[2 * i] = yr;
                b[2 * i + 1] = yi;
                for (uint32_t r = i + 1; r < n; ++r) {
                    b[2 * r] = b[2 * r] - (a[r] * yr - e[r] * yi);
                    b[2 * r + 1] = b[2 * r + 1] - (a[r] * yi + e[r] * yr);
                }
            }
        }
    }
    quadratic_forms(out.B, out.ldb, dd, n, cx, out);
    for (uint32_t c = 0; c < k; ++c) {
        double *b = out.B + c * out.ldb * per;
        for (uint32_t i = 0; i < n; ++i)
            for (std::size_t v = 0; v < per; ++v) b[i * per + v] = dd[i] * b[i * per + v];
        // L^H x = w from the last row up: x(i) = (w(i) - sum_{r>i} conj(L(r,i)) x(r)) / conj(L(i,i))
        for (uint32_t i = n; i-- > 0;) {
            if (!cx) {
                const double *l = Lr + std::size_t{i} * n;
                double sum = b[i];
                for (uint32_t r = i + 1; r < n; ++r) sum = sum - l[r] * b[r];
                b[i] = sum / l[i];
            } else {
                const double *a = Lr + std::size_t{i} * n, *e = Li + std::size_t{i} * n;
                double sr = b[2 * i], si = b[2 * i + 1];
                for (uint32_t r = i + 1; r < n; ++r) {
                    sr = sr - (a[r] * b[2 * r] + e[r] * b[2 * r + 1]);
                    si = si - (a[r] * b[2 * r + 1] - e[r] * b[2 * r]);
                }
                const double s = a[i] * a[i] + e[i] * e[i];
                b[2 * i] = (sr * a[i] - si * e[i]) / s;
                b[2 * i + 1] = (si * a[i] + sr * e[i]) / s;
            }
        }
    }
    for (uint32_t c = 0; c < k && st.code == QUORVEL_OK; ++c)
        for (std::size_t v = 0; v < std::size_t{n} * per; ++v)
            if (!std::isfinite(out.B[c * out.ldb * per + v])) {
                st = quorvel_status{QUORVEL_NOT_FINITE, 0, n, QUORVEL_DETAIL_NONE, 0};
                break;
            }
    return st.code;
}

} // namespace

int32_t schur_slice(const slice_in &in, const slice_out &out, uint32_t threads) {
    if (in.H != nullptr) return QUORVEL_INVALID;
    if (in.F->form == QUORVEL_OPERATOR_SHIFT) return shift_solve(in, out, threads);
    return stored_solve(in, out, threads);
}

} // namespace quorvel::solve
