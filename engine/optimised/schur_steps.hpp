// The step loop of the generalized Schur recursion, generic over the number kind: it orders the
// J-norm test, the step (reduction and column of L), the product and d(i), or, for a caller that
// asks for threads, hands the whole call to the phases on a team of threads.
#pragma once

#include "phase_ops.hpp"
#include "phases.hpp"
#include "processor.hpp"
#include "products.hpp"
#include "step.hpp"
#include "streams.hpp"
#include "team_size.hpp"
#include "tuning.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quorvel {

// how a driver call stores L
enum class factor_stores {
    by_size, // past the caches from K::stream_from doubles on, ordinary stores below
    streamed // past the caches whatever the size
};

// when a driver call makes its row sums P and N
enum class sums_made {
    always,     // from step 0, in every call that asks for them
    both_signs  // only once a step's sign differs from step 0's: on the caller's thread, the
                // columns before it are summed then (factor_row_sums, the same bits) and the
                // steps from it on add their squares; a team makes them from the start anyway
};

// one driver call: F, G (n x (p+q)), m steps, the arrays of L (one real, two complex) and d
struct driver_call {
    sparse_operator F;
    double *G;
    std::uint32_t p, q, n, m;
    double *L[2];
    double *d;
    // threads the call may use where the phases take it: 1 the caller's alone (the drivers of the
    // contract), 0 the processors the caller may run on, k at most k; never more than max_team
    unsigned threads = 1;
    factor_stores stores = factor_stores::by_size;
    // n doubles each or null: the row sums of |L(r,j)|^2 over the positive (P) and the negative
    // (N) steps, one running sum per row in step order (row_sums.hpp)
    double *P = nullptr, *N = nullptr;
    sums_made sums = sums_made::always;
    // or null: the largest |L(r,j)| over the completed columns, as row_sums.hpp's peak
    double *peak = nullptr;
};

// the reduction of row i alone, as exported: nothing written to L, the scratch as stated
template <class K>
void reduce_row(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                double *v, side sign) {
    step_state<K> S;
    step_args a;
    a.G = G;
    a.p = p;
    a.q = q;
    a.n = n;
    a.i = i;
    a.end = n;
    a.sign = sign;
    a.v = v;
    a.scratch = scratch_use::as_stated;
    step(S, a);
}

// The drivers' columns: column i of L into the caller's L, rows 0..i-1 as exact zeros, stored or
// streamed past the caches.  A policy of the step loop, which asks it where each column goes and
// tells it when the step is done.
template <class K> struct factor_columns {
    double *const *L; // one plane real, the real and the imaginary parts complex
    std::uint32_t n, m;
    store_mode stores;

    column_sink sink(std::uint32_t i) const {
        column_sink c;
        c.mode = stores == store_mode::streamed ? sink_mode::stream : sink_mode::store;
        for (unsigned k = 0; k < K::planes; ++k) c.plane[k] = L[k] + at(0, i, n);
        return c;
    }
    std::uint32_t zeros_from(std::uint32_t) const { return 0; }
    // column i is done: the pages of column i + 2 are translated while step i + 1 runs
    void taken(std::uint32_t i) const {
        if (i + 2 >= m) return;
        for (unsigned k = 0; k < K::planes; ++k)
            prefetch_pages(L[k] + at(0, i + 2, n), std::size_t{n} * sizeof(double));
    }
    // rows from r on of column i are +0, left so by a step that did not touch them
    void zero_rows(std::uint32_t i, std::uint32_t r) const {
        for (unsigned k = 0; k < K::planes; ++k) put_zeros(L[k] + at(r, i, n), n - r, stores);
    }
    static constexpr bool takes_zero_rows = true;
    // P and N over columns 0..k-1 as the fused steps would have made them, read back from L
    void sums_so_far(std::uint32_t k, const double *d, double *P, double *N) const {
        if (stores == store_mode::streamed) drain_streams(); // before this thread reads L
        factor_row_sums(L[0], K::planes > 1 ? L[1] : nullptr, d, n, k, 0, n, P, N);
    }
};

