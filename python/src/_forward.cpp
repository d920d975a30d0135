// quorvel._engine, the one-pass forward substitution over batches through quorvel_forward, with
// the GIL released.
//
// As for the factor, the package has checked and converted every argument; the checks here are
// the ones without which the library would read or write out of bounds.  F and B are copied
// into the job, and G too unless the library reads it in place (short slices in a layout it
// takes); the results are the job's own buffers.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arrays.hpp"
#include "buffers.hpp"
#include "call.hpp"
#include "forward_job.hpp"
#include "sparse_operator.hpp"

namespace py = pybind11;
using namespace quorvel_py;

namespace {

forward_product product_named(const std::string &name) {
    if (name == "pivots") return forward_product::pivots;
    if (name == "whiten") return forward_product::whitened;
    if (name == "quad_form") return forward_product::quad_form;
    if (name == "loglik") return forward_product::loglik;
    if (name == "quad") return forward_product::quad;
    fail("product must be 'pivots', 'whiten', 'quad_form', 'quad' or 'loglik'");
}

// a 3-D batch argument of the engine's dtype
void check_batch(const py::array &a, number_kind kind, const char *name) {
    const bool complex = kind == number_kind::complex;
    if (a.ndim() != 3) fail(std::string(name) + " must be 3-D (slices, n, columns)");
    if (complex ? !a.dtype().equal(py::dtype::of<std::complex<double>>())
                : !a.dtype().equal(py::dtype::of<double>()))
        fail(std::string(name) + " has the wrong dtype for this engine");
}

void allocate_results(forward_job &job) {
    const std::size_t S = job.slices;
    job.d = allocate_resident(S * job.n, "the signs d");
    job.diag = allocate_resident(S * job.n * job.per_number(), "the pivots");
    if (job.product == forward_product::pivots || job.product == forward_product::loglik) {
        job.sign = allocate<double>(S, "the signs of the determinants");
        job.logdet = allocate<double>(S, "the log-determinants");
    }
    if (job.product == forward_product::loglik)
        job.inertia = allocate<std::uint32_t>(2 * S, "the inertia of each slice");
    if (job.product == forward_product::quad_form) job.Q = allocate<double>(S * job.q_len(), "the quadratic forms");
    if (job.product == forward_product::loglik || job.product == forward_product::quad)
        job.value = allocate<double>(S * job.k, job.product == forward_product::quad
                                                    ? "the quadratic forms"
                                                    : "the log-likelihoods");
    job.info = allocate<std::uint32_t>(S, "the steps of each slice");
    job.status = allocate<slice_status>(S, "the outcome of each slice");
    job.trust = allocate<quorvel_trust>(S, "the trust of each slice");
    std::fill_n(job.trust.get(), S, quorvel_trust{}); // a slice not run: no figures
    std::fill_n(job.status.get(), S, slice_status::not_run);
    std::fill_n(job.info.get(), S, 0u);
}

// multiplications of the whole batch: about 8 (p+q) per row and step, 2 k more for B
double work_estimate(const forward_job &job) {
    const double per_slice = 4.0 * job.n * job.n * (static_cast<double>(job.p) + job.q + job.k);
    return per_slice * static_cast<double>(job.slices) * (job.kind == number_kind::complex ? 4.0 : 1.0);
}

// The pass over a batch: G of shape (slices, n, p+q), B of shape (slices, n, k) or None, float64
// for the real engine or complex128 for the complex one (vals_im given), any strides (0 shares a
// slice).  Returns a dict of d (slices, n), info, status (slices,) and the product's results:
// sign, logdet (slices,); trust (slices, sizeof(quorvel_trust)) bytes, each row one
// quorvel_trust; Y (slices, n, k), each slice column-major; Q (slices, k, k); value
// (slices, k): the log-likelihoods, or the quadratic forms of the columns.
py::dict forward_batch(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                       const cvec<double> &vals_re, const py::object &vals_im, const py::array &G,
                       std::uint32_t p, std::uint32_t q, const py::object &B,
                       const std::string &product, unsigned threads, unsigned single_threads,
                       const std::string &errors, bool check_finite) {
    auto job = std::make_shared<forward_job>();
    job->kind = vals_im.is_none() ? number_kind::real : number_kind::complex;
    job->product = product_named(product);
    check_batch(G, job->kind, "G");
    const auto n = static_cast<std::uint64_t>(G.shape(1));
    if (n == 0 || n > INT32_MAX) fail("need 1 <= n <= 2^31 - 1");
    if (static_cast<std::uint64_t>(G.shape(2)) != std::uint64_t{p} + q) fail("G must have p + q columns");
    if (threads < 1) fail("threads must be at least 1");
    if (B.is_none() != (job->product == forward_product::pivots))
        fail("B is given exactly when the product needs right-hand sides");
    job->n = static_cast<std::uint32_t>(n), job->p = p, job->q = q, job->k = 0;
    job->slices = static_cast<std::size_t>(G.shape(0));
    job->G_source = strided_source(G);
    if (!B.is_none()) {
        const auto b = B.cast<py::array>();
        check_batch(b, job->kind, "B");
        if (static_cast<std::size_t>(b.shape(0)) != job->slices || static_cast<std::uint64_t>(b.shape(1)) != n)
            fail("B must be (slices, n, k) with G's slices and n");
        if (static_cast<std::uint64_t>(b.shape(2)) * n > UINT32_MAX) fail("B is too large");
        job->k = static_cast<std::uint32_t>(b.shape(2));
        job->B_source = strided_source(b);
    }
    if (errors != "raise" && errors != "nan") fail("errors must be 'raise' or 'nan'");
    job->policy = errors == "nan" ? on_failure::nan : on_failure::raise;
    job->check_finite = check_finite;
    // one slice takes the call's own count (0: the library's choice), a batch `threads` slices
    // at once
    job->threads = job->slices == 1 ? single_threads : threads;
    job->F = take_operator(job->n, counts, cols, vals_re, vals_im);
    if (job->kind == number_kind::complex && job->F.vals_im.empty())
        job->F.vals_im.assign(job->F.vals_re.size(), 0.0);
    job->G.place(job->G_source, job->kind, work_estimate(*job) / std::max<double>(1, job->slices) <=
                                               in_place_slice_work);
    or_memory_error([&] { allocate_results(*job); });
    or_memory_error([&] { run_call(job, work_estimate(*job)); });

    const py::capsule owner = keeper(job);
    const auto S = static_cast<py::ssize_t>(job->slices), N = static_cast<py::ssize_t>(job->n),
               K = static_cast<py::ssize_t>(job->k);
    const bool complex = job->kind == number_kind::complex;
    const py::dtype real_t = py::dtype::of<double>();
    const py::dtype number_t = complex ? py::dtype::of<std::complex<double>>() : real_t;
    const py::ssize_t e = complex ? 16 : 8;
    py::dict out;
    out["d"] = py::array(real_t, {S, N}, {N * 8, py::ssize_t{8}}, job->d.get(), owner);
    out["info"] = py::array(py::dtype::of<std::uint32_t>(), {S}, {py::ssize_t{4}}, job->info.get(), owner);
    out["status"] = py::array(py::dtype::of<std::uint8_t>(), {S}, {py::ssize_t{1}}, job->status.get(), owner);
    const auto T = static_cast<py::ssize_t>(sizeof(quorvel_trust));
    out["trust"] = py::array(py::dtype::of<std::uint8_t>(), {S, T}, {T, py::ssize_t{1}},
                             reinterpret_cast<const std::uint8_t *>(job->trust.get()), owner);
    if (job->sign) {
        out["sign"] = py::array(real_t, {S}, {py::ssize_t{8}}, job->sign.get(), owner);
        out["logdet"] = py::array(real_t, {S}, {py::ssize_t{8}}, job->logdet.get(), owner);
    }
    if (job->product == forward_product::whitened)
        out["Y"] = py::array(number_t, {S, N, K}, {N * K * e, e, N * e}, job->Y.get(), owner);
    if (job->Q) out["Q"] = py::array(number_t, {S, K, K}, {K * K * e, K * e, e}, job->Q.get(), owner);
    if (job->value) out["value"] = py::array(real_t, {S, K}, {K * 8, py::ssize_t{8}}, job->value.get(), owner);
    return out;
}

// (sign, log|det|) of L diag(d) L^H from the m pivots of L and d, as quorvel_forward makes them
// (quorvel.h): sign = prod d(i); log|det| one running sum in index order of 2 log |l|, |l| =
// fabs (real) or hypot (complex).  So a kept factor's determinant has the bits of the one-pass
// functions.
void pivot_slogdet(bool complex, const double *diag, const double *d, std::uint32_t m,
                   double &sign, double &logabsdet) {
    bool negative = false;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < m; ++i) {
        negative = negative != (d[i] < 0.0);
        const double x = complex ? diag[2 * i] : diag[i], y = complex ? diag[2 * i + 1] : 0.0;
        sum += 2.0 * std::log(complex ? std::hypot(x, y) : std::fabs(x));
    }
    sign = negative ? -1.0 : 1.0;
    logabsdet = sum;
}

