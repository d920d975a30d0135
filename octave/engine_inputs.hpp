// What the engine reads and overwrites, built from the caller's arrays and owned for one call:
// F in the engine's row-compressed layout and a private copy of G.  The caller's arrays are only
// read.
#pragma once

#include "arguments.hpp"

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
    buffer<int32_t> cols;      // nnz: 1-based column numbers, row after row
    buffer<double> F_re, F_im; // nnz each: values in the same order; F_im only for the complex engine
    buffer<double> G;          // n*(p+q): real, or interleaved (re, im) pairs for the complex engine
};

// Builds the engine's inputs for `a`; false when memory for them could not be had (then nothing
// is held).
bool make_engine_inputs(const arguments &a, engine_inputs &in);

} // namespace quorvel_mex
