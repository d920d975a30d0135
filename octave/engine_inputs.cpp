// Conversion of the caller's F (compressed by columns) and G (column-major, real and imaginary
// parts apart) into the engine's layouts: F compressed by rows, G interleaved when complex.
#include "engine_inputs.hpp"

#include <algorithm>
#include <cstring>

namespace quorvel_mex {

namespace {

// malloc of `count` elements; at least one, so that an empty array is not taken for a failure
template <class T> buffer<T> allocate(std::size_t count) {
    return buffer<T>(static_cast<T *>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T))));
}

// F^T's compression by columns is F's by rows: a counting sort of the stored entries by row.
// Walking the columns in order leaves each row's entries in increasing column order, the order
// in which a row-compressed reader lists them.  Imaginary parts are zeros for a real F.
bool compress_rows(const arguments &a, engine_inputs &in) {
    const mwIndex *col_start = mxGetJc(a.F), *row = mxGetIr(a.F);
    const double *re = mxGetPr(a.F), *im = a.F_complex ? mxGetPi(a.F) : nullptr;
    const std::size_t n = a.n, nnz = col_start[n];
    const bool complex = a.kind == number_kind::complex;

    in.counts = allocate<int32_t>(n);
    in.cols = allocate<int32_t>(nnz);
    in.F_re = allocate<double>(nnz);
    if (complex) in.F_im = allocate<double>(nnz);
    buffer<std::size_t> next = allocate<std::size_t>(n); // where row r's next entry goes
    if (!in.counts || !in.cols || !in.F_re || (complex && !in.F_im) || !next) return false;

    std::fill(in.counts.get(), in.counts.get() + n, 0);
    for (std::size_t k = 0; k < nnz; ++k) ++in.counts[row[k]];
    std::size_t start = 0;
    for (std::size_t r = 0; r < n; ++r) {
        next[r] = start;
        start += static_cast<std::size_t>(in.counts[r]);
    }
    for (std::size_t c = 0; c < n; ++c)
        for (mwIndex k = col_start[c]; k < col_start[c + 1]; ++k) {
            const std::size_t at = next[row[k]]++;
            in.cols[at] = static_cast<int32_t>(c + 1);
            in.F_re[at] = re[k];
            if (complex) in.F_im[at] = im != nullptr ? im[k] : 0.0;
        }
    return true;
}

// G copied, so that the caller's G is never touched; complex: (re, im) pairs, im 0 for a real G.
bool copy_generator(const arguments &a, engine_inputs &in) {
    const std::size_t count = static_cast<std::size_t>(a.n) * (static_cast<std::size_t>(a.p) + a.q);
    const double *re = mxGetPr(a.G), *im = a.G_complex ? mxGetPi(a.G) : nullptr;
    if (a.kind == number_kind::real) {
        in.G = allocate<double>(count);
        if (!in.G) return false;
        std::memcpy(in.G.get(), re, count * sizeof(double));
        return true;
    }
    in.G = allocate<double>(2 * count);
    if (!in.G) return false;
    for (std::size_t k = 0; k < count; ++k) {
        in.G[2 * k] = re[k];
        in.G[2 * k + 1] = im != nullptr ? im[k] : 0.0;
    }
    return true;
}

} // namespace

bool make_engine_inputs(const arguments &a, engine_inputs &in) {
    if (compress_rows(a, in) && copy_generator(a, in)) return true;
    in = engine_inputs{};
    return false;
}

} // namespace quorvel_mex
