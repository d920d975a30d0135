// The step loop a phase at a time, on a team of threads, for F a shift or banded.
//
// Step j transforms every row r >= j by the same J-unitary matrix, planned on row j alone, and
// the shift moves the pivot column down by delta rows.  So the first k rows of a phase decide its
// k plans: a triangle of rows [i, i + k) carried through steps i..i + k - 1 yields them, one after
// the other.  Every row below then goes through the same k steps, and all a run of rows needs
// from the rows above it is, at each step, the pivot values of the delta rows just above: the
// window the run above hands down when it is done.  A banded F, every entry within delta
// diagonals below the main one, has the same reach: row j's product reads rows j - delta .. j - 1
// of the pivot column, so it runs on the same grid with the shift's copy replaced by the row's sum.
//
// So the work is a grid of tasks.  Rows are cut into blocks of k rows and the blocks into chunks
// of about 128 rows; task (x, f) carries chunk x through phase f once the chunk has been through
// phase f - 1 and the chunk above it has been through phase f.  The head of the grid is one chain
// of tasks: in phase f, the block right below the triangle, which is the triangle of phase f + 1
// and so yields that phase's plans, then that triangle's steps; beside the triangle, the tail of
// phase f takes the block after the head's through phase f, and its window starts the chunks of
// phase f.  Any thread takes any task whose inputs are ready, the head and the tail first, then
// the chunks, then the zeros above the diagonal, which need nothing; so the threads do not wait
// for one another at any barrier, and a thread that the system takes off its processor holds up
// only the tasks below its own.  Every row still undergoes exactly the operations of the
// one-step-at-a-time loop, in their order, so the bits are those of that loop, whoever does which
// task.
#pragma once

#include "processor.hpp"
#include "products.hpp"
#include "side.hpp"
#include "team.hpp"
#include "tuning.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvel {

// the rows above a row that its product reads, for F a shift or banded; 0: another F
inline std::uint32_t phase_reach(const product_plan &plan) {
    switch (plan.how) {
    case product_plan::form::shift: return plan.delta;
    case product_plan::form::lower: return plan.band;
    default: return 0;
    }
}

// whether a call goes to the phases: F a shift by at most phase_max_delta rows or banded within
// phase_max_delta diagonals (row j's product reads rows j - delta .. j - 1 alone either way), a
// generator of at most phase_max_width columns, rows and threads to share (from
// phase_rows(planes, p + q) rows)
inline bool phased_shape(const product_plan &plan, std::uint32_t p, std::uint32_t q,
                         std::uint32_t n, std::uint32_t m, unsigned planes) {
    const std::uint32_t reach = phase_reach(plan);
    const std::uint32_t least = plan.how == product_plan::form::lower
                                    ? std::min(banded_phase_rows, phase_rows(planes, p + q))
                                    : phase_rows(planes, p + q);
    return reach >= 1 && reach <= phase_max_delta && std::size_t{p} + q <= phase_max_width &&
           n >= least && m >= phase_max_steps;
}

inline std::uint32_t phase_steps(std::uint32_t delta) {
    return std::min(phase_max_steps, phase_window_values / delta);
}

