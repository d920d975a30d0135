// Scaled residual from probes: R x through the displacement equation, with checkpoints.
#include "residual.hpp"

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

inline double conj_(double x) { return x; }
inline cplx conj_(const cplx &z) { return std::conj(z); }
inline double abs2(double x) { return x * x; }
inline double abs2(const cplx &z) { return std::norm(z); }

template <class T>
T element(const std::vector<double> &re, const std::vector<double> &im, std::size_t k) {
    if constexpr (std::is_same_v<T, double>) {
        return re[k];
    } else {
        return im.empty() ? cplx(re[k], 0.0) : cplx(re[k], im[k]);
    }
}

// The operators of one factorization over the scalar type T.
template <class T>
class Operators {
public:
    Operators(const standin::Sparse &F, const standin::Matrix &G, int p, int q,
              const standin::Matrix &L, const standin::Matrix &d)
        : n_(static_cast<std::size_t>(F.rows)), m_(static_cast<std::size_t>(L.cols)),
          w_(static_cast<std::size_t>(p) + static_cast<std::size_t>(q)),
          p_(static_cast<std::size_t>(p)), L_(L), d_(d.re) {
        // row offsets from the host's row counts
        start_.assign(n_ + 1, 0);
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

    // y = F^H x
    void adjoint_F(const std::vector<T> &x, std::vector<T> &y) const {
        y.assign(n_, T(0));
        for (std::size_t i = 0; i < n_; ++i)
            for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) y[col_[k]] += conj_(val_[k]) * x[i];
    }

    // y = F x + W x_k,  W = G J G^H
    void horner_step(const std::vector<T> &y, const std::vector<T> &xk, std::vector<T> &out) const {
        out.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            T s(0);
            for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) s += val_[k] * y[col_[k]];
            out[i] = s;
        }
        for (std::size_t c = 0; c < w_; ++c) {
            const T *g = &G_[c * n_];
            T t(0); // t = (J G^H x_k)(c)
            for (std::size_t r = 0; r < n_; ++r) t += conj_(g[r]) * xk[r];
            if (c >= p_) t = -t;
            for (std::size_t r = 0; r < n_; ++r) out[r] += g[r] * t;
        }
    }

    // y = R x; false when F is not nilpotent
    bool apply_R(const std::vector<T> &x, std::vector<T> &y) const {
        const std::size_t s = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(double(n_)))));
        std::vector<std::vector<T>> checkpoints; // x_0, x_s, x_2s, ...
        std::vector<T> cur = x, next;
        std::size_t K = 0; // x_K is the first zero x_k
        for (;; ++K) {
            if (K % s == 0) checkpoints.push_back(cur);
            bool zero = true;
            for (const T &v : cur) zero = zero && v == T(0);
            if (zero) break;
            if (K == n_) return false; // a nilpotent n x n F has (F^H)^n = 0
            adjoint_F(cur, next);
            cur.swap(next);
        }
        y.assign(n_, T(0));
        std::vector<std::vector<T>> segment(s);
        std::vector<T> out;
        for (std::size_t seg = (K + s - 1) / s; seg-- > 0;) {
            const std::size_t first = seg * s, end = std::min(first + s, K);
            segment[0] = checkpoints[seg];
            for (std::size_t k = first + 1; k < end; ++k) adjoint_F(segment[k - 1 - first], segment[k - first]);
            for (std::size_t k = end; k-- > first;) {
                horner_step(y, segment[k - first], out);
                y.swap(out);
            }
        }
        return true;
    }

    // y = L diag(d) L^H x
    void apply_LDL(const std::vector<T> &x, std::vector<T> &y) const {
        y.assign(n_, T(0));
        for (std::size_t c = 0; c < m_; ++c) {
            const std::size_t base = c * n_;
            T t(0); // column c of L is zero above row c
            for (std::size_t r = c; r < n_; ++r) t += conj_(element<T>(L_.re, L_.im, base + r)) * x[r];
            t *= d_[c];
            for (std::size_t r = c; r < n_; ++r) y[r] += element<T>(L_.re, L_.im, base + r) * t;
        }
    }

private:
    std::size_t n_, m_, w_, p_;
    std::vector<std::size_t> start_, col_;
    std::vector<T> val_, G_;
    const standin::Matrix &L_;
    const std::vector<double> &d_;
};

template <class T>
std::optional<double> estimate(const Operators<T> &A, int probes) {
    const std::size_t n = A.n(), m = A.m();
    std::mt19937_64 rng(20240607);
    double residual2 = 0.0, norm2 = 0.0;
    std::vector<T> x(n), Rx, LDLx;
    for (int k = 0; k < probes; ++k) {
        for (std::size_t i = 0; i < n; ++i) x[i] = i < m ? T((rng() & 1) ? 1.0 : -1.0) : T(0);
        if (!A.apply_R(x, Rx)) return std::nullopt;
        A.apply_LDL(x, LDLx);
        for (std::size_t i = 0; i < n; ++i) {
            residual2 += abs2(LDLx[i] - Rx[i]);
            norm2 += abs2(Rx[i]);
        }
    }
    return std::sqrt(residual2) /
           (static_cast<double>(n) * std::sqrt(norm2) * std::numeric_limits<double>::epsilon());
}

} // namespace

std::optional<double> scaled_residual(const standin::Sparse &F, const standin::Matrix &G, int p,
                                      int q, const standin::Matrix &L, const standin::Matrix &d,
                                      int probes) {
    if (F.rows != F.cols || G.rows != F.rows || G.cols != p + q || L.rows != F.rows ||
        d.rows != L.cols || L.cols > L.rows)
        throw std::invalid_argument("scaled_residual: shapes of F, G, L and d do not fit");
    if (F.complex || G.complex) return estimate(Operators<cplx>(F, G, p, q, L, d), probes);
    return estimate(Operators<double>(F, G, p, q, L, d), probes);
}

} // namespace ldlgs
