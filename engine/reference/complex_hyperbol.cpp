// Complex proper-form reduction of generator row i: two part reflections and one OD rotation.
#include "layout.hpp"
#include "proper_form.hpp"
#include "reference.hpp"

namespace quorvel::reference {

namespace {

struct complex_kind {
    static constexpr builder_fn householder_first = complex_householder_1;
    static constexpr builder_fn householder_last = complex_householder_2;

    // rows i..n-1 of columns c0..c0+w-1 <- those rows * (I - 2 v v^H/s), v built from conj(row i)
    static void reflect_part(double *Gd, std::uint32_t n, std::uint32_t i, std::size_t c0,
                             std::uint32_t w, double *vd, builder_fn build) {
        cplx *G = as_cplx(Gd);
        cplx *v = as_cplx(vd);
        for (std::uint32_t k = 0; k < w; ++k) {
            const cplx g = G[at(i, c0 + k, n)];
            v[k] = cplx{g.re, -g.im};
        }
        build(vd, w);
        double s = 0.0;
        for (std::uint32_t k = 0; k < w; ++k) s = s + (v[k].re * v[k].re + v[k].im * v[k].im);
        for (std::uint32_t r = i; r < n; ++r) {
            cplx t{0.0, 0.0}; // t = sum_k ((g * v_k) * 2) / s, plain complex product
            for (std::uint32_t k = 0; k < w; ++k) {
                const cplx g = G[at(r, c0 + k, n)];
                t.re = t.re + ((g.re * v[k].re - g.im * v[k].im) * 2.0) / s;
                t.im = t.im + ((g.re * v[k].im + g.im * v[k].re) * 2.0) / s;
            }
            for (std::uint32_t k = 0; k < w; ++k) { // g <- g - t * conj(v_k)
                cplx &g = G[at(r, c0 + k, n)];
                g.re = g.re - (t.re * v[k].re + t.im * v[k].im);
                g.im = g.im - (t.im * v[k].re - t.re * v[k].im);
            }
        }
    }

    // OD rotation of columns 0 and last over rows i..n-1, with copies of the pivots as its cells
    static void rotate(double *G, std::uint32_t n, std::uint32_t i, std::size_t last,
                       od_cplx_fn od) {
        double *x = G + 2 * at(i, 0, n);
        double *y = G + 2 * at(i, last, n);
        double A[2] = {x[0], x[1]};
        double B[2] = {y[0], y[1]};
        od(x, y, A, B, n - i);
    }
};

} // namespace

/* row i of the complex G to proper form with its pivot in column 0 (positive J-norm) */
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    proper_form<complex_kind>(G, p, q, n, i, v, complex_od_method_pos);
}

/* row i of the complex G to proper form with its pivot in column p+q-1 (negative J-norm) */
void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    proper_form<complex_kind>(G, p, q, n, i, v, complex_od_method_neg);
}

} // namespace quorvel::reference
