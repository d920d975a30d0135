// The reference engine: a line-by-line transcription of the step loop and the reductions, row by
// row in the stated order of arithmetic.  It is the oracle the optimised engine is compared with
// bit for bit, the benchmarks' baseline, and the engine itself where the optimised one does not
// build (no x86).  Same signatures as the exported functions, with C++ linkage.
#pragma once

#include "quorvel.h"

#include <cstdint>

namespace quorvel::reference {

using std::int32_t;
using std::uint32_t;

int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d);
int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
    const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
    double *L_re, double *L_im, double *d);
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);
void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v);

// The elementary transforms and the sparse products exist once, as the exported functions of
// engine/transforms: both paths build their reductions and steps on the same kernels.
using ::complex_householder_1;
using ::complex_householder_2;
using ::complex_od_method_neg;
using ::complex_od_method_pos;
using ::complex_sparse_matvecmult;
using ::real_householder_1;
using ::real_householder_2;
using ::real_od_method_neg;
using ::real_od_method_pos;
using ::real_sparse_matvecmult;

} // namespace quorvel::reference
