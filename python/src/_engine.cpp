// quorvel._engine: batches of factorizations over NumPy arrays, run without the GIL.
//
// This layer only moves arrays: the Python package has already checked every argument and
// converted F to the row-compressed layout.  The checks below are the ones without which the
// engine would read or write out of bounds; they guard against a wrong call of this private
// module, not against user input.  F is copied into the job, each slice of G by the worker that
// runs it (and checked for NaN and infinity on the way), outputs are the job's own buffers handed
// to NumPy without a copy, so an interrupted call leaves nothing the workers still use in
// Python's hands.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "buffers.hpp"
#include "ldl_job.hpp"
#include "quorvel.h"
#include "slices.hpp"

namespace py = pybind11;
using namespace quorvel_py;

namespace {

template <typename T> using cvec = py::array_t<T, py::array::c_style>;

[[noreturn]] void fail(const std::string &what) { throw std::invalid_argument(what); }

// Below this many multiplications a whole batch is over in about a millisecond: it runs on the
// caller's thread, where a worker's start would cost a noticeable share and an interrupt could
// not come much sooner anyway.  (One real step costs about 8 (p+q) multiplications per row.)
constexpr double inline_work_limit = 1 << 21;

double work_estimate(const ldl_job &job) {
    const double per_slice = 4.0 * job.n * job.m * (static_cast<double>(job.p) + job.q);
    return per_slice * static_cast<double>(job.slices) *
           (job.kind == number_kind::complex ? 4.0 : 1.0);
}

// F's pattern and values, checked against n: every stored entry must exist, and every column
// number must address a row of G.
void take_operator(ldl_job &job, const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                   const cvec<double> &vals_re, const py::object &vals_im) {
    if (counts.ndim() != 1 || cols.ndim() != 1 || vals_re.ndim() != 1) fail("F's arrays must be 1-D");
    if (static_cast<std::uint64_t>(counts.shape(0)) != job.n) fail("counts must have n entries");
    const std::size_t nnz = static_cast<std::size_t>(cols.shape(0));
    if (static_cast<std::size_t>(vals_re.shape(0)) != nnz) fail("cols and values differ in length");
    std::uint64_t stored = 0;
    for (std::uint32_t j = 0; j < job.n; ++j)
        stored += counts.data()[j] > 0 ? static_cast<std::uint64_t>(counts.data()[j]) : 0;
    if (stored > nnz) fail("the row counts add up to more entries than are stored");
    for (std::size_t k = 0; k < nnz; ++k)
        if (cols.data()[k] < 1 || static_cast<std::uint64_t>(cols.data()[k]) > job.n)
            fail("column number out of 1..n");
    job.counts.assign(counts.data(), counts.data() + job.n);
    job.cols.assign(cols.data(), cols.data() + nnz);
    job.vals_re.assign(vals_re.data(), vals_re.data() + nnz);
    if (job.kind == number_kind::complex) {
        const auto im = vals_im.cast<cvec<double>>();
        if (im.ndim() != 1 || static_cast<std::size_t>(im.shape(0)) != nnz)
            fail("vals_im must be 1-D, as long as vals_re");
        job.vals_im.assign(im.data(), im.data() + nnz);
    }
}

std::string factor_size(const ldl_job &job) {
    return std::to_string(job.slices) + " factor" + (job.slices == 1 ? "" : "s") + " of " +
           std::to_string(job.n) + " x " + std::to_string(job.m) +
           (job.kind == number_kind::complex ? " complex128" : " float64");
}

void allocate_results(ldl_job &job) {
    job.L = allocate<double>(job.slices * job.l_len(), "the result L (" + factor_size(job) + ")");
    job.G = allocate<double>(job.slices * job.g_len(), "the work copy of the generator");
    job.d = allocate<double>(job.slices * job.m, "the result d");
    job.growth = allocate<double>(job.slices, "the growth of each slice");
    job.info = allocate<std::uint32_t>(job.slices, "the steps of each slice");
    job.status = allocate<slice_status>(job.slices, "the outcome of each slice");
    std::fill_n(job.status.get(), job.slices, slice_status::not_run);
    std::fill_n(job.info.get(), job.slices, 0u);
    std::fill_n(job.growth.get(), job.slices, 0.0);
}

// ldl_gs over a batch: G of shape (slices, n, p+q), float64 for the real engine or complex128 for
// the complex one (vals_im given).  Returns (L, d, growth, info, status) of shapes (slices, n, m)
// with column-major slices, (slices, m), (slices,), (slices,), (slices,).
py::tuple ldl_gs_batch(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                       const cvec<double> &vals_re, const py::object &vals_im, const py::array &G,
                       std::uint32_t p, std::uint32_t q, std::uint32_t m, unsigned threads,
                       const std::string &errors, bool check_finite) {
    auto job = std::make_shared<ldl_job>();
    job->kind = vals_im.is_none() ? number_kind::real : number_kind::complex;
    const bool complex = job->kind == number_kind::complex;
    if (G.ndim() != 3) fail("G must be 3-D (slices, n, p + q)");
    if (complex ? !G.dtype().is(py::dtype::of<std::complex<double>>())
                : !G.dtype().is(py::dtype::of<double>()))
        fail("G has the wrong dtype for this engine");
    const auto n = static_cast<std::uint64_t>(G.shape(1));
    if (n == 0 || n > INT32_MAX || m < 1 || m > n) fail("need 1 <= m <= n <= 2^31 - 1");
    if (static_cast<std::uint64_t>(G.shape(2)) != std::uint64_t{p} + q) fail("G must have p + q columns");
    if (threads < 1) fail("threads must be at least 1");
    job->n = static_cast<std::uint32_t>(n);
    job->p = p, job->q = q, job->m = m;
    job->slices = static_cast<std::size_t>(G.shape(0));
    if (errors != "raise" && errors != "nan") fail("errors must be 'raise' or 'nan'");
    job->policy = errors == "nan" ? on_failure::nan : on_failure::raise;
    // one slice takes the whole thread setting; in a batch each slice has one thread
    job->engine_threads = job->slices == 1 ? threads : 1;
    take_operator(*job, counts, cols, vals_re, vals_im);
    try {
        allocate_results(*job);
    } catch (const out_of_memory &e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
        throw py::error_already_set();
    }
    job->check = check_finite ? input_check::finite : input_check::none;
    job->source = static_cast<const char *>(G.data());
    job->s0 = G.strides(0), job->s1 = G.strides(1), job->s2 = G.strides(2);

    // short work runs inline, unless a batch is to be shared among threads
    const bool short_work = work_estimate(*job) < inline_work_limit;
    const batch_plan plan{job->slices, threads, job->policy,
                          short_work && (threads == 1 || job->slices == 1)};
    try {
        run_slices(job, plan);
    } catch (const out_of_memory &e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
        throw py::error_already_set();
    }
    job->G.reset(); // every worker has left: the work copy is no longer needed

    // the results keep the job alive; it goes when the last of them does
    py::capsule owner(new std::shared_ptr<ldl_job>(job),
                      [](void *o) { delete static_cast<std::shared_ptr<ldl_job> *>(o); });
    const auto S = static_cast<py::ssize_t>(job->slices), N = static_cast<py::ssize_t>(job->n),
               M = static_cast<py::ssize_t>(m);
    const py::ssize_t e = complex ? 16 : 8;
    py::array L(complex ? py::dtype::of<std::complex<double>>() : py::dtype::of<double>(),
                {S, N, M}, {N * M * e, e, N * e}, job->L.get(), owner);
    py::array d(py::dtype::of<double>(), {S, M}, {M * 8, py::ssize_t{8}}, job->d.get(), owner);
    py::array growth(py::dtype::of<double>(), {S}, {py::ssize_t{8}}, job->growth.get(), owner);
    py::array info(py::dtype::of<std::uint32_t>(), {S}, {py::ssize_t{4}}, job->info.get(), owner);
    py::array status(py::dtype::of<std::uint8_t>(), {S}, {py::ssize_t{1}}, job->status.get(), owner);
    return py::make_tuple(L, d, growth, info, status);
}

} // namespace