py::tuple slogdet_of(const py::array &diag, const cvec<double> &d) {
    const bool complex = diag.dtype().equal(py::dtype::of<std::complex<double>>());
    if (!complex && !diag.dtype().equal(py::dtype::of<double>())) fail("diag must be float64 or complex128");
    if (diag.ndim() != 1 || d.ndim() != 1 || diag.shape(0) != d.shape(0)) fail("diag and d: 1-D, one length");
    const auto contiguous = py::array::ensure(diag, py::array::c_style);
    double sign = 1.0, logabsdet = 0.0;
    pivot_slogdet(complex, static_cast<const double *>(contiguous.data()), d.data(),
                  static_cast<std::uint32_t>(d.shape(0)), sign, logabsdet);
    return py::make_tuple(sign, logabsdet);
}

} // namespace

// registered by the module's definition in _engine.cpp
void register_forward(py::module_ &mod) {
    mod.def("forward_batch", &forward_batch, py::arg("counts"), py::arg("cols"), py::arg("vals_re"),
            py::arg("vals_im"), py::arg("G"), py::arg("p"), py::arg("q"), py::arg("B"),
            py::arg("product"), py::arg("threads"), py::arg("single_threads"), py::arg("errors"),
            py::arg("check_finite"),
            "forward_batch(counts, cols, vals_re, vals_im, G, p, q, B, product, threads, "
            "single_threads, errors, check_finite) -> dict of d, info, status and the product's results; vals_im None "
            "selects the real engine.");
    mod.def("slogdet_of", &slogdet_of, py::arg("diag"), py::arg("d"),
            "slogdet_of(diag, d) -> (sign, logabsdet) of L diag(d) L^H from L's diagonal.");
    mod.attr("STATUS_BAD_RHS") = static_cast<int>(slice_status::bad_rhs);
    mod.attr("STATUS_NOT_DEFINITE") = static_cast<int>(slice_status::not_definite);
}
