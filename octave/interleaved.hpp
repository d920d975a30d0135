// Octave's split complex arrays to and from the core's interleaved (re, im) pairs, in room
// that can fail to be had (null) rather than throw through a MEX function.
#pragma once

#include <mex.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace quorvel_mex {

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using buffer = std::unique_ptr<double[], free_deleter>;

// room for `doubles` doubles (at least one); null when it could not be had
inline buffer allocate(std::size_t doubles) {
    return buffer(static_cast<double *>(std::malloc((doubles > 0 ? doubles : 1) * sizeof(double))));
}

// count values of x, interleaved (re, im) when complex; null when memory could not be had
inline buffer interleaved(const mxArray *x, std::size_t count, bool complex) {
    buffer out = allocate((complex ? 2 : 1) * count);
    if (!out) return out;
    const double *re = mxGetPr(x), *im = mxIsComplex(x) ? mxGetPi(x) : nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        if (!complex) {
            out[k] = re[k];
            continue;
        }
        out[2 * k] = re[k];
        out[2 * k + 1] = im != nullptr ? im[k] : 0.0;
    }
    return out;
}

// a rows x cols Octave matrix from the core's output (interleaved when complex)
inline mxArray *split(const double *G, std::size_t rows, std::size_t cols, bool complex) {
    mxArray *out = mxCreateDoubleMatrix(rows, cols, complex ? mxCOMPLEX : mxREAL);
    double *re = mxGetPr(out), *im = complex ? mxGetPi(out) : nullptr;
    for (std::size_t k = 0; k < rows * cols; ++k) {
        re[k] = complex ? G[2 * k] : G[k];
        if (complex) im[k] = G[2 * k + 1];
    }
    return out;
}

} // namespace quorvel_mex