// Ops supplies, for one number kind:
//   elem, args (G and its column stride ld, p, q, n, L, the shift), plan (one step's transform
//   and the pivot values of the delta rows below the triangle at that step), sweep (one run of
//   rows' state through a phase), window_doubles (doubles per pivot value);
//   jnorm(args, j); head(plan &, args, j, positive, end, zeros_from, stage): step j on rows
//   [j, end) with L(zeros_from..end-1, j) into column j - zeros_from of the stage (phase_max_steps
//   rows a column, complex: real and imaginary parts in turn); put_triangle(args, stage, a, k,
//   rows): those k columns out to L; start(args, plans, k, i, above, sweep &): the sweep set for
//   steps i..i+k-1 from the k * delta window values `above` (null: the triangle's); rows(args,
//   sweep &, lo, hi): rows [lo, hi) onwards through them; handoff(sweep, dst): its window values,
//   for the rows below; zeros(args, i, k, z0, z1): L(z0..z1-1, i..i+k-1) = 0; fence(): the
//   streamed stores drain; choose_route(args &, threads): how the runs write L; line_rows(args):
//   the rows (fewer than a block's) by which the cuts between chunks move onto lines of L;
//   chunk_rows(args, threads): a chunk's rows, about.
template <class Ops> class phases {
    using elem = typename Ops::elem;
    using plan = typename Ops::plan;
    using clock = std::chrono::steady_clock;
    static constexpr unsigned handoff_ring = phase_handoff_ring;
    static constexpr std::uint32_t unknown = ~std::uint32_t{0};
    // a thread with nothing of its own to do looks at the clock every steal_poll turns of its
    // wait, and takes others' work once it has waited steal_after
    static constexpr unsigned steal_poll = phase_steal_poll;
    static constexpr std::chrono::nanoseconds steal_after{phase_steal_after_ns};

    struct alignas(64) progress {
        std::atomic<std::uint32_t> word{0}; // phases done << 1 | busy with the next one
    };

  public:
    // the state a call keeps besides G and L: O(n) bytes, in one allocation
    static std::size_t state_bytes(std::uint32_t n, std::uint32_t m, std::uint32_t delta,
                                   unsigned threads, std::uint32_t chunk_rows) {
        return layout(n, m, delta, threads, chunk_rows).total;
    }

    phases(const typename Ops::args &A, std::uint32_t m, double *d, unsigned threads, void *state)
        : A_(A), m_(m), d_(d), K_(phase_steps(A.F.delta)), slot_(slot_doubles(A.F.delta)),
          cut_rows_(Ops::line_rows(A)), threads_(threads) {
        nb_ = (A.n + K_ - 1) / K_;
        c_ = std::max<std::uint32_t>(1, Ops::chunk_rows(A, threads) / K_);
        nc_ = (nb_ + c_ - 1) / c_;
        const sizes z = layout(A.n, m, A.F.delta, threads, Ops::chunk_rows(A, threads));
        char *base = static_cast<char *>(state);
        plans_ = reinterpret_cast<plan *>(base + z.plans);
        steps_ = reinterpret_cast<std::uint32_t *>(base + z.steps);
        chunks_ = new (base + z.chunks) progress[nc_];
        head_slot_ = reinterpret_cast<double *>(base + z.head_slot);
        top_slots_ = reinterpret_cast<double *>(base + z.top_slots);
        chunk_slots_ = reinterpret_cast<double *>(base + z.chunk_slots);
        stages_ = reinterpret_cast<double *>(base + z.stages);
        sweeps_ = reinterpret_cast<typename Ops::sweep *>(base + z.sweeps);
        for (unsigned t = 0; t < threads; ++t) new (sweeps_ + t) typename Ops::sweep;
        head_sweep_.stage = stage_of(threads);
    }

    std::int32_t run() {
        const std::uint32_t k = triangle(0);
        steps_[0] = k;
        if (k == 0) return code_;
        if (last_after(0, k)) total_.store(1, std::memory_order_relaxed);
        planned_.store(1, std::memory_order_relaxed);
        run_team(threads_, [](unsigned t, unsigned size, void *self) {
            static_cast<phases *>(self)->member(t, size);
        }, this);
        return code_;
    }

  private:
    struct sizes {
        std::size_t plans, steps, chunks, head_slot, top_slots, chunk_slots, stages, sweeps, total;
    };

    static std::size_t up64(std::size_t b) { return (b + 63) & ~std::size_t{63}; }

    // the doubles of one window handed down: a phase's steps times delta values, on whole lines
    // so that the windows of neighbouring chunks never share one
    static std::uint32_t slot_doubles(std::uint32_t delta) {
        constexpr std::uint32_t per_line = 64 / sizeof(double);
        const std::uint32_t values = phase_steps(delta) * delta * Ops::window_doubles;
        return (values + per_line - 1) / per_line * per_line;
    }

    static constexpr std::size_t stage_doubles =
        std::size_t{phase_max_steps} * phase_stage_rows * Ops::window_doubles;

    static sizes layout(std::uint32_t n, std::uint32_t m, std::uint32_t delta, unsigned threads,
                        std::uint32_t chunk_rows) {
        const std::uint32_t K = phase_steps(delta), nb = (n + K - 1) / K,
                            c = std::max<std::uint32_t>(1, chunk_rows / K),
                            nc = (nb + c - 1) / c;
        const std::size_t slot = slot_doubles(delta);
        sizes z{};
        z.plans = 0;
        z.steps = up64(z.plans + sizeof(plan) * phase_plan_ring * K);
        z.chunks = up64(z.steps + sizeof(std::uint32_t) * (m / K + 2));
        z.head_slot = up64(z.chunks + sizeof(progress) * nc);
        z.top_slots = up64(z.head_slot + sizeof(double) * slot);
        z.chunk_slots = up64(z.top_slots + sizeof(double) * handoff_ring * slot);
        z.stages = up64(z.chunk_slots + sizeof(double) * handoff_ring * slot * nc);
        z.sweeps = up64(z.stages + sizeof(double) * stage_doubles * (std::size_t{threads} + 1));
        z.total = z.sweeps + sizeof(typename Ops::sweep) * threads;
        return z;
    }

    // thread t's stage for its columns of L; the head's is the last
    double *stage_of(unsigned t) const { return stages_ + stage_doubles * t; }
    plan *plans_of(std::uint32_t f) const { return plans_ + std::size_t{f % phase_plan_ring} * K_; }
    double *top_slot(std::uint32_t f) const {
        return top_slots_ + std::size_t{f % handoff_ring} * slot_;
    }
    double *chunk_slot(std::uint32_t x, std::uint32_t f) const {
        return chunk_slots_ + (std::size_t{x} * handoff_ring + f % handoff_ring) * slot_;
    }

    // whether phase f, of k steps, is the last: the steps end there, or a breakdown cut it short
    bool last_after(std::uint32_t f, std::uint32_t k) const {
        const std::uint32_t i = f * K_;
        return i + k >= m_ || k < std::min(K_, m_ - i);
    }

    // The blocks of K rows in phase f: block f holds the triangle (its rows [fK, end_of(f)), the
    // rest of the block being the head's), block f + 1 the rest of the head's rows, block f + 2
    // the tail's, and the chunks start at block f + 3.
    static constexpr std::uint32_t head_end_block = 2;  // the head's rows end at block f + 2
    static constexpr std::uint32_t tail_end_block = 3;  // the tail's rows are block f + 2
    static constexpr std::uint32_t chunk_first_block = 3;

    // the first row of a block
    std::uint32_t row(std::uint64_t block) const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(A_.n, block * K_));
    }
    // the first row of a block where one chunk ends and the next begins: moved down by the rows
    // that put the cut on a line of each column of L, where the columns share their line offset.
    // A phase's first chunk begins where the tail ends, at the block's first row; the tail
    // handed its rows to that chunk before, when the chunk above was the first one.
    std::uint32_t cut(std::uint64_t block) const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(A_.n, block * K_ + cut_rows_));
    }
    std::uint32_t end_of(std::uint32_t f) const { return std::min(m_, (f + 1) * K_); }
    // the last phase in which chunk x has rows (given enough phases), or -1
    std::int64_t chunk_last(std::uint32_t x) const {
        // rows in phase f: its blocks end after block f + chunk_first_block
        return std::int64_t{std::min<std::uint32_t>(nb_, (x + 1) * c_)} - (chunk_first_block + 1);
    }
    std::uint32_t first_chunk(std::uint32_t f) const { return (f + chunk_first_block) / c_; }

    static std::uint32_t done(std::uint32_t word) { return word >> 1; }
    std::uint32_t chunk_done(std::uint32_t x) const {
        return done(chunks_[x].word.load(std::memory_order_acquire));
    }

    // Each thread carries the chunks it owns, phase by phase and top to bottom, so that their rows
    // of G stay in its caches; it writes zeros while its next chunk is not ready, and takes
    // whatever is ready once it has found nothing of its own for a while: the work of a thread
    // that is off its processor, or of a slower one.
    void member(unsigned t, unsigned size) {
        typename Ops::sweep &S = sweeps_[t];
        S.stage = stage_of(t);
        std::uint32_t f = 0, x = 0, end = 0, top = 0;
        own(t, size, 0, x, end);
        const std::uint32_t most = (m_ + K_ - 1) / K_; // phases at most
        clock::time_point idle{};
        std::int64_t waiting = 0; // since when this member has found nothing to do; 0: it has
        for (unsigned spins = 0;;) {
            const std::uint32_t seen = signal_.seen(); // before looking: what is announced later wakes it
            if ((t == 0 && try_head()) || try_tail(S)) {
                spins = 0;
                waiting = 0;
                continue;
            }
            const std::uint32_t total = total_.load(std::memory_order_acquire);
            if (f < std::min(total, most)) {
                const std::uint32_t word = chunks_[x < nc_ ? x : 0].word.load(std::memory_order_acquire);
                if (x >= end || std::int64_t{f} > chunk_last(x) || done(word) + (word & 1) > f) {
                    next_own(t, size, f, x, end); // nothing of mine here, or taken by another
                    continue;
                }
                if (claim(x, f, S)) {
                    next_own(t, size, f, x, end);
                    spins = 0;
                    waiting = 0;
                    continue;
                }
            }
            if (try_zeros()) {
                spins = 0;
                waiting = 0;
                continue;
            }
            if (spins == 0) idle = clock::now();
            if (spins % steal_poll == steal_poll - 1 && clock::now() - idle > steal_after &&
                (try_head() || steal(top, S))) {
                spins = 0;
                waiting = 0;
                continue;
            }
            if (finished(top)) break;
            ++spins;
            signal_.idle(seen, waiting);
        }
        Ops::fence();
    }

    // Thread t's chunks in phase f, [first, end): the chunks with rows in that phase split evenly,
    // the helpers' from the top down and the caller's last, less the head's work (about two
    // chunks), since the caller keeps the head.  The head must not wait for its own thread: the
    // block it carries next is in the first chunk of the phase before.
    void own(unsigned t, unsigned size, std::uint32_t f, std::uint32_t &first, std::uint32_t &end) const {
        const std::uint32_t top = first_chunk(f), active = nc_ > top ? nc_ - top : 0;
        const std::uint64_t units = std::uint64_t{active} + head_chunks;
        const unsigned at = t == 0 ? size - 1 : t - 1; // the caller's range is the lowest
        first = top + static_cast<std::uint32_t>(std::min<std::uint64_t>(active, units * at / size));
        end = top + static_cast<std::uint32_t>(std::min<std::uint64_t>(active, units * (at + 1) / size));
    }
    static constexpr std::uint32_t head_chunks = phase_head_chunks;

    // the next of thread t's own tasks after (f, x): the chunk below, or the first of the next phase
    void next_own(unsigned t, unsigned size, std::uint32_t &f, std::uint32_t &x, std::uint32_t &end) const {
        if (x + 1 < end && std::int64_t{f} <= chunk_last(x + 1)) {
            ++x;
        } else {
            ++f;
            own(t, size, f, x, end);
        }
    }

    // The head's next task, H(f): the block below the triangle through phase f, then the plans of
    // phase f + 1 from it.  The block needs the tail of phase f - 1 done, which put it through that
    // phase.
    bool try_head() {
        std::uint32_t word = head_.load(std::memory_order_acquire);
        if (word & 1) return false;
        const std::uint32_t f = word >> 1;
        const std::uint32_t total = total_.load(std::memory_order_acquire);
        if (total != unknown && f >= total) return false;
        if (top_done_.load(std::memory_order_acquire) < f) return false;
        // the plans of phase f + 1 take the ring place of phase f + 1 - ring: that phase done
        if (f + 1 >= phase_plan_ring) {
            const std::uint32_t old = f + 1 - phase_plan_ring;
            if (std::int64_t{old} <= chunk_last(nc_ - 1) && chunk_done(nc_ - 1) <= old) return false;
        }
        if (!head_.compare_exchange_strong(word, word | 1, std::memory_order_acquire)) return false;
        head_block(f);
        head_.store((f + 1) << 1, std::memory_order_release);
        signal_.announce();
        return true;
    }

    void head_block(std::uint32_t f) {
        const std::uint32_t k = steps_[f], lo = end_of(f), hi = row(f + head_end_block);
        Ops::start(A_, plans_of(f), k, f * K_, nullptr, head_sweep_);
        Ops::rows(A_, head_sweep_, lo, hi);
        Ops::handoff(head_sweep_, head_slot_);
        tail_ready_.store(f + 1, std::memory_order_release); // the tail may go on beside the triangle
        signal_.announce();
        if (total_.load(std::memory_order_relaxed) != unknown) return; // phase f is the last
        const std::uint32_t next = triangle(f + 1);
        steps_[f + 1] = next;
        if (next == 0) {
            total_.store(f + 1, std::memory_order_release);
            return;
        }
        if (last_after(f + 1, next)) total_.store(f + 2, std::memory_order_release);
        planned_.store(f + 2, std::memory_order_release);
    }

    // The tail of phase f, T(f): the block after the head's through phase f, from the window the
    // head handed down; its own window starts the chunks of phase f.  It runs beside the triangle
    // of phase f + 1, on any thread, and needs its block through phase f - 1: the first block of
    // the first chunk of that phase, which that chunk's task announces before its other rows.
    bool try_tail(typename Ops::sweep &S) {
        std::uint32_t word = tail_.load(std::memory_order_acquire);
        if (word & 1) return false;
        const std::uint32_t f = word >> 1;
        if (tail_ready_.load(std::memory_order_acquire) <= f) return false;
        if (f > 0 && std::int64_t{f - 1} <= chunk_last(first_chunk(f - 1)) &&
            top_block_.load(std::memory_order_acquire) < f)
            return false;
        if (!tail_.compare_exchange_strong(word, word | 1, std::memory_order_acquire)) return false;
        Ops::start(A_, plans_of(f), steps_[f], f * K_, head_slot_, S);
        Ops::rows(A_, S, row(f + head_end_block), row(f + tail_end_block));
        Ops::handoff(S, top_slot(f));
        top_done_.store(f + 1, std::memory_order_release);
        tail_.store((f + 1) << 1, std::memory_order_release);
        signal_.announce();
        return true;
    }

    // steps fK.. of phase f on its triangle [fK, end): their plans, d and the signs; a zero
    // leading minor ends the steps there.  Returns the steps done.
    std::uint32_t triangle(std::uint32_t f) {
        const std::uint32_t a = f * K_, end = end_of(f);
        plan *plans = plans_of(f);
        std::uint32_t j = a;
        for (; j < end; ++j) {
            const double s = Ops::jnorm(A_, j);
            if (!(s > 0.0) && !(s < 0.0)) { // +0, -0 or NaN: a zero leading minor
                code_ = 2;
                break;
            }
            Ops::head(plans[j - a], A_, j, s > 0.0 ? side::positive : side::negative, end, a, head_sweep_.stage);
            d_[j] = s > 0.0 ? 1.0 : -1.0;
        }
        Ops::put_triangle(A_, head_sweep_.stage, a, j - a, end - a);
        return j - a;
    }

    // Whether chunk x may go through phase f now: its rows are through f - 1, the rows above are
    // through f (their window handed down), and the chunk below has taken the window of phase
    // f - ring that this one's hand-down overwrites.
    bool chunk_ready(std::uint32_t x, std::uint32_t f) const {
        if (f >= planned_.load(std::memory_order_acquire) || std::int64_t{f} > chunk_last(x)) return false;
        if (x == first_chunk(f) ? top_done_.load(std::memory_order_acquire) <= f
                                : chunk_done(x - 1) <= f)
            return false;
        return x + 1 >= nc_ || std::int64_t{f} > chunk_last(x + 1) || f < handoff_ring ||
               chunk_done(x + 1) > f - handoff_ring;
    }

    // any chunk whose task is ready, from the top
    bool steal(std::uint32_t &top, typename Ops::sweep &S) {
        while (top < nc_ && chunk_done(top) > chunk_last(top)) ++top; // chunks all done
        for (std::uint32_t x = top; x < nc_; ++x)
            if (claim(x, unknown, S)) return true;
        return false;
    }

    // chunk x through its next phase, if that is f (or f is unknown) and the task is ready
    bool claim(std::uint32_t x, std::uint32_t want, typename Ops::sweep &S) {
        std::uint32_t word = chunks_[x].word.load(std::memory_order_acquire);
        if (word & 1) return false;
        const std::uint32_t f = done(word);
        if ((want != unknown && f != want) || !chunk_ready(x, f)) return false;
        if (!chunks_[x].word.compare_exchange_strong(word, word | 1, std::memory_order_acquire))
            return false;
        const std::uint64_t top = std::uint64_t{x} * c_; // the chunk's first block
        std::uint32_t lo = top > f + chunk_first_block ? cut(top) : row(f + tail_end_block);
        const std::uint32_t hi = cut(std::uint64_t{x + 1} * c_);
        const bool first = x == first_chunk(f);
        Ops::start(A_, plans_of(f), steps_[f], f * K_, first ? top_slot(f) : chunk_slot(x, f), S);
        if (first) { // the block the tail of phase f + 1 waits for, then the rest
            const std::uint32_t mid = std::min(hi, row(std::uint64_t{f} + chunk_first_block + 1));
            Ops::rows(A_, S, lo, mid);
            top_block_.store(f + 1, std::memory_order_release);
            signal_.announce();
            lo = mid;
        }
        Ops::rows(A_, S, lo, hi);
        if (x + 1 < nc_ && std::int64_t{f} <= chunk_last(x + 1)) Ops::handoff(S, chunk_slot(x + 1, f));
        chunks_[x].word.store((f + 1) << 1, std::memory_order_release);
        signal_.announce();
        return true;
    }

    // The zeros of L above the phases' columns, rows [0, fK) of columns fK.., a task of
    // phase_zero_rows rows at a time, in phase order.
    bool try_zeros() {
        std::uint64_t word = zeros_.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint32_t f = static_cast<std::uint32_t>(word >> 32),
                                r = static_cast<std::uint32_t>(word);
            if (f >= planned_.load(std::memory_order_acquire)) return false;
            const std::uint32_t i = f * K_, z0 = r * phase_zero_rows;
            const std::uint64_t next =
                z0 + phase_zero_rows < i ? word + 1 : std::uint64_t{f + 1} << 32;
            if (!zeros_.compare_exchange_weak(word, next, std::memory_order_relaxed)) continue;
            if (z0 < i) Ops::zeros(A_, i, steps_[f], z0, std::min(i, z0 + phase_zero_rows));
            signal_.announce();
            return true;
        }
    }

    // nothing left to take: the head and the zeros past the last phase, every chunk through its
    // last phase or busy with it
    bool finished(std::uint32_t top) const {
        const std::uint32_t total = total_.load(std::memory_order_acquire);
        if (total == unknown || (head_.load(std::memory_order_acquire) >> 1) < total ||
            top_done_.load(std::memory_order_acquire) < total ||
            (zeros_.load(std::memory_order_relaxed) >> 32) < total)
            return false;
        for (std::uint32_t x = top; x < nc_; ++x) {
            const std::uint32_t word = chunks_[x].word.load(std::memory_order_acquire);
            if (std::int64_t{done(word) + (word & 1)} <= std::min<std::int64_t>(total - 1, chunk_last(x)))
                return false;
        }
        return true;
    }

    const typename Ops::args A_;
    const std::uint32_t m_;
    double *const d_;
    const std::uint32_t K_;
    const std::uint32_t slot_; // doubles of a window handed down
    const std::uint32_t cut_rows_; // fewer than a block's rows
    const unsigned threads_;
    std::uint32_t nb_ = 0, c_ = 1, nc_ = 0; // blocks of K_ rows, chunks of c_ blocks
    plan *plans_ = nullptr;                 // phase_plan_ring phases of K_ plans
    std::uint32_t *steps_ = nullptr;        // each phase's steps
    progress *chunks_ = nullptr;
    double *top_slots_ = nullptr, *chunk_slots_ = nullptr; // windows handed down, by phase
    double *stages_ = nullptr;
    typename Ops::sweep *sweeps_ = nullptr; // each member's, in the call's state
    std::int32_t code_ = 0;
    // The words the threads share.  A busy bit is taken by compare-exchange (acquire) and given
    // back by the release store of the next count; every other count only grows, by a release
    // store of the one thread that owns it at the time, and each reader's acquire load of it then
    // sees what the writer finished before it.
    //
    // | word         | written by (release)           | read by (acquire)                  | publishes                                | meaning                          |
    // |--------------|--------------------------------|------------------------------------|------------------------------------------|----------------------------------|
    // | head_        | H(f), when done                | try_head, finished                 | the head block's rows, steps_[f + 1]     | (phases headed << 1) | busy      |
    // | tail_ready_  | H(f), after its hand-down      | try_tail                           | head_slot_: the window for T(f)          | phases whose head block is done  |
    // | planned_     | H(f), after the triangle       | chunk_ready, try_zeros             | plans_of(f + 1), steps_[f + 1]           | phases whose plans are out       |
    // | total_       | run (before the team), H(f)    | member, try_head, finished         | steps_ of the last phase                 | the phases, once known           |
    // | tail_        | T(f), when done                | try_tail                           | (only the busy bit and the count)        | (tails done << 1) | busy         |
    // | top_done_    | T(f), after its hand-down      | try_head, chunk_ready, finished    | top_slot(f), the tail block's rows       | phases whose tail is done        |
    // | top_block_   | the first chunk of phase f,    | try_tail                           | that chunk's first block of rows         | phases whose first chunk has its |
    // |              | after its first block          |                                    |                                          | first block through              |
    // | chunks_[x]   | the task (x, f), when done     | chunk_ready of x - 1 and x + 1,    | chunk_slot(x + 1, f), the chunk's rows   | (phases done << 1) | busy        |
    // |              |                                | member, steal, try_head, finished  |                                          |                                  |
    // | zeros_       | any thread, relaxed CAS        | try_zeros, finished (relaxed)      | nothing: zero tasks write disjoint rows  | next zero task: phase << 32 | part |
    // | signal_      | whoever did one of the above   | member, before it looks for work   | nothing: it only wakes members that wait | progress announced so far        |
    //
    // The head's sweep lies on lines of its own, since the head writes it at every step while the
    // others poll the counters; head_slot_ is the window the head hands the tail.
    alignas(64) std::atomic<std::uint32_t> head_{0};
    alignas(64) typename Ops::sweep head_sweep_;
    alignas(64) double *head_slot_ = nullptr;
    alignas(64) std::atomic<std::uint32_t> tail_{0};
    alignas(64) std::atomic<std::uint32_t> tail_ready_{0};
    alignas(64) std::atomic<std::uint32_t> planned_{0};
    alignas(64) std::atomic<std::uint32_t> total_{unknown};
    alignas(64) std::atomic<std::uint32_t> top_done_{0};
    alignas(64) std::atomic<std::uint32_t> top_block_{0};
    alignas(64) std::atomic<std::uint64_t> zeros_{0};
    alignas(64) progress_signal signal_; // announced after each store above but total_'s first
};

