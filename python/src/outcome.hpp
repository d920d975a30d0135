// What became of one slice of a batch, shared by the jobs: its status from the library's.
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

// A slice the library stopped at a breakdown: non_finite where row `step`'s J-norm was NaN,
// zero_minor where it was zero.
inline slice_status breakdown_outcome(const quorvel_status &st) {
    return st.detail == QUORVEL_DETAIL_NAN_PIVOT ? slice_status::non_finite : slice_status::zero_minor;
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

} // namespace quorvel_py

#endif
