// The exported reductions and drivers of a build whose engine is the reference transcription,
// and the threaded drivers beside them.
#include "quorvel.h"
#include "reference.hpp"
#include "row_sums.hpp"

#include <cstdlib>

extern "C" {

/* row i of G to proper form with its pivot in column 0 (positive J-norm) */
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reference::real_hyperbol_pos(G, p, q, n, i, v);
}

/* row i of G to proper form with its pivot in column p+q-1 (negative J-norm) */
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reference::real_hyperbol_neg(G, p, q, n, i, v);
}

/* the same for the interleaved complex G */
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reference::complex_hyperbol_pos(G, p, q, n, i, v);
}

void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reference::complex_hyperbol_neg(G, p, q, n, i, v);
}

/* L diag(d) L' = R from R - F R F' = G J G', m steps */
int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
                    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d) {
    return quorvel::reference::real_ldl_gs(counts, cols, vals, G, p, q, n, m, L, d);
}

/* L diag(d) L^H = R from R - F R F^H = G J G^H, m steps */
int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
                       const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n,
                       uint32_t m, double *L_re, double *L_im, double *d) {
    return quorvel::reference::complex_ldl_gs(counts, cols, vals_re, vals_im, G, p, q, n, m, L_re,
                                              L_im, d);
}

/* the threaded drivers: the reference engine runs on the caller's thread alone, whatever the
   count asked for, to the same bits */
int32_t quorvel_real_ldl_gs_threads(const int32_t *counts, const int32_t *cols, const double *vals,
                                    double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                    double *L, double *d, uint32_t) {
    return quorvel::reference::real_ldl_gs(counts, cols, vals, G, p, q, n, m, L, d);
}

int32_t quorvel_complex_ldl_gs_threads(const int32_t *counts, const int32_t *cols, const double *re,
                                       const double *im, double *G, uint32_t p, uint32_t q,
                                       uint32_t n, uint32_t m, double *Lre, double *Lim, double *d,
                                       uint32_t) {
    return quorvel::reference::complex_ldl_gs(counts, cols, re, im, G, p, q, n, m, Lre, Lim, d);
}

}

// The drivers with the row sums of |L|^2, and the peak of L where asked for (null: none), made
// after them in one pass over the completed columns: those the driver marks in a zeroed copy of
// d (the caller's keeps its other entries).  The reference stores L one way, whatever is asked,
// and makes P and N whatever the signs.
namespace {

template <class Driver>
int32_t with_sums(Driver run, const double *Lre, const double *Lim, double *d, uint32_t n,
                  uint32_t m, const quorvel_ldl_options *o, double *peak) {
    const bool sums = o != nullptr && (o->P != nullptr || o->N != nullptr);
    if (!sums && peak == nullptr) return run(d);
    double *marks = static_cast<double *>(std::malloc((m > 0 ? m : 1) * sizeof(double)));
    if (marks == nullptr) return 1;
    for (uint32_t j = 0; j < m; ++j) marks[j] = 0.0;
    const int32_t code = run(marks);
    uint32_t k = 0;
    if (code != 1)
        while (k < m && marks[k] != 0.0) d[k] = marks[k], ++k;
    if (code != 1 && sums) quorvel::factor_row_sums(Lre, Lim, marks, n, k, 0, n, o->P, o->N);
    if (code != 1 && peak != nullptr)
        *peak = quorvel::from_bits(quorvel::factor_peak(Lre, Lim, n, k, 0, n));
    std::free(marks);
    return code;
}

} // namespace

extern "C" {

int32_t quorvel_real_ldl_gs_ex(const int32_t *counts, const int32_t *cols, const double *vals,
                               double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L,
                               double *d, const quorvel_ldl_options *options) {
    return quorvel_real_ldl_gs_peak(counts, cols, vals, G, p, q, n, m, L, d, options, nullptr);
}

int32_t quorvel_complex_ldl_gs_ex(const int32_t *counts, const int32_t *cols, const double *re,
                                  const double *im, double *G, uint32_t p, uint32_t q, uint32_t n,
                                  uint32_t m, double *Lre, double *Lim, double *d,
                                  const quorvel_ldl_options *options) {
    return quorvel_complex_ldl_gs_peak(counts, cols, re, im, G, p, q, n, m, Lre, Lim, d, options,
                                       nullptr);
}

int32_t quorvel_real_ldl_gs_peak(const int32_t *counts, const int32_t *cols, const double *vals,
                                 double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                 double *L, double *d, const quorvel_ldl_options *options,
                                 double *peak) {
    return with_sums([&](double *dd) {
        return quorvel::reference::real_ldl_gs(counts, cols, vals, G, p, q, n, m, L, dd);
    }, L, nullptr, d, n, m, options, peak);
}

int32_t quorvel_complex_ldl_gs_peak(const int32_t *counts, const int32_t *cols, const double *re,
                                    const double *im, double *G, uint32_t p, uint32_t q,
                                    uint32_t n, uint32_t m, double *Lre, double *Lim, double *d,
                                    const quorvel_ldl_options *options, double *peak) {
    return with_sums([&](double *dd) {
        return quorvel::reference::complex_ldl_gs(counts, cols, re, im, G, p, q, n, m, Lre, Lim, dd);
    }, Lre, Lim, d, n, m, options, peak);
}

}
