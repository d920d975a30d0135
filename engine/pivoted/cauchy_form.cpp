// The Cauchy-like generators of R from its displacement generator under the shift by b.
#include "cauchy.hpp"

#include <cfloat>
#include <cmath>

namespace quorvel::pivoted {

namespace {

constexpr double two_pi = 6.283185307179586476925286766559;

cx turn(double x) { return cx(std::cos(two_pi * x), std::sin(two_pi * x)); }

// R(:, j) from R = sum_k Z_b^k X Y^H Z_b^kH: R(i, j) = sum_{kb <= min(i,j)} sum_t s_t X(i-kb, t)
// conj(Y(j-kb, t)) (s_t = 1 for a general pair, J's signs for the Hermitian form; swap X and Y
// for R^H).  O(n^2 r / b) per column, the same order as a transform costs here.
std::vector<cx> column(const std::vector<cx> &X, const std::vector<cx> &Y, const double *s,
                       uint32_t n, uint32_t r, uint32_t b, uint32_t j) {
    // the sums in split parts (each entry's operations as on complex values, in the same order)
    std::vector<double> vr(n, 0.0), vi(n, 0.0), xr(uint64_t{n} * r), xi(uint64_t{n} * r);
    for (uint64_t e = 0; e < xr.size(); ++e) xr[e] = X[e].real(), xi[e] = X[e].imag();
    for (uint64_t kb = 0; kb <= j; kb += b)
        for (uint32_t t = 0; t < r; ++t) {
            const cx w = std::conj(Y[t * uint64_t{n} + (j - kb)]) * (s ? s[t] : 1.0);
            const double *gr = &xr[t * uint64_t{n}], *gi = &xi[t * uint64_t{n}];
            double *zr = &vr[kb], *zi = &vi[kb];
            const double wr = w.real(), wi = w.imag();
            for (uint64_t i = 0; i < n - kb; ++i) {
                zr[i] = zr[i] + (gr[i] * wr - gi[i] * wi);
                zi[i] = zi[i] + (gr[i] * wi + gi[i] * wr);
            }
        }
    std::vector<cx> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = cx(vr[i], vi[i]);
    return v;
}

std::vector<cx> permuted(const frame &f, const std::vector<cx> &v) {
    std::vector<cx> out(f.n);
    for (uint32_t i = 0; i < f.n; ++i) out[i] = v[f.orig[i]];
    return out;
}

// (Z_phi v) class by class: down by one within each class, the class's last entry times phi
// (phi[c], or none when wrap is false) to its first.
std::vector<cx> shift(const frame &f, const std::vector<cx> &v, const std::vector<cx> *phi) {
    std::vector<cx> out(f.n, cx(0.0, 0.0));
    for (uint32_t c = 0; c < f.b; ++c) {
        const uint32_t o = f.off[c], m = f.size[c];
        if (m == 0) continue;
        for (uint32_t j = 1; j < m; ++j) out[o + j] = v[o + j - 1];
        if (phi) out[o] = (*phi)[c] * v[o + m - 1];
    }
    return out;
}


// x^H y over n entries
cx inner(const std::vector<cx> &x, const std::vector<cx> &y) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        re += x[i].real() * y[i].real() + x[i].imag() * y[i].imag();
        im += x[i].real() * y[i].imag() - x[i].imag() * y[i].real();
    }
    return cx(re, im);
}

double norm2(const std::vector<cx> &x) { return std::sqrt(inner(x, x).real()); }

// y <- y - c x
void take(std::vector<cx> &y, cx c, const std::vector<cx> &x) {
    for (std::size_t i = 0; i < y.size(); ++i) y[i] -= c * x[i];
}

