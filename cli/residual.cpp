// Scaled residual from probes: R x through the displacement equation, with checkpoints.
#include "residual.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace ldlgs {

namespace {

using cplx = std::complex<double>;

// Measures how well a factorization or a solution fits a matrix R that is applied to vectors but
// never formed. scaled_residual and displaced_product check shapes, pick double or complex
// arithmetic, and build an Operators object holding F and G in that type. Its apply_R does the
// central work by alternating adjoint_F and horner_step. estimate compares that product with
// apply_LDL on the same probes, while product_by_blocks feeds it the columns of a given matrix.
// solve_residual first rescales its data, then goes through displaced_product for both R x and its
// estimate of the norm of R. A false from apply_R becomes an empty optional in its callers.
inline double conj_(double x) { return x; }
inline cplx conj_(const cplx &z) { return std::conj(z); }
inline double abs2(double x) { return x * x; }
inline double abs2(const cplx &z) { return std::norm(z); }

template <class T> T element(const double *re, const double *im, std::size_t k) {
    if constexpr (std::is_same_v<T, double>) {
        return re[k];
    } else {
        // A null imaginary part means real data, so a real G can be combined with a complex F
        // without a converted copy.
        return im == nullptr ? cplx(re[k], 0.0) : cplx(re[k], im[k]);
    }
}

template <class T>
T element(const std::vector<double> &re, const std::vector<double> &im, std::size_t k) {
    return element<T>(re.data(), im.empty() ? nullptr : im.data(), k);
}

// All probes go through the operators together, as one block of n rows and `probes` columns
// stored row by row (element (i, j) at i*probes + j): each pass over F, G and L serves every
// probe, and the inner loops over the probes are independent sums.
constexpr std::size_t probes = 4;
template <class T>
using Block = std::vector<T>;

// The operators of one factorization over the scalar type T.
template <class T>
class Operators {
public:
    // F is expected as a count of entries per row plus 1-based column numbers, both in row order.
    // F and G are converted into own arrays, whereas d is held by reference, so the caller's d
    // must outlive this object.
    Operators(const Sparse &F, const Matrix &G, int p, int q,
              const MatrixView &L, const Matrix &d)
        : n_(static_cast<std::size_t>(F.rows)), m_(static_cast<std::size_t>(L.cols)),
          w_(static_cast<std::size_t>(p) + static_cast<std::size_t>(q)),
          p_(static_cast<std::size_t>(p)), L_(L), d_(d.re) {
        // row offsets from the row counts
        start_.assign(n_ + 1, 0);
        // Running sum of the counts: counts 2, 0, 1 give offsets 0, 2, 2, 3, so row i occupies
        // start_[i] up to but excluding start_[i + 1], and an empty row is an empty range.
        for (std::size_t i = 0; i < n_; ++i) start_[i + 1] = start_[i] + static_cast<std::size_t>(F.counts[i]);
        col_.resize(F.columns.size());
        val_.resize(F.columns.size());
        for (std::size_t k = 0; k < col_.size(); ++k) {
            col_[k] = static_cast<std::size_t>(F.columns[k] - 1);
            val_[k] = element<T>(F.re, F.im, k);
        }
        G_.resize(n_ * w_);
        for (std::size_t k = 0; k < G_.size(); ++k) G_[k] = element<T>(G.re, G.im, k);
    }

    std::size_t n() const { return n_; }
    std::size_t m() const { return m_; }

    // Y = F^H X
    void adjoint_F(const Block<T> &X, Block<T> &Y) const {
        // The result is cleared before X is read, so X and Y must be different blocks.
        Y.assign(n_ * probes, T(0));
        for (std::size_t i = 0; i < n_; ++i)
            for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
                const T v = conj_(val_[k]);
                // Row i of F scatters into the rows of Y named by its columns: the transpose is
                // applied without storing F a second time by columns.
                T *y = &Y[col_[k] * probes];
                const T *x = &X[i * probes];
                for (std::size_t j = 0; j < probes; ++j) y[j] += v * x[j];
            }
    }

