// F as the jobs keep it: the row-compressed arrays copied out of the caller's, after the checks
// without which the engine would read out of bounds.
#ifndef QUORVEL_PY_SPARSE_OPERATOR_HPP
#define QUORVEL_PY_SPARSE_OPERATOR_HPP

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "arrays.hpp"

namespace quorvel_py {

enum class number_kind { real, complex };

// F row-compressed (1-based columns); vals_im is empty for the real engine
struct sparse_operator {
    std::vector<std::int32_t> counts, cols;
    std::vector<double> vals_re, vals_im;
};

// F's pattern and values, checked against n: every stored entry must exist, and every column
// number must address a row of G.  vals_im None: the real engine.
inline sparse_operator take_operator(std::uint32_t n, number_kind kind, const cvec<std::int32_t> &counts,
                                     const cvec<std::int32_t> &cols, const cvec<double> &vals_re,
                                     const pybind11::object &vals_im) {
    if (counts.ndim() != 1 || cols.ndim() != 1 || vals_re.ndim() != 1) fail("F's arrays must be 1-D");
    if (static_cast<std::uint64_t>(counts.shape(0)) != n) fail("counts must have n entries");
    const std::size_t nnz = static_cast<std::size_t>(cols.shape(0));
    if (static_cast<std::size_t>(vals_re.shape(0)) != nnz) fail("cols and values differ in length");
    std::uint64_t stored = 0;
    for (std::uint32_t j = 0; j < n; ++j)
        stored += counts.data()[j] > 0 ? static_cast<std::uint64_t>(counts.data()[j]) : 0;
    if (stored > nnz) fail("the row counts add up to more entries than are stored");
    for (std::size_t k = 0; k < nnz; ++k)
        if (cols.data()[k] < 1 || static_cast<std::uint64_t>(cols.data()[k]) > n)
            fail("column number out of 1..n");
    sparse_operator F;
    F.counts.assign(counts.data(), counts.data() + n);
    F.cols.assign(cols.data(), cols.data() + nnz);
    F.vals_re.assign(vals_re.data(), vals_re.data() + nnz);
    if (kind == number_kind::complex) {
        const auto im = vals_im.cast<cvec<double>>();
        if (im.ndim() != 1 || static_cast<std::size_t>(im.shape(0)) != nnz)
            fail("vals_im must be 1-D, as long as vals_re");
        F.vals_im.assign(im.data(), im.data() + nnz);
    }
    return F;
}

// A batch argument of shape (slices, rows, cols) in the caller's memory: element (k, r, c) at
// data + k*s0 + r*s1 + c*s2 bytes (a stride 0 shares one slice among all).  Read only by a
// job's load(), while the call lasts.
struct strided_source {
    const char *data = nullptr;
    std::ptrdiff_t s0 = 0, s1 = 0, s2 = 0;

    explicit strided_source() = default;
    explicit strided_source(const pybind11::array &a)
        : data(static_cast<const char *>(a.data())), s0(a.strides(0)), s1(a.strides(1)),
          s2(a.strides(2)) {}

    // slice k column-major into dst (rows x cols of T); false when it holds NaN or infinity
    template <typename T>
    bool copy(std::size_t k, T *dst, std::size_t rows, std::size_t cols) const {
        const char *slice = data + static_cast<std::ptrdiff_t>(k) * s0;
        double lost = 0.0; // x - x is 0 for finite x, NaN for inf and NaN
        for (std::size_t c = 0; c < cols; ++c) {
            const char *column = slice + static_cast<std::ptrdiff_t>(c) * s2;
            for (std::size_t r = 0; r < rows; ++r, ++dst) {
                *dst = *reinterpret_cast<const T *>(column + static_cast<std::ptrdiff_t>(r) * s1);
                if constexpr (std::is_same<T, double>::value) lost += *dst - *dst;
                else lost += (dst->real() - dst->real()) + (dst->imag() - dst->imag());
            }
        }
        return lost == 0.0;
    }
};

} // namespace quorvel_py

#endif
