// The trust of one slice: its pivots, its row sums and the figures finished from them.
#include "trust.hpp"

#include "jnorm.hpp"
#include "layout.hpp"
#include "reference/schur_steps.hpp"

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvel::trust {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The row sums as a factor the step loop emits into: the column's squares go to P or N by the
// pivot column, which is column 0 exactly for a positive step (p + q = 1: by p alone).
struct sums {
    double *P, *N;
    const double *G;
    uint32_t p;
    double sign(const double *pivot) const { return pivot == G && p > 0 ? 1.0 : -1.0; }
};

struct real_sum_steps {
    static constexpr std::size_t width = 1;
    struct op {
        const int32_t *counts, *cols;
        const double *vals;
    };
    using factor = sums;
    static constexpr double (*jnorm)(const double *, uint32_t, uint32_t, uint32_t,
                                     uint32_t) = real_jnorm;
    static constexpr reference::reduce_fn reduce_pos = ::real_hyperbol_pos;
    static constexpr reference::reduce_fn reduce_neg = ::real_hyperbol_neg;
    static void emit(const sums &S, const double *pivot, uint32_t n, uint32_t i) {
        add_column(S.P, S.N, S.sign(pivot), pivot, nullptr, i, n);
    }
    static void product(const op &F, uint32_t n, const double *x, double *y) {
        ::real_sparse_matvecmult(static_cast<int32_t>(n), F.counts, F.cols, F.vals, x, y);
    }
};

struct complex_sum_steps {
    static constexpr std::size_t width = 2;
    struct op {
        const int32_t *counts, *cols;
        const double *re, *im;
    };
    using factor = sums;
    static constexpr double (*jnorm)(const double *, uint32_t, uint32_t, uint32_t,
                                     uint32_t) = complex_jnorm;
    static constexpr reference::reduce_fn reduce_pos = ::complex_hyperbol_pos;
    static constexpr reference::reduce_fn reduce_neg = ::complex_hyperbol_neg;
    static void emit(const sums &S, const double *pivot, uint32_t n, uint32_t i) {
        add_interleaved_column(S.P, S.N, S.sign(pivot), pivot, i, n);
    }
    static void product(const op &F, uint32_t n, const double *x, double *y) {
        ::complex_sparse_matvecmult(static_cast<int32_t>(n), F.counts, F.cols, F.re, F.im, x, y);
    }
};

} // namespace

void add_column(double *P, double *N, double d, const double *re, const double *im,
                uint32_t from, uint32_t n) {
    double *sum = d > 0.0 ? P : N;
    if (im == nullptr)
        for (uint32_t r = from; r < n; ++r) sum[r] = sum[r] + re[r] * re[r];
    else
        for (uint32_t r = from; r < n; ++r) sum[r] = sum[r] + (re[r] * re[r] + im[r] * im[r]);
}

void add_interleaved_column(double *P, double *N, double d, const double *z, uint32_t from,
                            uint32_t n) {
    double *sum = d > 0.0 ? P : N;
    for (uint32_t r = from; r < n; ++r)
        sum[r] = sum[r] + (z[2 * r] * z[2 * r] + z[2 * r + 1] * z[2 * r + 1]);
}

bool both_signs(const double *d, uint32_t k) {
    bool pos = false, neg = false;
    for (uint32_t i = 0; i < k; ++i) {
        pos = pos || d[i] == 1.0;
        neg = neg || d[i] == -1.0;
    }
    return pos && neg;
}

double growth(const double *P, const double *N, uint32_t n, const double *d, uint32_t k) {
    return both_signs(d, k) ? rowwise_growth(P, N, n) : 1.0;
}

double rowwise_growth(const double *P, const double *N, uint32_t n) {
    double g = 1.0;
    for (uint32_t r = 0; r < n; ++r) {
        const double s = P[r] + N[r];
        if (!std::isfinite(s)) return nan;
        if (s == 0.0) continue; // a row no completed step reached
        const double ratio = s / std::fabs(P[r] - N[r]);
        if (ratio > g) g = ratio;
    }
    return g;
}

quorvel_trust finish(const pivots &piv, double growth, uint32_t n) {
    quorvel_trust t{};
    t.growth = growth;
    t.bound = double(n) * DBL_EPSILON * growth;
    t.weak_pivot = piv.weak_pivot;
    t.weak_step = piv.weak_step;
    t.singular_step = piv.singular_step;
    t.method = QUORVEL_METHOD_SCHUR;
    const double faint = double(n) * DBL_EPSILON / t.weak_pivot;
    t.flags = (!(t.bound <= QUORVEL_TRUST_LEVEL) ? QUORVEL_TRUST_INACCURATE : 0u) |
              (piv.singular_step != QUORVEL_NO_STEP ? QUORVEL_TRUST_SINGULAR : 0u) |
              (faint > QUORVEL_TRUST_LEVEL ? QUORVEL_TRUST_WEAK_PIVOT : 0u);
    return t;
}

quorvel_trust unknown() {
    return quorvel_trust{nan, nan, nan, 0, QUORVEL_NO_STEP, QUORVEL_METHOD_SCHUR,
                         QUORVEL_TRUST_INACCURATE};
}

std::size_t row_sums_scratch(uint32_t p, uint32_t q, uint32_t n, bool complex) {
    const std::size_t len = std::max({p, q, n, 1u});
    return len * (complex ? 2 : 1);
}

namespace {

// The drivers' step loop (engine/reference/schur_steps.hpp) with the caller's scratch, so that
// nothing is allocated once a slice's outputs stand
template <class Kind>
int32_t sum_steps(const typename Kind::op &F, double *G, uint32_t p, uint32_t q, uint32_t n,
                  uint32_t m, const sums &S, double *scratch) {
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    for (uint32_t i = 0; i < m; ++i) {
        const double s = Kind::jnorm(G, p, q, n, i);
        std::size_t c;
        if (s > 0.0) {
            Kind::reduce_pos(G, p, q, n, i, scratch);
            c = 0;
        } else if (s < 0.0) {
            Kind::reduce_neg(G, p, q, n, i, scratch);
            c = last;
        } else {
            return 2;
        }
        double *pivot = G + Kind::width * at(0, c, n);
        Kind::emit(S, pivot, n, i);
        Kind::product(F, n, pivot, scratch);
        for (std::size_t r = Kind::width * std::size_t{i}; r < Kind::width * std::size_t{n}; ++r)
            pivot[r] = scratch[r];
    }
    return 0;
}

} // namespace

int32_t schur_row_sums(const int32_t *counts, const int32_t *cols, const double *re,
                       const double *im, bool complex, double *G, uint32_t p, uint32_t q,
                       uint32_t n, uint32_t m, double *P, double *N, double *scratch) {
    for (uint32_t r = 0; r < n; ++r) P[r] = N[r] = 0.0;
    const sums S{P, N, G, p};
    return complex ? sum_steps<complex_sum_steps>(complex_sum_steps::op{counts, cols, re, im}, G,
                                                  p, q, n, m, S, scratch)
                   : sum_steps<real_sum_steps>(real_sum_steps::op{counts, cols, re}, G, p, q, n,
                                               m, S, scratch);
}

} // namespace quorvel::trust