// One call on the phases, or -1 when their state could not be allocated (the caller then runs
// the steps on its own thread).  The phases work on a copy of G whose columns start on cache
// lines and fill whole lines: the blocks of rows that neighbouring tasks update at the same time
// then never share a line, which they would in the caller's G wherever it is not so laid out.
template <class Ops>
std::int32_t run_phases(typename Ops::args A, std::uint32_t m, double *d, unsigned threads) {
    constexpr std::size_t per_value = sizeof(typename Ops::elem) / sizeof(double);
    constexpr std::size_t per_line = 64 / sizeof(typename Ops::elem);
    const std::size_t w = std::size_t{A.p} + A.q;
    const std::size_t padded = (std::size_t{A.n} + per_line - 1) / per_line * per_line;
    const std::uint32_t ld = padded <= UINT32_MAX ? static_cast<std::uint32_t>(padded) : A.n;
    // the object (its counters and the head's sweep) first, then the state, then the copy: none
    // of it on the caller's stack
    const std::size_t object_bytes = (sizeof(phases<Ops>) + 63) & ~std::size_t{63};
    Ops::choose_route(A, threads); // the caller's L decides it, not the copy
    const std::uint32_t chunk_rows = Ops::chunk_rows(A, threads);
    const std::size_t state_bytes =
        (phases<Ops>::state_bytes(A.n, m, A.F.delta, threads, chunk_rows) + 63) & ~std::size_t{63};
    void *block = std::malloc(object_bytes + state_bytes + w * ld * per_value * sizeof(double) + 63);
    if (block == nullptr) return -1;
    char *object = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(block) + 63) &
                                            ~std::uintptr_t{63}); // the counters on their own lines
    char *state = object + object_bytes;
    double *const G = A.G, *const copy = reinterpret_cast<double *>(state + state_bytes);
    const std::size_t column = A.n * per_value; // doubles of one column of the caller's G
    for (std::size_t c = 0; c < w; ++c)
        std::memcpy(copy + c * ld * per_value, G + c * column, column * sizeof(double));
    A.G = copy;
    A.ld = ld;
    phases<Ops> *run = new (object) phases<Ops>(A, m, d, threads, state);
    const std::int32_t code = run->run();
    run->~phases<Ops>();
    for (std::size_t c = 0; c < w; ++c)
        std::memcpy(G + c * column, copy + c * ld * per_value, column * sizeof(double));
    std::free(block);
    return code;
}

} // namespace quorvel
