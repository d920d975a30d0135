// quorvel._engine.solve_batch: quorvel_solve over arrays the package has laid out and owns,
// run without the GIL.
//
// The package passes every array C-contiguous in the layout the library reads (each slice of G
// and B column-major, that is of shape (slices, columns, n)), every output preallocated, and
// keeps them alive over the call; the checks here guard against a wrong call of this private
// module only.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "quorvel.h"

namespace py = pybind11;

namespace {

// the C-contiguous buffer of `a` (writable unless `input`), of `count` items of `bytes` each;
// null for None
void *buffer_of(const py::object &a, std::size_t count, std::size_t bytes, const char *what,
                bool input = false) {
    if (a.is_none()) return nullptr;
    py::array arr = a.cast<py::array>();
    if (!(arr.flags() & py::array::c_style) || (!input && !arr.writeable()) ||
        static_cast<std::size_t>(arr.nbytes()) < count * bytes)
        throw std::invalid_argument(std::string("solve_batch: bad array ") + what);
    return const_cast<void *>(arr.data());
}

// Returns the call's code; per-slice results in the arrays given.  b: the shift (0: F in CSR
// form from rowptr, col, re, im).
int32_t solve_batch(uint32_t b, const py::object &rowptr, const py::object &col,
                    const py::object &re, const py::object &im, uint32_t n, uint32_t p, uint32_t q,
                    bool complex, uint64_t slices, const py::object &G, const py::object &H,
                    const py::object &B, uint32_t k, const py::object &logdet,
                    const py::object &sign, const py::object &inertia, const py::object &quad,
                    const py::object &trust, const py::object &status, uint32_t method,
                    uint32_t threads) {
    const std::size_t per = complex ? 16 : 8, w = std::size_t{p} + q;
    quorvel_operator F{};
    if (b > 0) F = quorvel_operator{QUORVEL_OPERATOR_SHIFT, b, nullptr, nullptr, nullptr, nullptr};
    else {
        auto *ptr = static_cast<const int64_t *>(buffer_of(rowptr, n + 1, 8, "rowptr", true));
        const std::size_t nnz = static_cast<std::size_t>(ptr[n]);
        F = quorvel_operator{QUORVEL_OPERATOR_CSR, 0, ptr,
                             static_cast<const int32_t *>(buffer_of(col, nnz, 4, "col", true)),
                             static_cast<const double *>(buffer_of(re, nnz, 8, "re", true)),
                             static_cast<const double *>(buffer_of(im, nnz, 8, "im", true))};
    }
    const quorvel_generator g{n, p, q, complex ? 1u : 0u,
                              static_cast<const double *>(buffer_of(G, slices * n * w, per, "G", true)),
                              n, slices, std::uint64_t{n} * w};
    quorvel_generator h = g;
    if (!H.is_none()) h.data = static_cast<const double *>(buffer_of(H, slices * n * w, per, "H", true));
    quorvel_solve_out out{};
    out.B = static_cast<double *>(buffer_of(B, slices * n * k, per, "B"));
    out.k = out.B != nullptr ? k : 0;
    out.ldb = n;
    out.B_stride = std::uint64_t{n} * k;
    out.logdet = static_cast<double *>(buffer_of(logdet, slices, 8, "logdet"));
    out.sign = static_cast<double *>(buffer_of(sign, slices, 8, "sign"));
    out.inertia = static_cast<uint32_t *>(buffer_of(inertia, 2 * slices, 4, "inertia"));
    out.quad = static_cast<double *>(buffer_of(quad, slices * k, 8, "quad"));
    out.trust = static_cast<quorvel_trust *>(buffer_of(trust, slices, sizeof(quorvel_trust), "trust"));
    out.status = static_cast<quorvel_status *>(buffer_of(status, slices, sizeof(quorvel_status), "status"));
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.method = method;
    o.threads = threads;
    o.errors = QUORVEL_ERRORS_NAN; // every slice runs; the package raises from the statuses
    int32_t code;
    {
        py::gil_scoped_release unlocked;
        code = quorvel_solve(&F, &g, H.is_none() ? nullptr : &h, &out, &o);
    }
    return code;
}

// quorvel_toeplitz_pair_generator on each of `slices` rows of c and r ((slices, n), C-contiguous,
// float64 or interleaved complex128), into G and H of shape (slices, 2, n): each slice's n x 2
// generator column-major.  Returns the library's code of the first slice that failed, else 0.
int32_t pair_generators(const py::object &c, const py::object &r, uint32_t n, uint64_t slices,
                        bool complex, const py::object &G, const py::object &H) {
    const std::size_t per = complex ? 2 : 1;
    auto *cs = static_cast<const double *>(buffer_of(c, slices * n, 8 * per, "c", true));
    auto *rs = static_cast<const double *>(buffer_of(r, slices * n, 8 * per, "r", true));
    auto *gs = static_cast<double *>(buffer_of(G, slices * 2 * n, 8 * per, "G"));
    auto *hs = static_cast<double *>(buffer_of(H, slices * 2 * n, 8 * per, "H"));
    for (uint64_t s = 0; s < slices; ++s) {
        const std::size_t at = s * n * per;
        const int32_t code = quorvel_toeplitz_pair_generator(cs + at, rs + at, n, complex ? 1 : 0,
                                                             gs + 2 * at, hs + 2 * at);
        if (code != 0) return code;
    }
    return 0;
}

} // namespace

void register_solve(py::module_ &mod) {
    mod.def("solve_batch", &solve_batch, py::arg("b"), py::arg("rowptr"), py::arg("col"),
            py::arg("re"), py::arg("im"), py::arg("n"), py::arg("p"), py::arg("q"),
            py::arg("complex"), py::arg("slices"), py::arg("G"), py::arg("H"), py::arg("B"),
            py::arg("k"), py::arg("logdet"), py::arg("sign"), py::arg("inertia"), py::arg("quad"),
            py::arg("trust"), py::arg("status"), py::arg("method"), py::arg("threads"),
            "solve_batch(...) -> code: quorvel_solve over preallocated arrays (private).");
    mod.def("pair_generators", &pair_generators, py::arg("c"), py::arg("r"), py::arg("n"),
            py::arg("slices"), py::arg("complex"), py::arg("G"), py::arg("H"),
            "pair_generators(c, r, n, slices, complex, G, H) -> code (private).");
    mod.attr("TRUST_ITEMSIZE") = sizeof(quorvel_trust);
    mod.attr("STATUS_ITEMSIZE") = sizeof(quorvel_status);
}
