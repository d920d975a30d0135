// Complex generalized Schur recursion: R - F R F^H = G J G^H  ->  L diag(d) L^H = R.
#include "jnorm.hpp"
#include "layout.hpp"
#include "reference.hpp"
#include "schur_steps.hpp"

namespace quorvel::reference {

namespace {

struct complex_steps {
    static constexpr std::size_t width = 2;
    struct op {
        const std::int32_t *counts, *cols;
        const double *re, *im;
    };
    struct factor {
        double *re, *im;
    };

    static constexpr double (*jnorm)(const double *, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t) = complex_jnorm;
    static constexpr reduce_fn reduce_pos = complex_hyperbol_pos;
    static constexpr reduce_fn reduce_neg = complex_hyperbol_neg;
    // L(:, i) = [0; pivot(i..n-1)], split into the real and the imaginary array, not conjugated
    static void emit(const factor &L, const double *pivotd, std::uint32_t n, std::uint32_t i) {
        const cplx *pivot = as_cplx(pivotd);
        double *re = L.re + at(0, i, n);
        double *im = L.im + at(0, i, n);
        for (std::uint32_t r = 0; r < i; ++r) re[r] = im[r] = 0.0;
        for (std::uint32_t r = i; r < n; ++r) {
            re[r] = pivot[r].re;
            im[r] = pivot[r].im;
        }
    }
    static void product(const op &F, std::uint32_t n, const double *x, double *y) {
        complex_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts, F.cols, F.re, F.im, x, y);
    }
};

} // namespace

int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
                       const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n,
                       uint32_t m, double *L_re, double *L_im, double *d) {
    return schur_steps<complex_steps>(complex_steps::op{counts, cols, vals_re, vals_im}, G,
                                               p, q, n, m, complex_steps::factor{L_re, L_im}, d);
}

} // namespace quorvel::reference
