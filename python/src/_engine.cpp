// quorvel._engine: batches of factorizations over NumPy arrays through the library's
// descriptor interface, run without the GIL.
//
// This layer only moves arrays: the Python package has already checked every argument and
// converted F to the row-compressed layout.  The checks below are the ones without which the
// library would read or write out of bounds; they guard against a wrong call of this private
// module, not against user input.  F and G are copied into the job (G checked for NaN and
// infinity on the way) or, for short slices, read in place where the library can take NumPy's
// layout; outputs are the job's own buffers handed to NumPy without a copy, so an interrupted
// call leaves nothing the library still uses in Python's hands.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arrays.hpp"
#include "buffers.hpp"
#include "call.hpp"
#include "factor_job.hpp"
#include "quorvel.h"
#include "sparse_operator.hpp"

namespace py = pybind11;
using namespace quorvel_py;

namespace {

// A real batch whose factors together are at least this large has each L_k streamed past the
// caches whatever its size: nothing reads a factor back, and the caches keep G_k and the sums
// instead of lines that only go to memory.  8000 slices of n = 128 (1 GiB): 18-19 ms on 8
// threads against 22-25 cached.
constexpr std::size_t batch_stream_bytes = std::size_t{64} << 20;

// multiplications of the whole batch; one real step costs about 8 (p+q) of them per row
double work_estimate(const factor_job &job) {
    const double per_slice = 4.0 * job.n * job.m * (static_cast<double>(job.p) + job.q);
    return per_slice * static_cast<double>(job.slices) * (job.kind == number_kind::complex ? 4.0 : 1.0);
}

std::string factor_size(const factor_job &job) {
    return std::to_string(job.slices) + " factor" + (job.slices == 1 ? "" : "s") + " of " +
           std::to_string(job.n) + " x " + std::to_string(job.m) +
           (job.kind == number_kind::complex ? " complex128" : " float64");
}

void allocate_results(factor_job &job) {
    const double doubles = static_cast<double>(job.slices) * static_cast<double>(job.l_len());
    if (doubles >= 18446744073709551616.0) refused("the result L (" + factor_size(job) + ")", doubles * 8);
    job.L = allocate_factor(job.slices * job.l_len(), job.touch_threads,
                            "the result L (" + factor_size(job) + ")");
    job.d = allocate_resident(job.slices * job.m, "the result d");
    job.growth = allocate<double>(job.slices, "the growth of each slice");
    job.trust = allocate<quorvel_trust>(job.slices, "the trust of each slice");
    std::fill_n(job.trust.get(), job.slices, quorvel_trust{}); // a slice not run: no figures
    job.info = allocate<std::uint32_t>(job.slices, "the steps of each slice");
    job.status = allocate<slice_status>(job.slices, "the outcome of each slice");
    std::fill_n(job.status.get(), job.slices, slice_status::not_run);
    std::fill_n(job.info.get(), job.slices, 0u);
    std::fill_n(job.growth.get(), job.slices, 0.0);
}

// ldl_gs over a batch: G of shape (slices, n, p+q), float64 for the real engine or complex128 for
// the complex one (vals_im given).  Returns (L, d, growth, info, status, trust) of shapes
// (slices, n, m) with column-major slices, (slices, m), (slices,), (slices,), (slices,) and
// (slices, sizeof(quorvel_trust)) bytes, each row one quorvel_trust.
py::tuple ldl_gs_batch(const cvec<std::int32_t> &counts, const cvec<std::int32_t> &cols,
                       const cvec<double> &vals_re, const py::object &vals_im, const py::array &G,
                       std::uint32_t p, std::uint32_t q, std::uint32_t m, unsigned threads,
                       unsigned single_threads, const std::string &errors, bool check_finite) {
    auto job = std::make_shared<factor_job>();
    job->kind = vals_im.is_none() ? number_kind::real : number_kind::complex;
    const bool complex = job->kind == number_kind::complex;
    if (G.ndim() != 3) fail("G must be 3-D (slices, n, p + q)");
    if (complex ? !G.dtype().equal(py::dtype::of<std::complex<double>>())
                : !G.dtype().equal(py::dtype::of<double>()))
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
    // one slice takes the call's own count (0: the library's choice), a batch `threads` slices
    // at once.  A single call's fresh L is faulted in on `threads` threads before the library
    // writes it; a batch's is not: its slices fault their own pages as they are written, and
    // faulting all first cost 2000 factors of 256 x 256 on 8 threads 42-48 ms a call against
    // 28-34 ms (its pages then written twice)
    job->threads = job->slices == 1 ? single_threads : threads;
    job->touch_threads = job->slices == 1 ? threads : 1;
    if (job->slices > 1 && !complex && job->slices * (job->l_len() + m) * 8 >= batch_stream_bytes)
        job->stores = QUORVEL_STORES_STREAMED;
    job->F = take_operator(job->n, counts, cols, vals_re, vals_im);
    if (complex && job->F.vals_im.empty()) job->F.vals_im.assign(job->F.vals_re.size(), 0.0);
    or_memory_error([&] { allocate_results(*job); });
    job->check_finite = check_finite;
    job->source = strided_source(G);
    job->G.place(job->source, job->kind, work_estimate(*job) / std::max<double>(1, job->slices) <=
                                             in_place_slice_work);
    or_memory_error([&] { run_call(job, work_estimate(*job)); });

    // the results keep the job alive; it goes when the last of them does
    const py::capsule owner = keeper(job);
    const auto S = static_cast<py::ssize_t>(job->slices), N = static_cast<py::ssize_t>(job->n),
               M = static_cast<py::ssize_t>(m);
    const py::ssize_t e = complex ? 16 : 8;
    py::array L(complex ? py::dtype::of<std::complex<double>>() : py::dtype::of<double>(),
                {S, N, M}, {N * M * e, e, N * e}, job->L.get(), owner);
    py::array d(py::dtype::of<double>(), {S, M}, {M * 8, py::ssize_t{8}}, job->d.get(), owner);
    py::array growth(py::dtype::of<double>(), {S}, {py::ssize_t{8}}, job->growth.get(), owner);
    py::array info(py::dtype::of<std::uint32_t>(), {S}, {py::ssize_t{4}}, job->info.get(), owner);
    py::array status(py::dtype::of<std::uint8_t>(), {S}, {py::ssize_t{1}}, job->status.get(), owner);
    py::array trust(py::dtype::of<std::uint8_t>(), {S, static_cast<py::ssize_t>(sizeof(quorvel_trust))},
                    {static_cast<py::ssize_t>(sizeof(quorvel_trust)), py::ssize_t{1}},
                    reinterpret_cast<const std::uint8_t *>(job->trust.get()), owner);
    return py::make_tuple(L, d, growth, info, status, trust);
}

} // namespace