// a policy of columns that keeps no L has no sums to catch up on (its calls make them always)
template <class Columns>
void sums_so_far(const Columns &, std::uint32_t, const double *, double *, double *) {}
template <class K>
void sums_so_far(const factor_columns<K> &columns, std::uint32_t k, const double *d, double *P,
                 double *N) {
    columns.sums_so_far(k, d, P, N);
}

// whether a policy of columns takes the rows of +0 that a step leaves alone (zero_rows(i, r));
// a policy without it has every step go through every row
template <class Columns, class = void> struct takes_zero_rows {
    static constexpr bool value = false;
};
template <class Columns>
struct takes_zero_rows<Columns, decltype(void(Columns::takes_zero_rows))> {
    static constexpr bool value = Columns::takes_zero_rows;
};

// The first row from which every row of G holds +0 in every column, where F is a shift fused
// into the pass and all its values are finite (n: none, or another F).  Under a step whose
// transforms are finite such rows stay +0, and the shift moves the pivot column's nonzeros down
// by delta rows a step; so the step loop leaves them alone (the sparse entries of a Toeplitz
// generator that decays to zero, for one).
inline std::uint32_t zero_rows(const shift_product &F, const double *G, std::size_t doubles_per_row,
                               std::uint32_t n) {
    if (!F.active()) return n;
    for (std::uint32_t r = F.delta; r < n; ++r)
        if (!std::isfinite(F.value[0][r - F.delta])) return n;
    std::uint32_t live = 0;
    for (std::size_t c = 0; c < doubles_per_row; ++c) {
        const double *col = G + c * n;
        std::uint32_t r = n;
        while (r > live && std::signbit(col[r - 1]) == 0 && col[r - 1] == 0.0) --r; // +0
        live = r;
    }
    return live;
}

// Steps 0..m-1 on the caller's thread: each the J-norm test, the step (reduction and column i,
// sent where `columns` says), the product, columns.taken(i) and d(i); 2 at the first step with a
// zero/NaN J-norm.  scratch: max(p, q, n, 1) elements.  The peak and the row sums where the call
// asks for them.
template <class K, class Columns>
std::int32_t caller_steps(const driver_call &C, Columns &columns, typename K::elem *scratch,
                          const product_plan &plan, const shift_product &shift,
                          std::int64_t &peak) {
    using elem = typename K::elem;
    const std::uint32_t p = C.p, q = C.q, n = C.n;
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    std::size_t first = 0; // running position of row i's first entry of F
    // rows from `live` on hold +0 in every column (n: not known to)
    std::uint32_t live = K::planes == 1 && takes_zero_rows<Columns>::value
                             ? zero_rows(shift, C.G, std::size_t{p} + q, n)
                             : n;
    // p = q = 1: rows from which each column holds only zeros, as the steps find them
    std::uint32_t zeros_below[2] = {n, n};
    // whether the steps add their squares to P and N (with sums_made::both_signs, from the first
    // step whose sign is not step 0's)
    bool summing = C.sums == sums_made::always || (C.P == nullptr && C.N == nullptr);
    for (std::uint32_t i = 0; i < C.m; ++i) {
        const double s = K::jnorm(C.G, p, q, n, i);
        if (!(s > 0.0) && !(s < 0.0)) return 2; // +0, -0 or NaN: a zero leading minor
        if (!summing && i > 0 && (s > 0.0) != (C.d[0] > 0.0)) {
            sums_so_far(columns, i, C.d, C.P, C.N);
            summing = true;
        }
        // column i in the same pass as the reduction of rows i..n-1
        step_state<K> S;
        step_args a;
        a.G = C.G;
        a.p = p;
        a.q = q;
        a.n = n;
        a.i = i;
        a.end = n;
        a.sign = s > 0.0 ? side::positive : side::negative;
        a.v = reinterpret_cast<double *>(scratch);
        a.L = columns.sink(i);
        if (summing) a.L.sum = s > 0.0 ? C.P : C.N;
        if (C.peak != nullptr) a.L.peak = &peak;
        a.zeros_from = columns.zeros_from(i);
        a.F = shift;
        if (p == 1 && q == 1) a.zeros_below = zeros_below;
        if (live < n)
            a.zero_from = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(n, std::uint64_t{live} + shift.delta));
        live = step(S, a);
        if constexpr (takes_zero_rows<Columns>::value) // +0 in the pivot column there
            if (live < n) columns.zero_rows(i, live);
        if (!shift.active()) { // rows i..n-1 of F * pivot
            elem *pivot = K::elems(C.G) + at(0, s > 0.0 ? 0 : last, n);
            advance<K>(plan, n, C.F, i, first, pivot, scratch);
        }
        columns.taken(i);
        C.d[i] = s > 0.0 ? 1.0 : -1.0;
        first += C.F.counts[i] > 0 ? static_cast<std::size_t>(C.F.counts[i]) : 0;
    }
    return 0;
}

