// What the library reads, built from the caller's arrays and owned for one call: F compressed by
// rows, and a complex G interleaved.  The caller's arrays are only read; a real G is handed to
// the library as it stands.
#pragma once

#include "arguments.hpp"

#include <quorvel.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorvel_mex {

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using buffer = std::unique_ptr<T[], free_deleter>;

struct engine_inputs {
    buffer<int32_t> counts;    // n: stored entries of each row of F
    buffer<int64_t> rowptr;    // n + 1: where each row of F starts
    buffer<int32_t> cols;      // nnz: column numbers, row after row; 1-based until described
    buffer<double> F_re, F_im; // nnz each: values in the same order; F_im only for a complex F
    buffer<double> G;          // complex only: n*(p+q) interleaved (re, im) pairs
    const double *G_data = nullptr; // G as the library reads it: G above, or the caller's real G
};

// Builds the inputs for `a`; false when memory for them could not be had (then nothing is held).
bool make_engine_inputs(const arguments &a, engine_inputs &in);

// F and G described for quorvel_factor, F's columns turned 0-based in place (so after the checks
// that read them 1-based).
void describe(const arguments &a, engine_inputs &in, quorvel_operator &F, quorvel_generator &G);

} // namespace quorvel_mex
