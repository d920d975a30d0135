// The exported reductions and drivers of the optimised engine, and the threaded drivers beside
// them: each a call of the generic step or step loop for its number kind.
#include "kind.hpp"
#include "quorvel.h"
#include "schur_steps.hpp"

using quorvel::complex_kind;
using quorvel::real_kind;
using quorvel::side;

namespace {

// a call of the threaded drivers with the options of the _ex exports (null: the plain driver)
quorvel::driver_call with_options(quorvel::driver_call C, const quorvel_ldl_options *o) {
    if (o == nullptr) return C;
    C.threads = o->threads;
    C.stores = o->stores == QUORVEL_STORES_STREAMED ? quorvel::factor_stores::streamed
                                                    : quorvel::factor_stores::by_size;
    C.P = o->P;
    C.N = o->N;
    return C;
}

// a call of the _peak exports: the options, the peak, and the sums only for a d of both signs
quorvel::driver_call with_peak(quorvel::driver_call C, const quorvel_ldl_options *o, double *peak) {
    C = with_options(C, o);
    C.sums = quorvel::sums_made::both_signs;
    C.peak = peak;
    return C;
}

} // namespace

extern "C" {

/* row i of G to proper form with its pivot in column 0 (positive J-norm) */
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reduce_row<real_kind>(G, p, q, n, i, v, side::positive);
}

/* row i of G to proper form with its pivot in column p+q-1 (negative J-norm) */
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reduce_row<real_kind>(G, p, q, n, i, v, side::negative);
}

/* the same for the interleaved complex G */
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reduce_row<complex_kind>(G, p, q, n, i, v, side::positive);
}

void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::reduce_row<complex_kind>(G, p, q, n, i, v, side::negative);
}

/* L diag(d) L' = R from R - F R F' = G J G', m steps */
int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
                    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d) {
    return quorvel::schur_steps<real_kind>(
        {{counts, cols, {vals, nullptr}}, G, p, q, n, m, {L, nullptr}, d});
}

/* L diag(d) L^H = R from R - F R F^H = G J G^H, m steps; L split into real and imaginary parts */
int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
                       const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n,
                       uint32_t m, double *L_re, double *L_im, double *d) {
    return quorvel::schur_steps<complex_kind>(
        {{counts, cols, {vals_re, vals_im}}, G, p, q, n, m, {L_re, L_im}, d});
}

/* real_ldl_gs on up to `threads` threads (0: the processors the caller may run on), same bits */
int32_t quorvel_real_ldl_gs_threads(const int32_t *counts, const int32_t *cols, const double *vals,
                                    double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                    double *L, double *d, uint32_t threads) {
    return quorvel::schur_steps<real_kind>(
        {{counts, cols, {vals, nullptr}}, G, p, q, n, m, {L, nullptr}, d, threads});
}

/* complex_ldl_gs on up to `threads` threads, same bits */
int32_t quorvel_complex_ldl_gs_threads(const int32_t *counts, const int32_t *cols, const double *re,
                                       const double *im, double *G, uint32_t p, uint32_t q,
                                       uint32_t n, uint32_t m, double *Lre, double *Lim, double *d,
                                       uint32_t threads) {
    return quorvel::schur_steps<complex_kind>(
        {{counts, cols, {re, im}}, G, p, q, n, m, {Lre, Lim}, d, threads});
}

/* the threaded real driver with the row sums P, N of |L|^2 and a choice of L's stores */
int32_t quorvel_real_ldl_gs_ex(const int32_t *counts, const int32_t *cols, const double *vals,
                               double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L,
                               double *d, const quorvel_ldl_options *options) {
    return quorvel::schur_steps<real_kind>(
        with_options({{counts, cols, {vals, nullptr}}, G, p, q, n, m, {L, nullptr}, d}, options));
}

/* the same for the complex driver */
int32_t quorvel_complex_ldl_gs_ex(const int32_t *counts, const int32_t *cols, const double *re,
                                  const double *im, double *G, uint32_t p, uint32_t q, uint32_t n,
                                  uint32_t m, double *Lre, double *Lim, double *d,
                                  const quorvel_ldl_options *options) {
    return quorvel::schur_steps<complex_kind>(
        with_options({{counts, cols, {re, im}}, G, p, q, n, m, {Lre, Lim}, d}, options));
}

/* the _ex drivers with the peak of L, and P and N only for a d of both signs */
int32_t quorvel_real_ldl_gs_peak(const int32_t *counts, const int32_t *cols, const double *vals,
                                 double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                 double *L, double *d, const quorvel_ldl_options *options,
                                 double *peak) {
    return quorvel::schur_steps<real_kind>(with_peak(
        {{counts, cols, {vals, nullptr}}, G, p, q, n, m, {L, nullptr}, d}, options, peak));
}

int32_t quorvel_complex_ldl_gs_peak(const int32_t *counts, const int32_t *cols, const double *re,
                                    const double *im, double *G, uint32_t p, uint32_t q,
                                    uint32_t n, uint32_t m, double *Lre, double *Lim, double *d,
                                    const quorvel_ldl_options *options, double *peak) {
    return quorvel::schur_steps<complex_kind>(
        with_peak({{counts, cols, {re, im}}, G, p, q, n, m, {Lre, Lim}, d}, options, peak));
}

}
