// The step loop a phase at a time, on a team of threads, for F a shift.
//
// Step j transforms every row r >= j by the same J-unitary matrix, planned on row j alone, and
// the shift moves the pivot column down by delta rows.  So the first k rows of a phase decide its
// k plans: a triangle of rows [i, i + k) carried through steps i..i + k - 1 yields them, one after
// the other.  The rows below then split into ranges, one for each thread, and each thread carries
// its range through all k steps with no further word from the others.  The top of a range needs,
// at every step, the pivot values of the delta rows above it; the thread derives them itself from
// a copy of the k delta rows above its range taken before the phase (its cone).  Every row still
// undergoes exactly the operations of the one-step-at-a-time loop, in their order, so the bits
// are those of that loop.
#pragma once

#include "products.hpp"
#include "team.hpp"

#include <algorithm>
#include <cstdint>

namespace quorvel {

// what the phases take on: narrow generators, short shifts, and enough rows to share
constexpr std::uint32_t phase_max_width = 8;
constexpr std::uint32_t phase_max_delta = 8;
constexpr std::uint32_t phase_max_steps = 32;
constexpr std::uint32_t phase_cone_rows = 64;    // steps * delta stays within it
constexpr std::uint32_t phase_range_rows = 256;  // fewest rows a thread takes in a phase
constexpr std::uint32_t phase_from_rows = 2048;  // calls with fewer rows run on the caller alone

// whether a call goes to the phases: F a short shift, a narrow generator, rows and threads to share
inline bool phased_shape(const product_plan &plan, std::uint32_t p, std::uint32_t q,
                         std::uint32_t n, std::uint32_t m, unsigned threads) {
    return plan.how == product_plan::form::shift && plan.delta >= 1 &&
           plan.delta <= phase_max_delta && std::size_t{p} + q <= phase_max_width &&
           n >= phase_from_rows && m >= phase_max_steps && threads >= 2;
}

inline std::uint32_t phase_steps(std::uint32_t delta) {
    return std::min(phase_max_steps, phase_cone_rows / delta);
}

// Ops supplies, for one number kind:
//   elem, args (G, p, q, n, L, the shift), plan (one step's transform and the pivot values of
//   the delta rows below the triangle at that step);
//   jnorm(args, j); head(plan &, args, j, positive, end, zeros_from): step j on rows [j, end)
//   with L(zeros_from..end-1, j); cone(args, elem *dst, first, rows): a copy of those rows;
//   range(args, plans, k, i, lo, hi, const elem *cone): rows [lo, hi) through steps i..i+k-1;
//   zeros(args, i, k, z0, z1): L(z0..z1-1, i..i+k-1) = 0; fence(): the streamed stores drain.
template <class Ops> class phases {
  public:
    phases(const typename Ops::args &A, std::uint32_t m, double *d, unsigned threads)
        : A_(A), m_(m), d_(d), K_(phase_steps(A.delta)), bar_(1), threads_(threads) {}

    std::int32_t run() {
        run_team(threads_, [](unsigned t, unsigned size, void *self) {
            static_cast<phases *>(self)->member(t, size);
        }, this);
        return code_;
    }

  private:
    using elem = typename Ops::elem;

    void member(unsigned t, unsigned size) {
        if (t == 0) { // the team is complete only now; nobody waits before this
            bar_.resize(size);
            size_ = size;
            ready_.store(true, std::memory_order_release);
        } else {
            for (unsigned spins = 0; !ready_.load(std::memory_order_acquire); ++spins)
                barrier::relax(spins);
        }
        for (;;) {
            if (t == 0)
                bar_.lead([this] { plan_phase(); });
            else
                bar_.wait();
            if (done_) return;
            if (t < active_ && lo_[t] < lo_[t + 1])
                Ops::range(A_, plans_, steps_, i_, lo_[t], lo_[t + 1], t == 0 ? nullptr : cones_[t]);
            // the zeros above the phase's columns, shared by all
            const std::uint32_t share = (i_ / size + 7) & ~7u, z0 = std::min(i_, t * share);
            Ops::zeros(A_, i_, steps_, z0, std::min(i_, z0 + share));
            Ops::fence();
        }
    }

    // the serial work between two phases: the triangle, the signs, the ranges and their cones
    void plan_phase() {
        const std::uint32_t i = next_;
        if (code_ != 0 || i >= m_) {
            done_ = true;
            return;
        }
        const std::uint32_t end = std::min(m_ - i, K_) + i;
        std::uint32_t j = i;
        for (; j < end; ++j) {
            const double s = Ops::jnorm(A_, j);
            if (!(s > 0.0) && !(s < 0.0)) { // +0, -0 or NaN: a zero leading minor
                code_ = 2;
                break;
            }
            Ops::head(plans_[j - i], A_, j, s > 0.0, end, i);
            d_[j] = s > 0.0 ? 1.0 : -1.0;
        }
        i_ = i;
        steps_ = j - i;
        next_ = j;
        // rows [end, n) in ranges of at least phase_range_rows, cut on multiples of 8 rows
        const std::uint32_t n = A_.n, rows = end < n ? n - end : 0;
        active_ = std::max<std::uint32_t>(1, std::min<std::uint32_t>(size_, rows / phase_range_rows));
        const std::uint32_t per = (rows / active_ + 7) & ~7u;
        for (unsigned t = 0; t < active_; ++t) lo_[t] = std::min<std::uint32_t>(n, end + t * per);
        lo_[active_] = n;
        const std::uint32_t C = steps_ * A_.delta;
        for (unsigned t = 1; t < active_; ++t) Ops::cone(A_, cones_[t], lo_[t] - C, C);
    }

    const typename Ops::args A_;
    const std::uint32_t m_;
    double *const d_;
    const std::uint32_t K_;
    barrier bar_;
    unsigned threads_, size_ = 1;
    std::atomic<bool> ready_{false};
    // the phase, as plan_phase leaves it for the team
    std::uint32_t next_ = 0, i_ = 0, steps_ = 0, active_ = 1;
    std::int32_t code_ = 0;
    bool done_ = false;
    std::uint32_t lo_[max_team + 1] = {};
    typename Ops::plan plans_[phase_max_steps];
    elem cones_[max_team][phase_cone_rows * phase_max_width];
};

} // namespace quorvel
