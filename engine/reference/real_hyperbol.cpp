// Real proper-form reduction of generator row i: two part reflections and one OD rotation.
#include "layout.hpp"
#include "proper_form.hpp"
#include "reference.hpp"

namespace quorvel::reference {

namespace {

struct real_kind {
    static constexpr builder_fn householder_first = real_householder_1;
    static constexpr builder_fn householder_last = real_householder_2;

    // rows i..n-1 of columns c0..c0+w-1 <- those rows * (I - 2 v v'/s), v built from row i
    static void reflect_part(double *G, std::uint32_t n, std::uint32_t i, std::size_t c0,
                             std::uint32_t w, double *v, builder_fn build) {
        for (std::uint32_t k = 0; k < w; ++k) v[k] = G[at(i, c0 + k, n)];
        build(v, w);
        double s = 0.0;
        for (std::uint32_t k = 0; k < w; ++k) s = s + v[k] * v[k]; // s = v'v
        for (std::uint32_t r = i; r < n; ++r) {
            double t = 0.0;
            for (std::uint32_t k = 0; k < w; ++k) t = t + ((G[at(r, c0 + k, n)] * 2.0) * v[k]) / s;
            for (std::uint32_t k = 0; k < w; ++k) G[at(r, c0 + k, n)] = G[at(r, c0 + k, n)] - t * v[k];
        }
    }

    // OD rotation of columns 0 and last over rows i..n-1, pivots read after the reflections
    static void rotate(double *G, std::uint32_t n, std::uint32_t i, std::size_t last,
                       od_real_fn od) {
        double *x = G + at(i, 0, n);
        double *y = G + at(i, last, n);
        od(x, y, *x, *y, n - i);
    }
};

} // namespace

/* row i of G to proper form with its pivot in column 0 (positive J-norm) */
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    proper_form<real_kind>(G, p, q, n, i, v, real_od_method_pos);
}

/* row i of G to proper form with its pivot in column p+q-1 (negative J-norm) */
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    proper_form<real_kind>(G, p, q, n, i, v, real_od_method_neg);
}

} // namespace quorvel::reference
