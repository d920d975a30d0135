// quorvel._engine, the generators of (block) Toeplitz matrices: the library's
// quorvel_toeplitz_generator and quorvel_block_toeplitz_generator over a batch of first columns
// or first block rows.  The package has checked the shapes and the kinds; each slice's outcome
// comes back for it to raise on.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arrays.hpp"
#include "quorvel.h"

namespace py = pybind11;
using namespace quorvel_py;

namespace {

bool is_complex(const py::array &a) {
    if (a.dtype().equal(py::dtype::of<std::complex<double>>())) return true;
    if (!a.dtype().equal(py::dtype::of<double>())) fail("the array must be float64 or complex128");
    return false;
}

// G of the Hermitian Toeplitz matrices with first columns c (slices, n), C-contiguous: G
// (slices, n, 2), each slice column-major, and each slice's code (0, or QUORVEL_INVALID where
// c[0] is not real)
py::tuple toeplitz_generators(const py::array &c) {
    if (c.ndim() != 2 || c.shape(1) < 1 || c.shape(1) > INT32_MAX) fail("c must be (slices, n), n >= 1");
    if (!(c.flags() & py::array::c_style)) fail("c must be C-contiguous");
    const bool complex = is_complex(c);
    const auto S = c.shape(0), n = c.shape(1);
    const py::ssize_t e = complex ? 16 : 8, per = complex ? 2 : 1;
    py::array G(c.dtype(), {S, n, py::ssize_t{2}}, {2 * n * e, e, n * e});
    py::array_t<std::int32_t> code(S);
    const double *src = static_cast<const double *>(c.data());
    double *dst = static_cast<double *>(G.mutable_data());
    auto *out = code.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (py::ssize_t k = 0; k < S; ++k)
            out[k] = ::quorvel_toeplitz_generator(src + k * n * per, static_cast<std::uint32_t>(n),
                                                  complex, dst + k * 2 * n * per);
    }
    return py::make_tuple(G, code);
}

// G of the block Toeplitz matrices with first block rows T (slices, K, N*K), any strides: G
// (slices, N*K, 2K), each slice column-major, and each slice's code (0, QUORVEL_NO_MEMORY, or
// QUORVEL_INVALID where T_0 is not Hermitian, singular, or T holds inf or NaN)
py::tuple block_toeplitz_generators(const py::array &T) {
    if (T.ndim() != 3 || T.shape(1) < 1 || T.shape(2) < 1 || T.shape(2) % T.shape(1) != 0)
        fail("T must be (slices, K, N*K), K, N >= 1");
    const bool complex = is_complex(T);
    const auto S = T.shape(0), K = T.shape(1), W = T.shape(2);
    if (W > INT32_MAX) fail("T is too wide");
    const py::ssize_t e = complex ? 16 : 8, per = complex ? 2 : 1;
    py::array G(T.dtype(), {S, W, 2 * K}, {W * 2 * K * e, e, W * e});
    py::array_t<std::int32_t> code(S);
    const char *src = static_cast<const char *>(T.data());
    const py::ssize_t s0 = T.strides(0), s1 = T.strides(1), s2 = T.strides(2);
    double *dst = static_cast<double *>(G.mutable_data());
    auto *out = code.mutable_data();
    {
        py::gil_scoped_release unlocked;
        std::vector<double> slice(static_cast<std::size_t>(K * W * per));
        for (py::ssize_t k = 0; k < S; ++k) {
            // slice k column-major, leading dimension K
            for (py::ssize_t j = 0; j < W; ++j)
                for (py::ssize_t i = 0; i < K; ++i)
                    for (py::ssize_t r = 0; r < per; ++r)
                        slice[static_cast<std::size_t>((i + j * K) * per + r)] =
                            reinterpret_cast<const double *>(src + k * s0 + i * s1 + j * s2)[r];
            out[k] = ::quorvel_block_toeplitz_generator(
                slice.data(), static_cast<std::uint32_t>(K), static_cast<std::uint32_t>(W / K),
                static_cast<std::uint64_t>(K), complex, dst + k * W * 2 * K * per);
        }
    }
    return py::make_tuple(G, code);
}

} // namespace

// registered by the module's definition in _engine.cpp
void register_generators(py::module_ &mod) {
    mod.def("toeplitz_generators", &toeplitz_generators, py::arg("c"),
            "toeplitz_generators(c) -> (G, codes): c (slices, n) C-contiguous, G (slices, n, 2).");
    mod.def("block_toeplitz_generators", &block_toeplitz_generators, py::arg("T"),
            "block_toeplitz_generators(T) -> (G, codes): T (slices, K, N*K), G (slices, N*K, 2K).");
    mod.attr("CODE_INVALID") = QUORVEL_INVALID;
    mod.attr("CODE_NO_MEMORY") = QUORVEL_NO_MEMORY;
    mod.attr("HERMITIAN_SLACK") = QUORVEL_HERMITIAN_SLACK;
}