// G H^H of the same product with fewer columns where the product's rank is lower: G = Q_G R_G
// (Gram-Schmidt, twice), K = H R_G^H, K = Q_K R_K by Gram-Schmidt with the largest column first,
// stopped where the largest left is below tol of the first; then G H^H = Q_G K^H =
// sum_i (Q_G conj(R_K(i, :))^T) Q_K(:, i)^H.  What is dropped is below tol ||G H^H||_2.
void compress(std::vector<std::vector<cx>> &G, std::vector<std::vector<cx>> &H, double tol) {
    const std::size_t w = G.size();
    if (w == 0) return;
    std::vector<std::vector<cx>> Q = G;
    std::vector<cx> R(w * w, cx(0.0, 0.0)); // R_G(s, t) at s + t w
    for (std::size_t t = 0; t < w; ++t) {
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t u = 0; u < t; ++u) {
                const cx c = inner(Q[u], Q[t]);
                take(Q[t], c, Q[u]);
                R[u + t * w] += c;
            }
        const double nv = norm2(Q[t]);
        R[t + t * w] = nv;
        for (auto &x : Q[t]) x = nv > 0.0 ? x / nv : cx(0.0, 0.0);
    }
    std::vector<std::vector<cx>> K(w, std::vector<cx>(H[0].size(), cx(0.0, 0.0)));
    for (std::size_t u = 0; u < w; ++u)
        for (std::size_t t = u; t < w; ++t) {
            const cx c = std::conj(R[u + t * w]);
            for (std::size_t i = 0; i < K[u].size(); ++i) K[u][i] += H[t][i] * c;
        }
    std::vector<cx> RK(w * w, cx(0.0, 0.0)); // R_K(i, j) at i + j w, j the column of K
    std::vector<std::vector<cx>> QK;
    std::vector<bool> used(w, false);
    double first = 0.0;
    for (std::size_t i = 0; i < w; ++i) {
        std::size_t p = w;
        double best = -1.0;
        for (std::size_t j = 0; j < w; ++j)
            if (!used[j]) {
                const double v = norm2(K[j]);
                if (v > best) best = v, p = j;
            }
        if (i == 0) first = best;
        if (!(best > tol * first)) break;
        used[p] = true;
        std::vector<cx> v = K[p];
        for (std::size_t u = 0; u < QK.size(); ++u) {
            const cx c = inner(QK[u], v);
            take(v, c, QK[u]);
            RK[u + p * w] += c;
        }
        const double nv = norm2(v);
        RK[i + p * w] = nv;
        for (auto &x : v) x /= nv;
        QK.push_back(v);
        for (std::size_t j = 0; j < w; ++j)
            if (!used[j]) {
                const cx c = inner(QK[i], K[j]);
                take(K[j], c, QK[i]);
                RK[i + j * w] = c;
            }
    }
    const std::size_t k = QK.size();
    std::vector<std::vector<cx>> G2(k, std::vector<cx>(G[0].size(), cx(0.0, 0.0)));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < w; ++j) {
            const cx c = std::conj(RK[i + j * w]);
            if (c != cx(0.0, 0.0)) take(G2[i], -c, Q[j]);
        }
    G = std::move(G2);
    H = std::move(QK);
}

} // namespace

frame::frame(uint32_t n_, uint32_t b_) : n(n_), b(b_), orig(n_), off(b_), size(b_), tl(b_), tr(b_) {
    uint32_t o = 0;
    for (uint32_t c = 0; c < b; ++c) {
        size[c] = c < n ? (n - c + b - 1) / b : 0;
        off[c] = o;
        for (uint32_t j = 0; j < size[c]; ++j) orig[o + j] = c + j * b;
        o += size[c];
    }
}

bool frame::even() const {
    for (uint32_t c = 0; c < b; ++c)
        if (size[c] != 0 && size[c] != size[0]) return false;
    return true;
}

void frame::general_shifts() {
    uint32_t classes = 0, small = n;
    for (uint32_t c = 0; c < b; ++c)
        if (size[c] != 0) ++classes, small = size[c] < small ? size[c] : small;
    const double scale = even() ? classes : classes * (small + 1.0);
    for (uint32_t c = 0, u = 0; c < b; ++c) {
        tl[c] = 0.0;
        tr[c] = (u + 0.5) / scale;
        u += size[c] != 0;
    }
}

