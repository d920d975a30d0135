// quorvel._engine, the one-pass forward substitution: real_forward and complex_forward over NumPy
// arrays, with the GIL released while the engine runs.
//
// As for the drivers, the package has checked and converted every argument; the checks here are
// the ones without which the engine would read or write out of bounds.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "quorvel.h"

namespace py = pybind11;

namespace {

template <typename T> using cvec = py::array_t<T, py::array::c_style>;

[[noreturn]] void fail(const std::string &what) { throw std::invalid_argument(what); }

// F's pattern against n and the number of values: every stored entry exists and addresses a row
void check_pattern(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                   std::size_t nvals, std::uint64_t n) {
    if (counts.ndim() != 1 || cols.ndim() != 1) fail("counts and cols must be 1-D");
    if (static_cast<std::uint64_t>(counts.shape(0)) != n) fail("counts must have n entries");
    if (static_cast<std::size_t>(cols.shape(0)) != nvals) fail("cols and values differ in length");
    std::uint64_t nnz = 0;
    const std::int32_t *c = counts.data();
    for (std::uint64_t j = 0; j < n; ++j) nnz += c[j] > 0 ? static_cast<std::uint64_t>(c[j]) : 0;
    if (nnz > nvals) fail("the row counts add up to more entries than are stored");
    const std::int32_t *col = cols.data();
    for (std::size_t k = 0; k < nvals; ++k)
        if (col[k] < 1 || static_cast<std::uint64_t>(col[k]) > n) fail("column number out of 1..n");
}

// a writeable Fortran-ordered 2-D array of T
template <typename T> void check_work(const py::array &a, const char *name) {
    if (a.ndim() != 2 || !a.dtype().is(py::dtype::of<T>()))
        fail(std::string(name) + " has the wrong dtype or rank");
    if (!(a.flags() & py::array::f_style) || !a.writeable())
        fail(std::string(name) + " must be a writeable Fortran-ordered array");
}

struct dims {
    std::uint32_t n, p, q, m, k;
};

template <typename T>
dims check(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols, std::size_t nvals,
           const py::array &G, std::uint32_t p, std::uint32_t q, std::uint32_t m,
           const py::array &B) {
    check_work<T>(G, "G");
    check_work<T>(B, "B");
    const auto n = static_cast<std::uint64_t>(G.shape(0));
    if (n == 0 || n > INT32_MAX || m > n) fail("need 0 <= m <= n, 1 <= n <= 2^31 - 1");
    if (static_cast<std::uint64_t>(G.shape(1)) != std::uint64_t{p} + q) fail("G must have p + q columns");
    if (static_cast<std::uint64_t>(B.shape(0)) != n) fail("B must have n rows");
    if (static_cast<std::uint64_t>(B.shape(1)) * n > UINT32_MAX) fail("B is too large");
    check_pattern(counts, cols, nvals, n);
    return dims{static_cast<std::uint32_t>(n), p, q, m, static_cast<std::uint32_t>(B.shape(1))};
}

// zeros, so that the first zero sign the engine left marks the step where it stopped
template <typename T> cvec<T> zeros(std::size_t len) {
    cvec<T> a(static_cast<py::ssize_t>(len));
    std::fill_n(a.mutable_data(), len, T{});
    return a;
}

py::tuple real_forward(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                       const cvec<double> &vals, py::array G, std::uint32_t p, std::uint32_t q,
                       std::uint32_t m, py::array B) {
    if (vals.ndim() != 1) fail("vals must be 1-D");
    const dims s = check<double>(counts, cols, static_cast<std::size_t>(vals.shape(0)), G, p, q, m, B);
    cvec<double> diag = zeros<double>(s.m), d = zeros<double>(s.m);
    double *g = static_cast<double *>(G.mutable_data());
    double *b = static_cast<double *>(B.mutable_data());
    std::int32_t code;
    {
        py::gil_scoped_release unlocked;
        code = ::quorvel_real_forward(counts.data(), cols.data(), vals.data(), g, s.p, s.q, s.n,
                                      s.m, b, s.k, s.n, diag.mutable_data(), d.mutable_data(), 0);
    }
    return py::make_tuple(code, std::move(diag), std::move(d));
}

py::tuple complex_forward(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                          const cvec<double> &vals_re, const cvec<double> &vals_im, py::array G,
                          std::uint32_t p, std::uint32_t q, std::uint32_t m, py::array B) {
    if (vals_re.ndim() != 1 || vals_im.ndim() != 1 || vals_re.shape(0) != vals_im.shape(0))
        fail("vals_re and vals_im must be 1-D of one length");
    const dims s = check<std::complex<double>>(
        counts, cols, static_cast<std::size_t>(vals_re.shape(0)), G, p, q, m, B);
    cvec<std::complex<double>> diag = zeros<std::complex<double>>(s.m);
    cvec<double> d = zeros<double>(s.m);
    double *g = reinterpret_cast<double *>(G.mutable_data());
    double *b = reinterpret_cast<double *>(B.mutable_data());
    double *dg = reinterpret_cast<double *>(diag.mutable_data());
    std::int32_t code;
    {
        py::gil_scoped_release unlocked;
        code = ::quorvel_complex_forward(counts.data(), cols.data(), vals_re.data(), vals_im.data(),
                                         g, s.p, s.q, s.n, s.m, b, s.k, s.n, dg, d.mutable_data(), 0);
    }
    return py::make_tuple(code, std::move(diag), std::move(d));
}

} // namespace

// registered by the module's definition in _engine.cpp
void register_forward(py::module_ &mod) {
    mod.def("real_forward", &real_forward, py::arg("counts"), py::arg("cols"), py::arg("vals"),
            py::arg("G"), py::arg("p"), py::arg("q"), py::arg("m"), py::arg("B"),
            "real_forward(counts, cols, vals, G, p, q, m, B) -> (code, diag, d); G and B "
            "are overwritten, B by L^-1 B.");
    mod.def("complex_forward", &complex_forward, py::arg("counts"), py::arg("cols"),
            py::arg("vals_re"), py::arg("vals_im"), py::arg("G"), py::arg("p"), py::arg("q"),
            py::arg("m"), py::arg("B"),
            "complex_forward(counts, cols, vals_re, vals_im, G, p, q, m, B) -> (code, diag, d); G "
            "and B are overwritten, B by L^-1 B; d is 0 from the step where the engine stopped.");
}
