// The paths quorvel_solve takes for one slice, each in a file of its own; solve.cpp picks one.
#pragma once

#include "quorvel.h"

#include <cstdint>

namespace quorvel::solve {

// One slice as the paths read it: F checked, G (and H) copied into room the path may overwrite.
struct slice_in {
    const quorvel_operator *F; // the caller's descriptor (checked; F->form SHIFT for the pivoted
                               // and superfast paths)
    uint32_t n, p, q, complex;
    double *G;                 // n x (p+q), column-major, ld n (complex: interleaved pairs)
    double *H;                 // null: R Hermitian; else the second generator, like G
};

// Where one slice's results go; null for "not wanted" (as quorvel_solve_out, for this slice).
struct slice_out {
    double *B;      // in/out, k columns, ld ldb
    uint32_t k;
    uint64_t ldb;
    double *logdet, *sign;
    uint32_t *inertia;
    double *quad;
    quorvel_trust *trust;   // always given by the dispatcher
    quorvel_status *status; // always given by the dispatcher
};

// Each returns the slice's code (as status->code) and fills what it can; `threads` is the
// slice's share (1 inside a batch).
int32_t schur_slice(const slice_in &in, const slice_out &out, uint32_t threads);
int32_t pivoted_slice(const slice_in &in, const slice_out &out, uint32_t threads);
int32_t superfast_slice(const slice_in &in, const slice_out &out, uint32_t threads);

} // namespace quorvel::solve
