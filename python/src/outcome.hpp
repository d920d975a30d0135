// What became of one slice of a batch, shared by the jobs: its status, and the test that tells a
// NaN J-norm from a zero one.
#ifndef QUORVEL_PY_OUTCOME_HPP
#define QUORVEL_PY_OUTCOME_HPP

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Whether a slice's inputs are checked for NaN and infinity as they are copied in.
enum class input_check { none, finite };

// Jobs alive in this process: a job lives until its last worker has left and its results are
// gone, so after an interrupted call this comes back down once the engine calls under way return.
inline std::atomic<long> live_jobs{0};

// A job counts itself in live_jobs while it exists; it is shared, never copied.
struct counted_job {
    counted_job() { ++live_jobs; }
    ~counted_job() { --live_jobs; }
    counted_job(const counted_job &) = delete;
    counted_job &operator=(const counted_job &) = delete;
};

// Whether the J-norm of generator row `row` of g (n x (p+q), column-major) is NaN.  The engine
// stopped there because it was zero or NaN; NaN-ness does not depend on the order of the sum (a
// NaN term, or +inf and -inf both), so any order tells the two apart.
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

} // namespace quorvel_py

#endif
