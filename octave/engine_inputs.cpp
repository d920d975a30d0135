// Conversion of the caller's F (compressed by columns) and G (column-major, real and imaginary
// parts apart) into the library's layouts: F compressed by rows, a complex G interleaved.
#include "engine_inputs.hpp"

#include <algorithm>

namespace quorvel_mex {

namespace {

// malloc of `count` elements; at least one, so that an empty array is not taken for a failure
template <class T> buffer<T> allocate(std::size_t count) {
    return buffer<T>(static_cast<T *>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T))));
}

// F^T's compression by columns is F's by rows: a counting sort of the stored entries by row.
// Walking the columns in order leaves each row's entries in increasing column order, the order
// in which a row-compressed reader lists them.  rowptr[r] is where row r's next entry goes while
// they are placed, which moves it to the start of row r + 1; one shift puts it back.
bool compress_rows(const arguments &a, engine_inputs &in) {
    const mwIndex *col_start = mxGetJc(a.F), *row = mxGetIr(a.F);
    const double *re = mxGetPr(a.F), *im = a.F_complex ? mxGetPi(a.F) : nullptr;
    const std::size_t n = a.n, nnz = col_start[n];

    in.counts = allocate<int32_t>(n);
    in.rowptr = allocate<int64_t>(n + 1);
    in.cols = allocate<int32_t>(nnz);
    in.F_re = allocate<double>(nnz);
    if (a.F_complex) in.F_im = allocate<double>(nnz);
    if (!in.counts || !in.rowptr || !in.cols || !in.F_re || (a.F_complex && !in.F_im)) return false;

    std::fill(in.counts.get(), in.counts.get() + n, 0);
    for (std::size_t k = 0; k < nnz; ++k) ++in.counts[row[k]];
    int64_t *next = in.rowptr.get() + 1;
    int64_t start = 0;
    for (std::size_t r = 0; r < n; ++r) {
        next[r] = start;
        start += in.counts[r];
    }
    for (std::size_t c = 0; c < n; ++c)
        for (mwIndex k = col_start[c]; k < col_start[c + 1]; ++k) {
            const std::size_t at = static_cast<std::size_t>(next[row[k]]++);
            in.cols[at] = static_cast<int32_t>(c + 1);
            in.F_re[at] = re[k];
            if (im != nullptr) in.F_im[at] = im[k];
        }
    in.rowptr[0] = 0; // next[r] has moved to the start of row r + 1, rowptr[r + 1]
    return true;
}

// a complex G (or a real one under a complex F) as (re, im) pairs, im 0 for a real G
bool copy_generator(const arguments &a, engine_inputs &in) {
    if (a.kind == number_kind::real) {
        in.G_data = mxGetPr(a.G);
        return true;
    }
    const std::size_t count = static_cast<std::size_t>(a.n) * (static_cast<std::size_t>(a.p) + a.q);
    const double *re = mxGetPr(a.G), *im = a.G_complex ? mxGetPi(a.G) : nullptr;
    in.G = allocate<double>(2 * count);
    if (!in.G) return false;
    for (std::size_t k = 0; k < count; ++k) {
        in.G[2 * k] = re[k];
        in.G[2 * k + 1] = im != nullptr ? im[k] : 0.0;
    }
    in.G_data = in.G.get();
    return true;
}

} // namespace

bool make_engine_inputs(const arguments &a, engine_inputs &in) {
    if (compress_rows(a, in) && copy_generator(a, in)) return true;
    in = engine_inputs{};
    return false;
}

void describe(const arguments &a, engine_inputs &in, quorvel_operator &F, quorvel_generator &G) {
    const int64_t nnz = in.rowptr[a.n];
    for (int64_t e = 0; e < nnz; ++e) --in.cols[e];
    F = quorvel_operator{QUORVEL_OPERATOR_CSR, 0, in.rowptr.get(), in.cols.get(), in.F_re.get(),
                         in.F_im.get()};
    const uint32_t complex = a.kind == number_kind::complex ? 1u : 0u;
    G = quorvel_generator{a.n, a.p, a.q, complex, in.G_data, a.n, 1, 0};
}

} // namespace quorvel_mex