    // OUT = F Y + W X_k,  W = G J G^H
    void horner_step(const Block<T> &Y, const Block<T> &Xk, Block<T> &OUT) const {
        OUT.assign(n_ * probes, T(0));
        for (std::size_t i = 0; i < n_; ++i)
            for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
                const T v = val_[k];
                T *out = &OUT[i * probes];
                const T *y = &Y[col_[k] * probes];
                for (std::size_t j = 0; j < probes; ++j) out[j] += v * y[j];
            }
        // W is applied one column of G at a time, first the inner products with X_k, then the
        // update of OUT. This costs O(n (p+q)) per probe where a stored W would need n x n
        // entries.
        for (std::size_t c = 0; c < w_; ++c) {
            const T *g = &G_[c * n_];
            T t[probes] = {}; // t = (J G^H X_k)(c, :)
            for (std::size_t r = 0; r < n_; ++r) {
                const T gr = conj_(g[r]);
                for (std::size_t j = 0; j < probes; ++j) t[j] += gr * Xk[r * probes + j];
            }
            // The last q columns of G carry the -1 entries of J.
            if (c >= p_)
                for (T &v : t) v = -v;
            for (std::size_t r = 0; r < n_; ++r)
                for (std::size_t j = 0; j < probes; ++j) OUT[r * probes + j] += g[r] * t[j];
        }
    }

    // Y = R X; false when F is not nilpotent
    bool apply_R(const Block<T> &X, Block<T> &Y) const {
        // At least 1, because an n of 0 would otherwise make K % s a division by zero. For n = 10,
        // s is 4.
        const std::size_t s = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(double(n_)))));
        std::vector<Block<T>> checkpoints; // X_0, X_s, X_2s, ...
        Block<T> cur = X, next;
        std::size_t K = 0; // X_K is the first zero X_k
        for (;; ++K) {
            // Stored before the zero test, so the terminating zero block is kept too when K is a
            // multiple of s. The way back never reads it, since it visits only segments that start
            // below K.
            if (K % s == 0) checkpoints.push_back(cur);
            bool zero = true;
            for (const T &v : cur) zero = zero && v == T(0);
            if (zero) break;
            // Tested after the zero check, so an F that needs all n steps to reach zero still
            // passes; only a nonzero X_n is rejected.
            if (K == n_) return false; // a nilpotent n x n F has (F^H)^n = 0
            adjoint_F(cur, next);
            cur.swap(next);
        }
        Y.assign(n_ * probes, T(0));
        std::vector<Block<T>> segment(s);
        Block<T> out;
        // Segments run from last to first because the Horner form starts with the innermost term.
        // With n = 10, s = 4 and K = 10 they cover k = 8..9, then 4..7, then 0..3. K = 0 runs none
        // and leaves Y zero.
        for (std::size_t seg = (K + s - 1) / s; seg-- > 0;) {
            const std::size_t first = seg * s, end = std::min(first + s, K);
            segment[0] = checkpoints[seg];
            // Rebuilds the segment forwards from its checkpoint; at most s blocks are held at once
            // besides the checkpoints.
            for (std::size_t k = first + 1; k < end; ++k) adjoint_F(segment[k - 1 - first], segment[k - first]);
            for (std::size_t k = end; k-- > first;) {
                horner_step(Y, segment[k - first], out);
                // Y takes the new partial sum, and the old one becomes scratch space that the next
                // step clears.
                Y.swap(out);
            }
        }
        return true;
    }

    // Y = L diag(d) L^H X
    void apply_LDL(const Block<T> &X, Block<T> &Y) const {
        Y.assign(n_ * probes, T(0));
        for (std::size_t c = 0; c < m_; ++c) {
            const std::size_t base = c * n_;
            T t[probes] = {}; // column c of L is zero above row c
            for (std::size_t r = c; r < n_; ++r) {
                const T l = conj_(element<T>(L_.re, L_.im, base + r));
                for (std::size_t j = 0; j < probes; ++j) t[j] += l * X[r * probes + j];
            }
            // t now holds d_c times the product of column c of L, conjugated, with each probe; the
            // loop below adds that multiple of column c to Y.
            for (T &v : t) v *= d_[c];
            for (std::size_t r = c; r < n_; ++r) {
                const T l = element<T>(L_.re, L_.im, base + r);
                for (std::size_t j = 0; j < probes; ++j) Y[r * probes + j] += l * t[j];
            }
        }
    }

private:
    std::size_t n_, m_, w_, p_;
    std::vector<std::size_t> start_, col_;
    std::vector<T> val_, G_;
    const MatrixView L_;
    // A reference, not a copy: it dangles if the Matrix passed as d is destroyed first.
    const std::vector<double> &d_;
};

template <class T> double block_norm(const Block<T> &B) {
    // A complex array may be read as pairs of doubles, and |z|^2 is the sum of both squares, so
    // this is the Frobenius norm for either scalar type.
    return scaled_norm(reinterpret_cast<const double *>(B.data()), B.size() * sizeof(T) / sizeof(double));
}

