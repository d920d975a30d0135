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
// are those of that loop, however the rows are shared out.
//
// The caller's thread takes the first range, whose top rows are the next phase's triangle: it
// carries them through the phase first and then plans the next phase from them while the others
// are still busy, so that the only serial work left between two phases is sharing out the rows.
// It shares them by how fast each thread went in the phase before, counting the caller's time
// for the triangle, since the processors of a shared machine do not all run at the same speed.
// A helper that was taken off its processor during a phase leaves the team for the rest of the
// call: on a machine with more runnable threads than processors, every phase would otherwise
// wait a scheduler's time slice for whichever member is off its processor then.
#pragma once

#include "products.hpp"
#include "team.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <time.h>

namespace quorvel {

// what the phases take on: narrow generators, short shifts, and enough rows to share
constexpr std::uint32_t phase_max_width = 8;
constexpr std::uint32_t phase_max_delta = 8;
constexpr std::uint32_t phase_max_steps = 32;
constexpr std::uint32_t phase_cone_rows = 64;    // steps * delta stays within it
constexpr std::uint32_t phase_range_rows = 128;  // fewest rows a thread takes in a phase
constexpr std::uint32_t phase_from_rows = 2048;  // calls with fewer rows run on the caller alone
constexpr double phase_leave_seconds = 100e-6;   // a helper this long off its processor leaves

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
//   the delta rows below the triangle at that step), sweep (one thread's state down its range);
//   jnorm(args, j); head(plan &, args, j, positive, end, zeros_from): step j on rows [j, end)
//   with L(zeros_from..end-1, j); cone(args, elem *dst, first, rows): a copy of those rows;
//   start(args, plans, k, i, lo, elem *cone, sweep &): the sweep set for rows from lo on through
//   steps i..i+k-1 (cone null for the first range); rows(args, sweep &, lo, hi): rows [lo, hi)
//   onwards through them; zeros(args, i, k, z0, z1): L(z0..z1-1, i..i+k-1) = 0; fence(): the
//   streamed stores drain.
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
    using clock = std::chrono::steady_clock;

    static double since(clock::time_point t0) {
        return std::chrono::duration<double>(clock::now() - t0).count();
    }