void register_forward(py::module_ &mod); // _forward.cpp

PYBIND11_MODULE(_engine, mod) {
    mod.doc() = "The generalized Schur recursion of quorvel over batches of NumPy arrays (private).";
    mod.def("ldl_gs_batch", &ldl_gs_batch, py::arg("counts"), py::arg("cols"), py::arg("vals_re"),
            py::arg("vals_im"), py::arg("G"), py::arg("p"), py::arg("q"), py::arg("m"),
            py::arg("threads"), py::arg("errors"), py::arg("check_finite"),
            "ldl_gs_batch(counts, cols, vals_re, vals_im, G, p, q, m, threads, errors, check_finite)"
            " -> (L, d, growth, info, status); vals_im None selects the real engine.");
    mod.def("live_jobs", [] { return live_jobs.load(); },
            "live_jobs() -> int; factorization jobs whose memory is still held (for tests).");
    mod.attr("STATUS_DONE") = static_cast<int>(slice_status::done);
    mod.attr("STATUS_ZERO_MINOR") = static_cast<int>(slice_status::zero_minor);
    mod.attr("STATUS_NON_FINITE") = static_cast<int>(slice_status::non_finite);
    mod.attr("STATUS_NOT_RUN") = static_cast<int>(slice_status::not_run);
    mod.attr("STATUS_BAD_INPUT") = static_cast<int>(slice_status::bad_input);
    register_forward(mod);
}
