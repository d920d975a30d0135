// quorvel._engine: the two drivers over NumPy arrays, with the GIL released while they run.
//
// This layer only moves arrays: the Python package has already checked every argument, converted F
// to the row-compressed layout and made a private copy of G in the engine's column-major layout.
// The checks below are the ones without which the engine would read or write out of bounds; they
// guard against a wrong call of this private module, not against user input.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "quorvel.h"

namespace py = pybind11;

namespace {

template <typename T> using cvec = py::array_t<T, py::array::c_style>;
template <typename T> using fmat = py::array_t<T, py::array::f_style>;

[[noreturn]] void fail(const std::string &what) { throw std::invalid_argument(what); }

// F's pattern and values, and the work generator, checked against each other.
struct shape {
    std::uint32_t n, p, q, m;
};

template <typename T>
shape check(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
            std::size_t nvals, const py::array &G, std::uint32_t p, std::uint32_t q,
            std::uint32_t m) {
    if (counts.ndim() != 1 || cols.ndim() != 1) fail("counts and cols must be 1-D");
    if (G.ndim() != 2 || !G.dtype().is(py::dtype::of<T>())) fail("G has the wrong dtype or rank");
    if (!(G.flags() & py::array::f_style) || !G.writeable())
        fail("G must be a writeable Fortran-ordered array");
    const auto n = static_cast<std::uint64_t>(G.shape(0));
    if (static_cast<std::uint64_t>(counts.shape(0)) != n) fail("counts must have n entries");
    if (static_cast<std::uint64_t>(G.shape(1)) != std::uint64_t{p} + q) fail("G must have p + q columns");
    if (static_cast<std::size_t>(cols.shape(0)) != nvals) fail("cols and values differ in length");
    if (n == 0 || n > INT32_MAX || m < 1 || m > n) fail("need 1 <= m <= n <= 2^31 - 1");
    // every stored entry must exist, and every column number must address a row of G
    std::uint64_t nnz = 0;
    const std::int32_t *c = counts.data();
    for (std::uint64_t j = 0; j < n; ++j) nnz += c[j] > 0 ? static_cast<std::uint64_t>(c[j]) : 0;
    if (nnz > nvals) fail("the row counts add up to more entries than are stored");
    const std::int32_t *col = cols.data();
    for (std::size_t k = 0; k < nvals; ++k)
        if (col[k] < 1 || static_cast<std::uint64_t>(col[k]) > n) fail("column number out of 1..n");
    return shape{static_cast<std::uint32_t>(n), p, q, m};
}

// d starts as zeros: the engine writes +-1 for each completed step and nothing after a stop, so
// the first zero left behind marks the step at which it stopped.
cvec<double> signs(std::uint32_t m) {
    cvec<double> d(m);
    std::fill_n(d.mutable_data(), m, 0.0);
    return d;
}

std::uint32_t completed(const double *d, std::uint32_t m) {
    std::uint32_t steps = 0;
    while (steps < m && d[steps] != 0.0) ++steps;
    return steps;
}

py::tuple real_factor(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                      const cvec<double> &vals, py::array G, std::uint32_t p, std::uint32_t q,
                      std::uint32_t m) {
    if (vals.ndim() != 1) fail("vals must be 1-D");
    const shape s = check<double>(counts, cols, static_cast<std::size_t>(vals.shape(0)), G, p, q, m);
    fmat<double> L({static_cast<py::ssize_t>(s.n), static_cast<py::ssize_t>(s.m)});
    cvec<double> d = signs(s.m);
    double *g = static_cast<double *>(G.mutable_data());
    double *l = L.mutable_data();
    double *dd = d.mutable_data();
    std::int32_t code;
    {
        py::gil_scoped_release unlocked;
        code = ::real_ldl_gs(counts.data(), cols.data(), vals.data(), g, s.p, s.q, s.n, s.m, l, dd);
    }
    return py::make_tuple(code, completed(dd, s.m), std::move(L), std::move(d));
}

py::tuple complex_factor(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                         const cvec<double> &vals_re, const cvec<double> &vals_im, py::array G,
                         std::uint32_t p, std::uint32_t q, std::uint32_t m) {
    if (vals_re.ndim() != 1 || vals_im.ndim() != 1 || vals_re.shape(0) != vals_im.shape(0))
        fail("vals_re and vals_im must be 1-D of one length");
    const shape s = check<std::complex<double>>(counts, cols,
                                                static_cast<std::size_t>(vals_re.shape(0)), G, p, q, m);
    const std::size_t nm = static_cast<std::size_t>(s.n) * s.m;
    // The engine writes the real and the imaginary parts of L to two separate arrays.  The real
    // parts go to the first half of the complex result itself and only the imaginary parts to a
    // temporary, so the peak is 1.5 times the size of L instead of twice.
    fmat<std::complex<double>> L({static_cast<py::ssize_t>(s.n), static_cast<py::ssize_t>(s.m)});
    std::unique_ptr<double[]> im(new double[nm]);
    cvec<double> d = signs(s.m);
    double *out = reinterpret_cast<double *>(L.mutable_data());
    double *g = reinterpret_cast<double *>(G.mutable_data());
    double *dd = d.mutable_data();
    std::int32_t code;
    std::uint32_t steps;
    {
        py::gil_scoped_release unlocked;
        code = ::complex_ldl_gs(counts.data(), cols.data(), vals_re.data(), vals_im.data(), g, s.p,
                                s.q, s.n, s.m, out, im.get(), dd);
        steps = completed(dd, s.m);
        // Interleave in place from the back: pair k lands at doubles 2k and 2k+1, never below the
        // real part k it reads, and every real part j < k still stands where the engine put it.
        for (std::size_t k = static_cast<std::size_t>(s.n) * steps; k-- > 0;) {
            const double re = out[k];
            out[2 * k] = re;
            out[2 * k + 1] = im[k];
        }
    }
    return py::make_tuple(code, steps, std::move(L), std::move(d));
}

} // namespace

void register_forward(py::module_ &mod); // _forward.cpp

PYBIND11_MODULE(_engine, mod) {
    mod.doc() = "The generalized Schur recursion drivers of quorvel over NumPy arrays (private).";
    mod.def("real_ldl_gs", &real_factor, py::arg("counts"), py::arg("cols"), py::arg("vals"),
            py::arg("G"), py::arg("p"), py::arg("q"), py::arg("m"),
            "real_ldl_gs(counts, cols, vals, G, p, q, m) -> (code, steps, L, d); G is overwritten.");
    mod.def("complex_ldl_gs", &complex_factor, py::arg("counts"), py::arg("cols"),
            py::arg("vals_re"), py::arg("vals_im"), py::arg("G"), py::arg("p"), py::arg("q"),
            py::arg("m"),
            "complex_ldl_gs(counts, cols, vals_re, vals_im, G, p, q, m) -> (code, steps, L, d); "
            "G is overwritten.");
    register_forward(mod);
}
