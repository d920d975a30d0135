// The phases' view of the steps (see phases.hpp for what it asks), generic over the number kind.
#pragma once

#include "forward_step.hpp"
#include "line_streams.hpp"
#include "phases.hpp"
#include "step.hpp"
#include "streams.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// Internal linkage, as for the pass: the load-time resolver of a function compiled for two
// targets would otherwise be exported from the library.
namespace {

// The substitution of a run of rows [lo, hi) with the steps i..i+steps-1 of a phase, whose
// columns of L stand staged (plane c of step s at (planes s + c) * R, row r at r - lo): for each
// step in order and each right-hand side, b(r) = b(r) - L(r, j) y(j).  The rows lie below the
// phase's triangle, whose substitution has left y(j) in row j of B for good.  Compiled for AVX2
// as well as for any x86: the rows run in the vector lanes, each with its own bits.
template <class K>
QUORVEL_CLONES void substitute_rows(const double *stage, std::uint32_t R, std::uint32_t steps,
                                    std::uint32_t i, std::uint32_t lo, std::uint32_t hi,
                                    const forward_target &T) {
    for (std::uint32_t s = 0; s < steps; ++s) {
        const double *re = stage + std::size_t{K::planes} * s * R;
        const std::uint32_t j = i + s;
        for (std::uint32_t c = 0; c < T.k; ++c) {
            if constexpr (K::planes == 1) {
                double *b = T.B + at(0, c, T.ldb);
                real_forward_update([re, lo](std::uint32_t r) { return re[r - lo]; }, b[j], b, lo,
                                    hi);
            } else {
                const double *im = re + R;
                cplx *b = as_cplx(T.B) + at(0, c, T.ldb);
                complex_forward_update(
                    [re, im, lo](std::uint32_t r) { return cplx{re[r - lo], im[r - lo]}; }, b[j], b,
                    lo, hi);
            }
        }
    }
}

} // namespace

// how the runs of rows of the phases write their columns of L (see phase_ops::choose_route)
enum class column_route { staged, from_sweep };