    // the processor time this thread has had, in seconds
    static double cpu_seconds() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    }

    void member(unsigned t, unsigned size) {
        if (t == 0) { // the team is complete only now; nobody waits before this
            bar_.resize(size);
            size_ = size;
            ready_.store(true, std::memory_order_release);
        } else {
            for (unsigned spins = 0; !ready_.load(std::memory_order_acquire); ++spins)
                barrier::relax(spins);
        }
        typename Ops::sweep S;
        // wall and processor time at the last arrival: their difference over a phase and its
        // wait is the time this thread spent off its processor
        clock::time_point w0 = clock::now();
        double c0 = cpu_seconds();
        for (;;) {
            if (t == 0) {
                bar_.lead([this] { plan_phase(); });
            } else {
                const clock::time_point w1 = clock::now();
                const double c1 = cpu_seconds();
                if (std::chrono::duration<double>(w1 - w0).count() - (c1 - c0) > phase_leave_seconds) {
                    gone_[t] = true; // the leader reads it after this arrival
                    bar_.leave();
                    return;
                }
                w0 = w1;
                c0 = c1;
                bar_.wait();
            }
            if (done_) return;
            const clock::time_point t0 = clock::now();
            const std::uint32_t lo = lo_[t], hi = lo_[t + 1];
            if (lo < hi) {
                Ops::start(A_, plans_[now_], steps_, i_, lo, t == 0 ? nullptr : cones_[t], S);
                std::uint32_t mid = lo;
                if (t == 0 && tri_end_ > lo) { // the next triangle's rows first, then its plans
                    mid = tri_end_;
                    Ops::rows(A_, S, lo, mid);
                    const clock::time_point t1 = clock::now();
                    triangle(tri_end_);
                    tri_seconds_ = since(t1);
                }
                Ops::rows(A_, S, mid, hi);
            }
            Ops::zeros(A_, i_, steps_, z_[t], z_[t + 1]); // L above the phase's columns
            Ops::fence();
            busy_[t] = since(t0);
        }
    }

    // steps next_.. of the phase to come, on its triangle [next_, end): their plans, d and the
    // signs; a zero leading minor ends the steps there
    void triangle(std::uint32_t end) {
        const std::uint32_t a = next_;
        typename Ops::plan *plans = plans_[now_ ^ 1];
        std::uint32_t j = a;
        for (; j < end; ++j) {
            const double s = Ops::jnorm(A_, j);
            if (!(s > 0.0) && !(s < 0.0)) { // +0, -0 or NaN: a zero leading minor
                code_ = 2;
                break;
            }
            Ops::head(plans[j - a], A_, j, s > 0.0, end, a);
            d_[j] = s > 0.0 ? 1.0 : -1.0;
        }
        coming_ = {a, j - a, end};
        next_ = j;
    }

    // the serial work between two phases: the measured speeds, the phase's ranges and cones
    void plan_phase() {
        if (!begun_) { // the first triangle has nothing to overlap
            begun_ = true;
            if (m_ > 0) triangle(std::min(m_, K_));
        } else {
            learn();
        }
        unsigned members = 0;
        for (unsigned t = 0; t < size_; ++t) members += gone_[t] ? 0 : 1;
        bar_.resize(members); // those who left arrive no more
        if (coming_.steps == 0) {
            done_ = true;
            return;
        }
        now_ ^= 1;
        i_ = coming_.i;
        steps_ = coming_.steps;
        const std::uint32_t end = coming_.end;
        coming_ = {};
        tri_end_ = code_ == 0 && next_ < m_ ? std::min(m_ - next_, K_) + next_ : 0;
        share(end);
        const std::uint32_t C = steps_ * A_.delta;
        for (unsigned t = 1; t < size_; ++t)
            if (lo_[t] < lo_[t + 1]) Ops::cone(A_, cones_[t], lo_[t] - C, C);
    }

    // seconds per row and step of each thread in the phase just done, smoothed over phases
    void learn() {
        for (unsigned t = 0; t < size_; ++t) {
            const double units = static_cast<double>(steps_) *
                                 ((lo_[t + 1] - lo_[t]) + zero_cost * (z_[t + 1] - z_[t]));
            const double spent = busy_[t] - (t == 0 ? tri_seconds_ : 0.0);
            if (units < 1.0 || !(spent > 0.0)) continue;
            const double rate = spent / units;
            rate_[t] = rate_[t] > 0.0 ? 0.5 * (rate_[t] + rate) : rate;
        }
        tri_last_ = tri_seconds_;
        tri_seconds_ = 0.0;
    }

    // Rows [end, n) and the zeros of rows [0, i_) shared so that the members should finish
    // together: each takes work in proportion to its speed, the caller less by the triangle it
    // plans meanwhile.  Cuts fall on multiples of 8 rows.  The first range holds the next
    // triangle and the cones of the others; the others take at least a quarter of an even share.
    // Those who left get empty ranges.
    void share(std::uint32_t end) {
        const std::uint32_t n = A_.n, rows = end < n ? n - end : 0;
        // row-steps per second; a member not yet measured counts as the mean of the others
        double speed[max_team], known = 0.0, all = 0.0;
        unsigned measured = 0, members = 0;
        for (unsigned t = 0; t < size_; ++t)
            if (!gone_[t]) {
                ++members;
                if (rate_[t] > 0.0) {
                    known += 1.0 / rate_[t];
                    ++measured;
                }
            }
        for (unsigned t = 0; t < size_; ++t) {
            speed[t] = gone_[t] ? 0.0 : rate_[t] > 0.0 ? 1.0 / rate_[t] : measured ? known / measured : 1.0;
            all += speed[t];
        }
        double cum = 0.0;
        z_[0] = 0;
        for (unsigned t = 0; t < size_; ++t) {
            cum += speed[t];
            z_[t + 1] = t + 1 == size_ ? i_ : std::min(i_, round8(i_ * (cum / all)));
        }
        // the members with rows: the first `active` of them, the caller among them
        const unsigned active = std::max<unsigned>(1, std::min<unsigned>(members, rows / phase_range_rows));
        bool rowed[max_team] = {};
        unsigned last = 0;
        for (unsigned t = 0, c = 0; t < size_ && c < active; ++t)
            if (!gone_[t]) {
                rowed[t] = true;
                last = t;
                ++c;
            }
        // thread t's seconds: (rows_t + zero_cost zeros_t) steps / speed_t, the caller's plus
        // its triangle; all equal to T
        const double k = steps_, tri = measured ? tri_last_ : 0.0;
        double rowed_speed = 0.0, zero_units = 0.0;
        for (unsigned t = 0; t < size_; ++t)
            if (rowed[t]) {
                rowed_speed += speed[t];
                zero_units += zero_cost * (z_[t + 1] - z_[t]);
            }
        const double T = (k * (rows + zero_units) + tri * speed[0]) / rowed_speed;
        double want[max_team] = {}, others = 0.0;
        for (unsigned t = 0; t < size_; ++t)
            if (rowed[t])
                want[t] = (T - (t == 0 ? tri : 0.0)) * speed[t] / k - zero_cost * (z_[t + 1] - z_[t]);
        for (unsigned t = 1; t < size_; ++t)
            if (rowed[t]) {
                want[t] = std::max(want[t], 0.25 * rows / active);
                others += want[t];
            }
        const std::uint32_t need = std::max(steps_ * A_.delta, tri_end_ > end ? tri_end_ - end : 0u);
        lo_[0] = end;
        lo_[1] = last == 0 ? n : std::min(n, std::max(end + need, round8(end + std::max(0.0, want[0]))));
        const double left = n - lo_[1];
        cum = 0.0;
        for (unsigned t = 1; t < size_; ++t) {
            cum += want[t];
            lo_[t + 1] = t >= last ? n : std::max(lo_[t], std::min(n, round8(lo_[1] + left * (cum / others))));
        }
    }

    static std::uint32_t round8(double x) {
        return (static_cast<std::uint32_t>(x + 4.0)) & ~7u;
    }

    // a zero of L written costs about a quarter of a row carried through a step
    static constexpr double zero_cost = 0.25;

    struct coming {
        std::uint32_t i = 0, steps = 0, end = 0;
    };

    const typename Ops::args A_;
    const std::uint32_t m_;
    double *const d_;
    const std::uint32_t K_;
    barrier bar_;
    unsigned threads_, size_ = 1;
    std::atomic<bool> ready_{false};
    // the phase, as plan_phase leaves it for the team
    std::uint32_t i_ = 0, steps_ = 0, tri_end_ = 0;
    std::uint32_t lo_[max_team + 1] = {}, z_[max_team + 1] = {};
    unsigned now_ = 0; // plans_[now_] are this phase's, plans_[now_ ^ 1] the next one's
    bool done_ = false, begun_ = false;
    // the next phase, as the caller's triangle leaves it
    coming coming_;
    std::uint32_t next_ = 0;
    std::int32_t code_ = 0;
    double tri_seconds_ = 0.0, tri_last_ = 0.0;
    // what the threads measured
    double busy_[max_team] = {}, rate_[max_team] = {};
    bool gone_[max_team] = {}; // a helper's own, until it leaves; the leader's to read after
    typename Ops::plan plans_[2][phase_max_steps];
    elem cones_[max_team][phase_cone_rows * phase_max_width];
};

} // namespace quorvel