cx frame::node(uint32_t c, uint32_t k, bool right) const {
    return turn(((right ? tr[c] : tl[c]) + k) / size[c]);
}

void frame::to_nodes(cx *x, bool right) {
    for (uint32_t c = 0; c < b; ++c) {
        const uint32_t m = size[c];
        if (m == 0) continue;
        const double t = right ? tr[c] : tl[c];
        cx *y = x + off[c];
        if (t != 0.0)
            for (uint32_t j = 0; j < m; ++j) y[j] *= turn(t * j / m);
        if (m == 1) continue;
        plans.apply(y, m, true);
    }
}

void frame::from_nodes(cx *x, bool right) {
    for (uint32_t c = 0; c < b; ++c) {
        const uint32_t m = size[c];
        if (m == 0) continue;
        const double t = right ? tr[c] : tl[c];
        cx *y = x + off[c];
        if (m > 1) plans.apply(y, m, false);
        if (t != 0.0)
            for (uint32_t j = 0; j < m; ++j) y[j] *= turn(-t * j / m);
    }
}

// With Z_L, Z_R the shifts wrapped by phi_L,c and phi_R,c (E_L, E_R their wraps):
// R~ - Z_L R~ Z_R^H = P G H^H P^T - E_L R~ Z^H - Z_L R~ E_R^H
//                  = P G H^H P^T - sum_c [phi_L,c f_c (Z R~^H l_c)^H + conj(phi_R,c) (Z_L R~ l_c) f_c^T]
// (f_c, l_c the first and last position of class c, Z the shift without wrap): rank r + 2b.
// Then C = Q_L^H R~ Q_R, C - Lambda C M^H = (Q_L^H G~)(Q_R^H H~)^H, and multiplied by
// Lambda^-1 = conj(Lambda) on the left the Sylvester form conj(Lambda) C - C conj(M).
void general_form(const stein_input &in, frame &f, cauchy_like &out) {
    const uint32_t n = in.n, r = in.r, b = f.b;
    const bool herm = in.H.empty();
    std::vector<double> sg(r, 1.0);
    for (uint32_t t = in.p; t < r; ++t) sg[t] = -1.0;
    std::vector<cx> Hs;
    if (herm) {
        Hs = in.G;
        for (uint32_t t = 0; t < r; ++t)
            for (uint32_t i = 0; i < n; ++i) Hs[t * uint64_t{n} + i] *= sg[t];
    }
    const std::vector<cx> &H = herm ? Hs : in.H;
    std::vector<std::vector<cx>> gc, hc;
    for (uint32_t t = 0; t < r; ++t) {
        gc.push_back(permuted(f, std::vector<cx>(in.G.begin() + t * uint64_t{n},
                                                 in.G.begin() + (t + 1) * uint64_t{n})));
        hc.push_back(permuted(f, std::vector<cx>(H.begin() + t * uint64_t{n},
                                                 H.begin() + (t + 1) * uint64_t{n})));
    }
    std::vector<cx> phl(b), phr(b);
    for (uint32_t c = 0; c < b; ++c) phl[c] = turn(f.tl[c]), phr[c] = turn(f.tr[c]);
    for (uint32_t c = 0; c < b; ++c) {
        if (f.size[c] == 0) continue;
        const uint32_t last = f.orig[f.off[c] + f.size[c] - 1];
        auto col = permuted(f, column(in.G, H, nullptr, n, r, b, last));
        // R Hermitian: its last rows are its last columns
        auto row = herm ? col : permuted(f, column(H, in.G, nullptr, n, r, b, last));
        std::vector<cx> e(n, cx(0.0, 0.0));
        e[f.off[c]] = -phl[c];
        gc.push_back(e);
        hc.push_back(shift(f, row, nullptr));
        auto a = shift(f, col, &phl);
        for (auto &x : a) x *= -std::conj(phr[c]);
        e[f.off[c]] = 1.0;
        gc.push_back(a);
        hc.push_back(e);
    }
    // the circulant's correction often lowers no rank but adds 2b columns: a Toeplitz R has
    // rank 2 here where G and the correction give 4
    compress(gc, hc, 16.0 * DBL_EPSILON * std::sqrt(static_cast<double>(n)));
    const uint32_t w = static_cast<uint32_t>(gc.size());
    for (uint32_t t = 0; t < w; ++t) {
        f.to_nodes(gc[t].data(), false);
        f.to_nodes(hc[t].data(), true);
    }
    out.n = n;
    out.r = w;
    out.G.assign(uint64_t{n} * w, cx(0.0, 0.0));
    out.H.assign(uint64_t{n} * w, cx(0.0, 0.0));
    out.a.resize(n);
    out.bn.resize(n);
    out.diag.clear();
    for (uint32_t c = 0; c < b; ++c)
        for (uint32_t k = 0; k < f.size[c]; ++k) {
            const uint32_t i = f.off[c] + k;
            out.a[i] = std::conj(f.node(c, k, false));
            out.bn[i] = std::conj(f.node(c, k, true));
        }
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t t = 0; t < w; ++t) {
            out.G[uint64_t{i} * w + t] = out.a[i] * gc[t][i];
            out.H[uint64_t{i} * w + t] = hc[t][i];
        }
    double turns = 0.0;
    for (uint32_t c = 0; c < b; ++c)
        if (f.size[c] != 0) turns += (f.tr[c] - f.tl[c]) * (f.size[c] - 1) * 0.5;
    out.phase_turns = turns;
}