template <class K> struct phase_ops {
    using elem = typename K::elem;
    static constexpr unsigned chunks_per_member = phase_chunks_per_member;
    static constexpr std::uint32_t window_doubles = K::planes;

    // the call: G (column stride ld), its shape, the arrays of L (column stride n) and the shift;
    // or, with `forward` set, no L: each column goes into the forward substitution of B instead
    struct args {
        double *G;
        std::uint32_t p, q, n;
        std::uint32_t ld;
        double *L[2];
        shift_product F;
        store_mode stores;
        const forward_target *forward = nullptr;
        column_route route = column_route::staged; // set by choose_route
        std::uint32_t m = 0; // the columns of L: the next steps' pages are asked for ahead
        // or null: the row sums of |L(r,j)|^2 over positive and negative steps, each square added
        // by the task that writes L(r,j); a row's tasks run in step order, so each sum is the
        // running sum of the caller's thread
        double *P = nullptr, *N = nullptr;
        // or null: the largest pattern of |L(r,j)| (row_sums.hpp), each task's merged in as it
        // ends; a maximum, so the same whatever the order of the tasks
        std::atomic<std::int64_t> *peak = nullptr;
    };

    // peak = max(peak, bits), from any member
    static void merge_peak(std::atomic<std::int64_t> *peak, std::int64_t bits) {
        std::int64_t seen = peak->load(std::memory_order_relaxed);
        while (bits > seen && !peak->compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
        }
    }
    // one step's transform, and the pivot values of the delta rows above the ranges
    struct plan {
        part<elem> pos, neg;
        elem v[phase_max_width + 1];
        work<K> W;
        double below[K::planes][phase_max_delta];
        side sign; // the step's: its squares go to P or to N
    };

    // Where the runs of rows send their columns of L: from inside the real sweep, streamed in
    // whole lines, where the arithmetic hides the stores; that takes a streamed factor whose
    // columns all start at one offset within a line (n a multiple of the doubles of a line), and
    // rows enough for chunks longer than the stage's on each member of the `threads` (with
    // chunks of the stage's length, streaming from the sweep is slower).  Elsewhere, and for the
    // complex sweep, which stores L through the caches, they go through the stage and out in a
    // loop of their own.  So do wide generators (p + q >= 4), whose longer runs from the sweep
    // lengthen the chain of tasks that hand each phase down, while the arithmetic of a row hides
    // the staged stores (bench/README.md, "Tuning constants").
    static void choose_route(args &A, unsigned threads) {
        constexpr std::uint32_t per_line = line_bytes / sizeof(double);
        const bool lines = A.n % per_line == 0 && line_offset(A.L[0]) % sizeof(double) == 0;
        const bool streamed = A.forward == nullptr && A.stores == store_mode::streamed;
        const bool long_runs =
            std::uint64_t{2 * phase_chunk_rows} * chunks_per_member * threads <= A.n;
        A.route = K::planes == 1 && streamed && lines && long_runs && !wide_generator(A.p + A.q)
                      ? column_route::from_sweep
                      : column_route::staged;
    }

    // The rows (0..7) by which the cuts between chunks move down so that each starts a line in
    // every column of L, for the columns streamed from the sweep
    static std::uint32_t line_rows(const args &A) {
        if (A.route != column_route::from_sweep) return 0;
        return static_cast<std::uint32_t>((line_bytes - line_offset(A.L[0])) & (line_bytes - 1)) /
               sizeof(double);
    }

    // A chunk's rows, about, on a team of `threads`: runs that stream L from the sweep go through
    // each step over all their rows at once, and longer runs spread each step's set-up over more
    // of them, as long as each member still has a few chunks to take.  Staged runs take 128 rows
    // a step anyway, and longer ones only leave fewer tasks to share.
    static std::uint32_t chunk_rows(const args &A, unsigned threads) {
        if (A.route != column_route::from_sweep) return phase_chunk_rows;
        for (std::uint32_t rows = phase_sweep_chunk_rows; rows > phase_chunk_rows; rows /= 2)
            if (std::uint64_t{rows} * chunks_per_member * threads <= A.n) return rows;
        return phase_chunk_rows;
    }

    static std::uintptr_t line_offset(const double *p) {
        return reinterpret_cast<std::uintptr_t>(p) & (line_bytes - 1);
    }

    static double jnorm(const args &A, std::uint32_t j) {
        return K::jnorm(A.G, A.p, A.q, A.ld, j);
    }

    // plane k of stage column s (phase_max_steps rows a column)
    static double *stage_column(double *stage, std::uint32_t s, unsigned k) {
        return stage + (std::size_t{K::planes} * s + k) * phase_max_steps;
    }

    // step j on rows [j, end), its column of L into the stage, and its plan kept
    static void head(plan &P, const args &A, std::uint32_t j, side sign, std::uint32_t end,
                     std::uint32_t zeros_from, double *stage) {
        step_state<K> S;
        step_args a;
        a.G = A.G;
        a.p = A.p;
        a.q = A.q;
        a.n = A.ld;
        a.i = j;
        a.end = end;
        a.sign = sign;
        a.L.mode = sink_mode::store;
        for (unsigned k = 0; k < K::planes; ++k)
            a.L.plane[k] = stage_column(stage, j - zeros_from, k) - zeros_from;
        a.zeros_from = zeros_from;
        a.F = A.F;
        a.L.sum = sign == side::positive ? A.P : A.N;
        std::int64_t peak = 0;
        if (A.peak != nullptr) a.L.peak = &peak;
        P.sign = sign;
        step(S, a);
        if (A.peak != nullptr) merge_peak(A.peak, peak);
        const std::size_t w = std::max<std::size_t>(std::size_t{A.p} + A.q, std::size_t{A.p} + 1);
        std::copy(S.both, S.both + w, P.v);
        P.pos = S.pos;
        P.neg = S.neg;
        P.pos.v = P.v;
        P.neg.v = P.v + A.p;
        P.W = S.W;
        P.W.pos = &P.pos;
        P.W.neg = &P.neg;
        for (unsigned k = 0; k < K::planes; ++k)
            std::copy(S.window[k], S.window[k] + A.F.delta, P.below[k]);
    }

    // one run of rows through a phase: every step's window and what each block undergoes, and
    // the thread's stage for the columns of L
    struct sweep {
        double windows[phase_max_steps][K::planes][phase_max_delta + row_block];
        work<K> W[phase_max_steps];
        std::uint32_t i = 0, k = 0; // steps i..i+k-1
        double *stage = nullptr;
        std::int64_t peak = 0; // the task's peak, where the call keeps one
    };

    // S set for steps i..i+k-1, its windows from the rows above: the triangle's values for the
    // rows right below it, else those handed down (plane k of step s at (planes s + k) delta)
    static void start(const args &A, const plan *plans, std::uint32_t k, std::uint32_t i,
                      const double *above, sweep &S) {
        const std::uint32_t delta = A.F.delta;
        for (std::uint32_t s = 0; s < k; ++s)
            for (unsigned c = 0; c < K::planes; ++c) {
                const double *src = above != nullptr ? above + (K::planes * s + c) * delta
                                                     : plans[s].below[c];
                std::copy(src, src + delta, S.windows[s][c]);
            }
        for (std::uint32_t s = 0; s < k; ++s) {
            work<K> &W = S.W[s];
            W = plans[s].W;
            W.L.mode = A.stores == store_mode::streamed ? sink_mode::stream : sink_mode::store;
            W.L.sum = plans[s].sign == side::positive ? A.P : A.N;
            W.L.peak = A.peak != nullptr ? &S.peak : nullptr;
            for (unsigned c = 0; c < K::planes; ++c) {
                W.L.plane[c] = A.L[c] + at(0, i + s, A.n);
                W.window[c] = S.windows[s][c];
            }
            W.zeros_done = W.zeros_end = W.zeros_per_block = 0;
            W.F = A.F;
        }
        S.i = i;
        S.k = k;
        S.peak = 0;
    }

    // the pivot values of the delta rows above the next row, at each step: what the rows below
    // start from
    static void handoff(const sweep &S, double *dst) {
        for (std::uint32_t s = 0; s < S.k; ++s) {
            const std::uint32_t delta = S.W[s].F.delta;
            for (unsigned c = 0; c < K::planes; ++c)
                std::copy(S.windows[s][c], S.windows[s][c] + delta, dst + (K::planes * s + c) * delta);
        }
    }

    // Whether the runs take each step in one sweep, as the caller's thread does (step.hpp's
    // shift_step): real p = q = 1 with F the down-shift by one row, on a processor with vectors,
    // L on 8 bytes where it is streamed.  A row then costs a third of its passes' cost.
    static bool one_sweep_runs(const args &A) {
        if constexpr (K::steps_in_one_sweep)
            return A.p == 1 && A.q == 1 && A.F.active() && !A.F.banded() && A.F.delta == 1 &&
                   (A.stores != store_mode::streamed || aligned(A.L[0], sizeof(double))) &&
                   K::shift_sweeps();
        else
            return false;
    }

    // Rows [lo, hi) through step W in one sweep: both reflections, the rotation, the pivot to
    // L(lo..hi-1) (column L from row 0; streamed or not) and the product x(r) = 0 + x'(r-1) f(r-1).
    // x'(lo-1) is the window's value, the pivot of the row above as the rotation left it, and
    // x'(hi-1) goes back there for the rows below: the window of the passes, for delta = 1.
    static void sweep_step(const args &A, const work<K> &W, double *L, bool stream,
                           std::uint32_t lo, std::uint32_t hi) {
        if constexpr (K::steps_in_one_sweep) {
            const bool positive = W.pivot == 0;
            const part<elem> &X = positive ? *W.pos : *W.neg, &Y = positive ? *W.neg : *W.pos;
            double *G = A.G;
            const shift_sweep run{G + W.x * A.ld, G + W.y * A.ld, A.F.value[0], L, lo - 1,
                                  lo - 1, hi, hi, W.window[0][0], X.v[0], X.divisor(), Y.v[0],
                                  Y.divisor(), W.rotate ? W.rot.d : 0.0, W.L.sum, W.L.peak};
            W.window[0][0] = K::shift_rows(run, X.reciprocal, Y.reciprocal, W.rotate, stream);
        }
    }

    // rows [lo, hi) through the sweep's steps, and the peak of their values merged into the call's
    static void rows(const args &A, sweep &S, std::uint32_t lo, std::uint32_t hi) {
        rows_through(A, S, lo, hi);
        if (A.peak != nullptr) {
            merge_peak(A.peak, S.peak);
            S.peak = 0;
        }
    }

    // rows [lo, hi) through the sweep's steps, a step at a time: each column of L then leaves in
    // one sequential run, from the sweep itself where the route says so and the run starts a line
    static void rows_through(const args &A, sweep &S, std::uint32_t lo, std::uint32_t hi) {
        if (A.forward == nullptr) ahead(A, S, lo, hi);
        const bool direct = A.route == column_route::from_sweep ? aligned(A.L[0] + lo, line_bytes)
                                                                : hi - lo > phase_stage_rows;
        if (A.forward == nullptr && (S.stage == nullptr || direct)) {
            if (one_sweep_runs(A)) {
                for (std::uint32_t s = 0; s < S.k; ++s)
                    sweep_step(A, S.W[s], S.W[s].L.plane[0], S.W[s].L.mode == sink_mode::stream,
                               lo, hi);
                return;
            }
            elem *G = K::elems(A.G);
            for (std::uint32_t s = 0; s < S.k; ++s) pass(G, A.ld, lo, hi, S.W[s]);
            return;
        }
        // the columns of L first into the stage, then out in one tight loop each: streamed
        // stores mixed with the arithmetic stall it, and ordinary ones would read L first; or,
        // for the substitution, each row of B takes the columns in step order
        const std::uint32_t R = phase_stage_rows;
        for (std::uint32_t a = lo; a < hi; a += std::min(R, hi - a)) {
            const std::uint32_t b = a + std::min(R, hi - a);
            staged(A, S, a, b);
            if (A.forward != nullptr) {
                substitute_rows<K>(S.stage, R, S.k, S.i, a, b, *A.forward);
                continue;
            }
            for (std::uint32_t s = 0; s < S.k; ++s)
                for (unsigned c = 0; c < K::planes; ++c)
                    put_lines(S.W[s].L.plane[c] + a, S.stage + (K::planes * s + c) * R, b - a,
                              A.stores);
        }
    }

    // the pages of rows [lo, hi) in the columns of the next k steps, translated while these run
    static void ahead(const args &A, const sweep &S, std::uint32_t lo, std::uint32_t hi) {
        const std::uint32_t end = std::min<std::uint64_t>(A.m, std::uint64_t{S.i} + 2 * S.k);
        for (std::uint32_t c = S.i + S.k; c < end; ++c)
            for (unsigned k = 0; k < K::planes; ++k)
                prefetch_pages(A.L[k] + at(lo, c, A.n), std::size_t{hi - lo} * sizeof(double));
    }

    // rows [lo, hi), at most phase_stage_rows, through the sweep's steps with their columns of L
    // into the stage
    static void staged(const args &A, sweep &S, std::uint32_t lo, std::uint32_t hi) {
        elem *G = K::elems(A.G);
        const std::size_t R = phase_stage_rows;
        if (one_sweep_runs(A)) {
            for (std::uint32_t s = 0; s < S.k; ++s)
                sweep_step(A, S.W[s], S.stage + s * R - lo, false, lo, hi);
            return;
        }
        for (std::uint32_t s = 0; s < S.k; ++s) {
            work<K> W = S.W[s];
            W.L.mode = sink_mode::stage;
            for (unsigned c = 0; c < K::planes; ++c)
                W.L.plane[c] = S.stage + (K::planes * s + c) * R - lo;
            pass(G, A.ld, lo, hi, W);
        }
    }

    // the triangle's k columns of L, rows [a, a + rows), from the stage the head steps left them in
    // (for the substitution: diag and its steps on the triangle's rows of B, y(j) left in row j)
    static void put_triangle(const args &A, double *stage, std::uint32_t a, std::uint32_t k,
                             std::uint32_t rows) {
        if (A.forward != nullptr) {
            for (std::uint32_t s = 0; s < k; ++s) {
                const double *re = stage_column(stage, s, 0);
                if constexpr (K::planes == 1) {
                    real_forward_step([re, a](std::uint32_t r) { return re[r - a]; }, a + rows,
                                      a + s, *A.forward);
                } else {
                    const double *im = stage_column(stage, s, 1);
                    complex_forward_step(
                        [re, im, a](std::uint32_t r) { return cplx{re[r - a], im[r - a]}; },
                        a + rows, a + s, *A.forward);
                }
            }
            return;
        }
        for (std::uint32_t s = 0; s < k; ++s)
            for (unsigned c = 0; c < K::planes; ++c)
                put_lines(A.L[c] + at(a, a + s, A.n), stage_column(stage, s, c), rows, A.stores);
    }

    static void zeros(const args &A, std::uint32_t i, std::uint32_t k, std::uint32_t z0,
                      std::uint32_t z1) {
        if (A.forward != nullptr) return; // no L
        for (std::uint32_t s = 0; s < k; ++s)
            for (unsigned c = 0; c < K::planes; ++c)
                put_lines(A.L[c] + at(z0, i + s, A.n), nullptr, z1 - z0, A.stores);
    }

    static void fence() { drain_streams(); }
};

} // namespace quorvel