// the steps on the caller's thread, and the call's peak as a double where it asks for one
template <class K, class Columns>
std::int32_t step_loop(const driver_call &C, Columns &columns, typename K::elem *scratch,
                       const product_plan &plan, const shift_product &shift) {
    std::int64_t peak = 0;
    const std::int32_t code = caller_steps<K>(C, columns, scratch, plan, shift, peak);
    if (C.peak != nullptr) *C.peak = from_bits(peak);
    return code;
}

// the shift product a step fuses into its pass: F a shift by at most a row block
inline shift_product fused_shift(const product_plan &plan, const sparse_operator &F) {
    shift_product shift;
    if (plan.how == product_plan::form::shift && plan.delta <= row_block) {
        shift.value[0] = F.value[0];
        shift.value[1] = F.value[1];
        shift.delta = plan.delta;
    }
    return shift;
}

// The call on a team of `threads` (the phases), with the row sums where they are asked for (each
// task adds the squares of the entries of L it writes); -1 where the team's state could not be
// had, nothing done
template <class K>
std::int32_t team_call(const driver_call &C, const shift_product &shift, store_mode stores,
                       unsigned threads) {
    typename phase_ops<K>::args A{C.G, C.p, C.q, C.n, C.n, {C.L[0], C.L[1]}, shift, stores};
    A.m = C.m;
    for (double *sum : {C.P, C.N})
        if (sum != nullptr) std::fill(sum, sum + C.n, 0.0);
    A.P = C.P;
    A.N = C.N;
    std::atomic<std::int64_t> peak{0};
    if (C.peak != nullptr) A.peak = &peak;
    const std::int32_t code = run_phases<phase_ops<K>>(A, C.m, C.d, threads);
    if (C.peak != nullptr && code >= 0) *C.peak = from_bits(peak.load());
    return code;
}

// m steps on G: column i of L and d(i) from row i, or 2 at the first step with a zero/NaN J-norm
template <class K> std::int32_t schur_steps(const driver_call &C) {
    using elem = typename K::elem;
    const std::uint32_t p = C.p, q = C.q, n = C.n, m = C.m;
    const std::size_t len = std::max({p, q, n});
    // one allocation for the whole call; at least one element, so that p = q = n = 0 succeeds
    elem *scratch = static_cast<elem *>(std::malloc(std::max<std::size_t>(len, 1) * sizeof(elem)));
    if (scratch == nullptr) return 1;
    const store_mode stores = C.stores == factor_stores::streamed ||
                                      std::size_t{n} * m * K::planes >= K::stream_from
                                  ? store_mode::streamed
                                  : store_mode::cached;
    const product_plan plan = plan_product(n, C.F.counts, C.F.cols);
    const shift_product shift = fused_shift(plan, C.F); // formed in the reduction's pass
    const unsigned threads = call_team<K>(C.threads, plan, p, q, n, m);
    if (threads >= 2) {
        const fused_operator team_F(plan, shift, n, C.F);
        const std::int32_t code =
            team_F.ready() ? team_call<K>(C, team_F.product, stores, threads) : -1;
        if (code >= 0) {
            std::free(scratch);
            return code;
        }
        // no room for the team's state: the caller's thread alone
    }
    for (double *sum : {C.P, C.N}) // the fused steps add to them
        if (sum != nullptr) std::fill(sum, sum + n, 0.0);
    factor_columns<K> columns{C.L, n, m, stores};
    const std::int32_t code = step_loop<K>(C, columns, scratch, plan, shift);
    if (stores == store_mode::streamed) drain_streams(); // before the caller reads L
    std::free(scratch);
    return code;
}

} // namespace quorvel