template <class T>
std::optional<double> estimate(const Operators<T> &A) {
    const std::size_t n = A.n(), m = A.m();
    std::mt19937_64 rng(20240607);
    Block<T> X(n * probes, T(0)), RX, LDLX;
    // Rows m and below stay zero, which restricts the comparison to the first m columns of R.
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < probes; ++j) X[i * probes + j] = T((rng() & 1) ? 1.0 : -1.0);
    if (!A.apply_R(X, RX)) return std::nullopt;
    A.apply_LDL(X, LDLX);
    // LDLX is overwritten with the difference, while RX is kept for the denominator. Both norms
    // cover the same probes, so the number of probes cancels in the ratio.
    for (std::size_t k = 0; k < RX.size(); ++k) LDLX[k] -= RX[k];
    const double residual = block_norm(LDLX), norm = block_norm(RX);
    if (!std::isfinite(residual) || !std::isfinite(norm) || norm == 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    return residual / (static_cast<double>(n) * norm) / std::numeric_limits<double>::epsilon();
}

// Y = R X, a block of probes at a time (the unused columns of the last block stay zero)
template <class T>
std::optional<Matrix> product_by_blocks(const Operators<T> &A, const Matrix &X) {
    const std::size_t n = A.n(), k = static_cast<std::size_t>(X.cols);
    Matrix Y{X.rows, X.cols, std::is_same_v<T, cplx>, std::vector<double>(n * k), {}};
    if (Y.complex) Y.im.assign(n * k, 0.0);
    Block<T> in(n * probes), out;
    for (std::size_t c0 = 0; c0 < k; c0 += probes) {
        // The last block may be narrower: 6 columns go through as 4 and then 2.
        const std::size_t w = std::min(probes, k - c0);
        // Clears what the previous block left, so that stale columns do not take part in the zero
        // test of apply_R.
        std::fill(in.begin(), in.end(), T(0));
        for (std::size_t j = 0; j < w; ++j)
            for (std::size_t i = 0; i < n; ++i) in[i * probes + j] = element<T>(X.re, X.im, i + (c0 + j) * n);
        if (!A.apply_R(in, out)) return std::nullopt;
        for (std::size_t j = 0; j < w; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                Y.re[i + (c0 + j) * n] = std::real(out[i * probes + j]);
                if (Y.complex) Y.im[i + (c0 + j) * n] = std::imag(out[i * probes + j]);
            }
    }
    return Y;
}

} // namespace

double scaled_norm(const double *x, std::size_t count) {
    double most = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double a = std::fabs(x[k]);
        // Returned at once because fmax would drop a NaN. An inf does not stop the scan, so a NaN
        // further on still wins over it.
        if (a != a) return a;
        most = std::fmax(most, a);
    }
    // Both cases would turn into NaN in the division below, as 0/0 or inf/inf.
    if (most == 0.0 || std::isinf(most)) return most;
    double s = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        // For 3e200 and 4e200 the quotients are 0.75 and 1, their squares sum to 1.5625, and the
        // result is 4e200 * 1.25 = 5e200, although 4e200 squared would overflow.
        const double t = x[k] / most;
        s += t * t;
    }
    return most * std::sqrt(s);
}

std::optional<double> scaled_residual(const Sparse &F, const Matrix &G, int p,
                                      int q, const MatrixView &L, const Matrix &d) {
    if (F.rows != F.cols || G.rows != F.rows || G.cols != p + q || L.rows != F.rows ||
        d.rows != L.cols || L.cols > L.rows)
        throw std::invalid_argument("scaled_residual: shapes of F, G, L and d do not fit");
    // L does not influence the choice: its imaginary part is read only in the complex case.
    if (F.complex || G.complex) return estimate(Operators<cplx>(F, G, p, q, L, d));
    return estimate(Operators<double>(F, G, p, q, L, d));
}

std::optional<Matrix> displaced_product(const Sparse &F, const Matrix &G,
                                                 int p, int q, const Matrix &X) {
    if (F.rows != F.cols || G.rows != F.rows || G.cols != p + q || X.rows != F.rows)
        throw std::invalid_argument("displaced_product: shapes of F, G and X do not fit");
    // Only apply_R is used here, so L has no columns and d no entries. no_d is a named object
    // because Operators keeps a reference to its data.
    const Matrix none{F.rows, 0, false, {}, {}}, no_d{0, 1, false, {}, {}};
    if (F.complex || G.complex || X.complex)
        return product_by_blocks(Operators<cplx>(F, G, p, q, none, no_d), X);
    return product_by_blocks(Operators<double>(F, G, p, q, none, no_d), X);
}