void register_forward(py::module_ &mod);    // _forward.cpp
void register_generators(py::module_ &mod); // _generators.cpp
void register_solve(py::module_ &mod);      // _solve.cpp

PYBIND11_MODULE(_engine, mod) {
    mod.doc() = "The generalized Schur recursion of quorvel over batches of NumPy arrays (private).";
    mod.def("ldl_gs_batch", &ldl_gs_batch, py::arg("counts"), py::arg("cols"), py::arg("vals_re"),
            py::arg("vals_im"), py::arg("G"), py::arg("p"), py::arg("q"), py::arg("m"),
            py::arg("threads"), py::arg("single_threads"), py::arg("errors"), py::arg("check_finite"),
            "ldl_gs_batch(counts, cols, vals_re, vals_im, G, p, q, m, threads, single_threads, errors,"
            " check_finite) -> (L, d, growth, info, status, trust); vals_im None selects the real engine;"
            " threads: slices at once, single_threads: the library's count for one slice (0: its choice).");
    mod.def("live_jobs", [] { return live_jobs.load(); },
            "live_jobs() -> int; factorization jobs whose memory is still held (for tests).");
    mod.attr("STATUS_DONE") = static_cast<int>(slice_status::done);
    mod.attr("STATUS_ZERO_MINOR") = static_cast<int>(slice_status::zero_minor);
    mod.attr("STATUS_NON_FINITE") = static_cast<int>(slice_status::non_finite);
    mod.attr("STATUS_NOT_RUN") = static_cast<int>(slice_status::not_run);
    mod.attr("STATUS_BAD_INPUT") = static_cast<int>(slice_status::bad_input);
    register_forward(mod);
    register_generators(mod);
    register_solve(mod);
}
