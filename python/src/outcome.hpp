// What became of one slice of a batch, shared by the jobs: its status from the library's, and
// the test that tells a NaN J-norm from a zero one where the library stopped at either.
#ifndef QUORVEL_PY_OUTCOME_HPP
#define QUORVEL_PY_OUTCOME_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "buffers.hpp"
#include "quorvel.h"
#include "sparse_operator.hpp"

namespace quorvel_py {

// What became of one slice.
enum class slice_status : std::uint8_t {
    done = 0,         // all steps, finite results
    zero_minor = 1,   // the J-norm of row info[k] was zero at step info[k]
    non_finite = 2,   // inf or NaN at step info[k]: a J-norm of NaN, or results not finite from there
    not_run = 3,      // skipped after an earlier slice failed under on_failure::raise
    bad_input = 4,    // G_k holds NaN or infinity, and the call checks for them
    bad_rhs = 5,      // B_k holds NaN or infinity, and the call checks for them
    not_definite = 6, // the pivot of step info[k] is negative, where R_k must be positive definite
};

// What a failing slice does to the rest of the batch (the errors= keyword).
enum class on_failure {
    raise, // the slices after the first failing one need not run: the call will raise
    nan,   // every slice runs; the failing ones are marked NaN and the call returns
};

// Jobs alive in this process: a job lives until its call has returned and its results are
// gone, so after an interrupted call this comes back down once the library call returns.
inline std::atomic<long> live_jobs{0};

// A job counts itself in live_jobs while it exists; it is shared, never copied.
struct counted_job {
    counted_job() { ++live_jobs; }
    ~counted_job() { --live_jobs; }
    counted_job(const counted_job &) = delete;
    counted_job &operator=(const counted_job &) = delete;
};

// Whether the J-norm of generator row `row` of g (n x (p+q), column-major) is NaN.  NaN-ness
// does not depend on the order of the sum (a NaN term, or +inf and -inf both), so any order
// tells the two apart.
inline bool row_norm_is_nan(number_kind kind, const double *g, std::uint32_t n, std::uint32_t p,
                            std::uint32_t q, std::uint32_t row) {
    double s = 0.0;
    const std::size_t w = std::size_t{p} + q;
    for (std::size_t c = 0; c < w; ++c) {
        double a2;
        if (kind == number_kind::real) {
            const double x = g[row + c * n];
            a2 = x * x;
        } else {
            const double re = g[2 * (row + c * n)], im = g[2 * (row + c * n) + 1];
            a2 = re * re + im * im;
        }
        s = c < p ? s + a2 : s - a2;
    }
    return std::isnan(s);
}

// Whether the library's stop at `step` of a slice (its generator g0, column-major, ld n) was at
// a NaN J-norm: the steps before it run again on a copy, with no factor kept, and row `step` of
// the generator they leave tested.  Only for a slice that failed, at the cost of its own pass.
inline bool stopped_at_nan(const sparse_operator &F, number_kind kind, const double *g0,
                           std::uint32_t n, std::uint32_t p, std::uint32_t q, std::uint32_t step) {
    const std::size_t per = kind == number_kind::complex ? 2 : 1;
    const std::size_t len = std::size_t{n} * (std::size_t{p} + q) * per;
    std::vector<double> g(g0, g0 + len), diag(std::size_t{n} * per), d(n);
    const std::uint32_t m = std::min(n, step + 1);
    const std::int32_t code =
        kind == number_kind::real
            ? ::quorvel_real_forward(F.counts.data(), F.cols.data(), F.vals_re.data(), g.data(), p,
                                     q, n, m, nullptr, 0, n, diag.data(), d.data(), 1)
            : ::quorvel_complex_forward(F.counts.data(), F.cols.data(), F.vals_re.data(),
                                        F.vals_im.data(), g.data(), p, q, n, m, nullptr, 0, n,
                                        diag.data(), d.data(), 1);
    if (code == 1) throw out_of_memory("could not allocate the work space of one slice's check");
    return code == 2 && row_norm_is_nan(kind, g.data(), n, p, q, step);
}

// Raises what the call's return code says of the call as a whole: an argument the library
// refused (a wrong call of this private module), or its own state not had.
inline void check_call(std::int32_t code, const quorvel_status &first) {
    if (code == QUORVEL_INVALID)
        throw std::invalid_argument("the library refused argument " + std::to_string(first.argument) +
                                    " of the call");
    if (code == QUORVEL_NO_MEMORY && first.code != QUORVEL_NO_MEMORY)
        throw out_of_memory("could not allocate the library's state of the call");
}

// call(first, count, status) runs slices first..first+count-1 and writes their statuses.  Under
// STOP the library starts no slice once one has failed, and its pool may have run a later slice
// first; so the runs of slices it left unstarted below the first failure run then (their
// outputs untouched), until the first failing slice in index order is known: the one the call
// raises for, as a single call would.
template <class Call>
void run_in_order(std::size_t slices, std::vector<quorvel_status> &st, on_failure policy,
                  const volatile std::int32_t &cancel, Call call) {
    call(std::size_t{0}, slices, st.data());
    if (policy == on_failure::nan) return;
    while (cancel == 0) {
        std::size_t failed = 0;
        while (failed < slices && (st[failed].code == QUORVEL_OK || st[failed].code == QUORVEL_CANCELLED))
            ++failed;
        std::size_t first = 0;
        while (first < failed && st[first].code != QUORVEL_CANCELLED) ++first;
        if (first == failed) return;
        std::size_t end = first; // a run of unstarted slices: their outputs untouched
        while (end < failed && st[end].code == QUORVEL_CANCELLED) ++end;
        call(first, end - first, st.data() + first);
    }
}

} // namespace quorvel_py

#endif