namespace {

// the exponent e of 2^e >= the largest |v| over both parts (0 where all are zero or one is not
// finite: then the products say so themselves)
int scale_exponent(const std::vector<double> &re, const std::vector<double> &im,
                   std::size_t first, std::size_t count) {
    double most = 0.0;
    for (const std::vector<double> *part : {&re, &im})
        if (!part->empty())
            for (std::size_t k = first; k < first + count; ++k) most = std::fmax(most, std::fabs((*part)[k]));
    if (most == 0.0 || !std::isfinite(most)) return 0;
    int e = 0;
    // frexp writes the value as f * 2^e with f in [0.5, 1): 5 is 0.625 * 2^3, so e = 3.
    std::frexp(most, &e);
    return e;
}

void scale_by(std::vector<double> &v, std::size_t first, std::size_t count, int e) {
    if (v.empty()) return;
    for (std::size_t k = first; k < first + count; ++k) v[k] = std::ldexp(v[k], e);
}

// ||M(:, col)||_2 over both parts, with no square overflowing
double column_norm(const Matrix &M, std::size_t col) {
    const std::size_t n = static_cast<std::size_t>(M.rows);
    const double re = scaled_norm(M.re.data() + col * n, n);
    return M.complex ? std::hypot(re, scaled_norm(M.im.data() + col * n, n)) : re;
}

} // namespace

std::optional<double> solve_residual(const Sparse &F, const Matrix &G, int p, int q,
                                     const Matrix &B, const Matrix &x) {
    if (B.rows != F.rows || x.rows != F.rows || B.cols != x.cols)
        throw std::invalid_argument("solve_residual: shapes of F, B and x do not fit");
    const std::size_t n = static_cast<std::size_t>(F.rows), k = static_cast<std::size_t>(B.cols);
    Matrix Gs = G, xs = x, Bs = B;
    if (xs.complex && xs.im.empty()) xs.im.assign(xs.re.size(), 0.0);
    const int g = scale_exponent(G.re, G.im, 0, G.re.size());
    scale_by(Gs.re, 0, Gs.re.size(), -g);
    scale_by(Gs.im, 0, Gs.im.size(), -g);
    for (std::size_t j = 0; j < k; ++j) {
        const int e = scale_exponent(x.re, x.im, j * n, n);
        for (std::vector<double> *part : {&xs.re, &xs.im}) scale_by(*part, j * n, n, -e);
        // R is quadratic in G, hence 2g. With g = 3 and e = 2, R shrinks by 2^6 and x_j by 2^2, so
        // b_j must shrink by 2^8 to stay comparable with R x_j.
        for (std::vector<double> *part : {&Bs.re, &Bs.im}) scale_by(*part, j * n, n, -(2 * g + e));
    }
    const std::optional<Matrix> Rx = displaced_product(F, Gs, p, q, xs);
    if (!Rx) return std::nullopt;
    std::mt19937_64 rng(20261224);
    Matrix probes{F.rows, residual_probes, false, std::vector<double>(n * residual_probes), {}};
    for (double &v : probes.re) v = (rng() & 1) ? 1.0 : -1.0;
    const Matrix Rp = *displaced_product(F, Gs, p, q, probes);
    std::vector<double> probe_norms(residual_probes);
    for (std::size_t j = 0; j < probe_norms.size(); ++j) probe_norms[j] = column_norm(Rp, j);
    // Root mean square of the probe norms: 2, 4, 4 and 8 have squares summing to 100, and 10 /
    // sqrt(4) gives 5.
    const double norm_R = scaled_norm(probe_norms.data(), probe_norms.size()) / std::sqrt(double(residual_probes));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double worst = 0.0;
    for (std::size_t j = 0; j < k; ++j) {
        // r is complex only if R x is, so a complex B needs a complex x for its imaginary part to
        // be counted.
        Matrix r{F.rows, 1, Rx->complex, std::vector<double>(n), {}};
        if (r.complex) r.im.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            r.re[i] = Rx->re[i + j * n] - Bs.re[i + j * n];
            if (r.complex) r.im[i] = Rx->im[i + j * n] - (Bs.complex ? Bs.im[i + j * n] : 0.0);
        }
        const double residual = column_norm(r, 0), norm_x = column_norm(xs, j);
        double ratio = nan;
        // Tested first so that x_j = 0 with b_j = 0 gives 0 and not 0/0. A residual or norm that
        // is not finite leaves the ratio at NaN.
        if (residual == 0.0)
            ratio = 0.0;
        else if (std::isfinite(residual) && std::isfinite(norm_R))
            ratio = residual / (norm_R * norm_x) / static_cast<double>(n) / std::numeric_limits<double>::epsilon();
        // a NaN column wins over every figure: max(worst, NaN) keeps NaN
        if (std::isnan(ratio) || ratio > worst) worst = ratio;
    }
    // Stays 0 when B has no columns.
    return worst;
}

} // namespace ldlgs
