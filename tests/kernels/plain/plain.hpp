// The plain engine: a line-by-line transcription of every kernel, row by row in the stated order
// of arithmetic, kept as the reference that the optimised engine is compared with bit for bit.
// Same signatures as the exported functions, in namespace plain, with C++ linkage.
#pragma once

#include <cstdint>

namespace plain {

using std::int32_t;
using std::uint32_t;

int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d);
int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
    const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
    double *L_re, double *L_im, double *d);
void real_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
    const double *vals, const double *x, double *y);
void complex_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
    const double *vals_re, const double *vals_im, const double *x, double *y);
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void real_householder_1(double *x, uint32_t n);
void real_householder_2(double *x, uint32_t n);
void real_od_method_pos(double *x, double *y, double a, double b, uint32_t n);
void real_od_method_neg(double *x, double *y, double a, double b, uint32_t n);
void complex_householder_1(double *z, uint32_t n);
void complex_householder_2(double *z, uint32_t n);
void complex_od_method_pos(double *X, double *Y, double *A, double *B, uint32_t n);
void complex_od_method_neg(double *X, double *Y, double *A, double *B, uint32_t n);

} // namespace plain