// R~ - Z_phi R~ Z_phi^H (phi_c per class) = G~ J G~^H - (Phi A'^H + A' Phi^H), Phi = [phi_c f_c],
// A = Z_phi R~ L, A' = A - Phi M / 2, M = L^T R~ L (L = [l_c]): the pairs (A' -+ Phi)/sqrt 2
// with signs + and -.  C = Q^H R~ Q is Hermitian with nodes Lambda on the unit circle, so
// C - Lambda C Lambda^H leaves its diagonal free: C(k,k) = q_k^H R~ q_k =
// sum_t s_t sum_j |q_k^H Z^j g_t|^2, the terms from q^H Z y = lambda q^H y - phi y_{m-1}/sqrt m.
void hermitian_form(const stein_input &in, frame &f, cauchy_like &out) {
    const uint32_t n = in.n, r = in.r, b = f.b;
    std::vector<double> sg(r, 1.0);
    for (uint32_t t = in.p; t < r; ++t) sg[t] = -1.0;
    std::vector<cx> phi(b);
    for (uint32_t c = 0; c < b; ++c) phi[c] = turn(f.tl[c]);
    std::vector<std::vector<cx>> gc;
    std::vector<double> s;
    for (uint32_t t = 0; t < r; ++t) {
        gc.push_back(permuted(f, std::vector<cx>(in.G.begin() + t * uint64_t{n},
                                                 in.G.begin() + (t + 1) * uint64_t{n})));
        s.push_back(sg[t]);
    }
    // the free diagonal: with Q_R = Q with t + 1/(2b) (classes counted by the nonempty ones),
    // C_g = Q^H R~ Q_R is fully set by its generators, and C = C_g Q_R^H Q where
    // Q_R^H Q = W^H diag(e^{2 pi i s j/m}) W has the entries (1 - e^{2 pi i s})/m /
    // (1 - e^{2 pi i (s + j - k)/m}) (s = 1/(2b)): C(k,k) = sum_j C_g(k,j) K(j,k) in the class
    {
        uint32_t classes = 0;
        for (uint32_t c = 0; c < b; ++c) classes += f.size[c] != 0;
        const double sh = 0.5 / classes;
        for (uint32_t c = 0; c < b; ++c) f.tr[c] = f.tl[c] + sh;
        cauchy_like Cg;
        general_form(in, f, Cg);
        f.tr = f.tl;
        out.diag.assign(n, 0.0);
        const uint32_t w = Cg.r;
        for (uint32_t c = 0; c < b; ++c) {
            const uint32_t m = f.size[c], o = f.off[c];
            if (m == 0) continue;
            const cx top = 1.0 - turn(sh);
            std::vector<cx> K(m);
            for (uint32_t dd = 0; dd < m; ++dd) K[dd] = top / (static_cast<double>(m) * (1.0 - turn((sh + dd) / m)));
            for (uint32_t k = 0; k < m; ++k) {
                const cx *g = Cg.G.data() + uint64_t{o + k} * w;
                const cx ak = Cg.a[o + k];
                double re = 0.0;
                for (uint32_t j = 0; j < m; ++j) {
                    const cx *hh = Cg.H.data() + uint64_t{o + j} * w;
                    double zr = 0.0, zi = 0.0;
                    for (uint32_t t = 0; t < w; ++t) {
                        zr += g[t].real() * hh[t].real() + g[t].imag() * hh[t].imag();
                        zi += g[t].imag() * hh[t].real() - g[t].real() * hh[t].imag();
                    }
                    const cx den = ak - Cg.bn[o + j];
                    const cx kk = K[(j + m - k) % m];
                    // (z / den) * kk, real part
                    const cx q = cx(zr, zi) * kk;
                    const double s2 = den.real() * den.real() + den.imag() * den.imag();
                    re += (q.real() * den.real() + q.imag() * den.imag()) / s2;
                }
                out.diag[o + k] = re;
            }
        }
    }
    std::vector<std::vector<cx>> cols;
    std::vector<uint32_t> cls;
    for (uint32_t c = 0; c < b; ++c) {
        if (f.size[c] == 0) continue;
        const uint32_t last = f.orig[f.off[c] + f.size[c] - 1];
        cols.push_back(permuted(f, column(in.G, in.G, sg.data(), n, r, b, last)));
        cls.push_back(c);
    }
    const double h = std::sqrt(0.5);
    for (std::size_t u = 0; u < cls.size(); ++u) {
        const uint32_t c = cls[u];
        auto a = shift(f, cols[u], &phi);
        for (std::size_t v = 0; v < cls.size(); ++v) {
            const uint32_t c2 = cls[v];
            const cx M = cols[u][f.off[c2] + f.size[c2] - 1];
            a[f.off[c2]] -= 0.5 * phi[c2] * M;
        }
        std::vector<cx> minus = a, plus = a;
        minus[f.off[c]] -= phi[c];
        plus[f.off[c]] += phi[c];
        for (auto &x : minus) x *= h;
        for (auto &x : plus) x *= h;
        gc.push_back(minus);
        s.push_back(1.0);
        gc.push_back(plus);
        s.push_back(-1.0);
    }
    const uint32_t w = static_cast<uint32_t>(gc.size());
    for (uint32_t t = 0; t < w; ++t) f.to_nodes(gc[t].data(), false);
    out.n = n;
    out.r = w;
    out.G.assign(uint64_t{n} * w, cx(0.0, 0.0));
    out.H.assign(uint64_t{n} * w, cx(0.0, 0.0));
    out.a.resize(n);
    for (uint32_t c = 0; c < b; ++c)
        for (uint32_t k = 0; k < f.size[c]; ++k) out.a[f.off[c] + k] = std::conj(f.node(c, k, false));
    out.bn = out.a;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t t = 0; t < w; ++t) {
            out.G[uint64_t{i} * w + t] = out.a[i] * gc[t][i];
            out.H[uint64_t{i} * w + t] = gc[t][i] * s[t];
        }
    out.phase_turns = 0.0;
}

} // namespace quorvel::pivoted
