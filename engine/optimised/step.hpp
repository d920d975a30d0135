// One step of the recursion on blocks of rows, generic over the number kind: the pass over the
// rows, what it does to each block, and the step that plans the transform on row i.
//
// The rows of a part reflection and of the OD rotation are independent of one another, and each
// row's own arithmetic (its running sum t over the part's columns, in column order, each term
// divided by s on its own) is what fixes its bits.  So a block of rows may be processed one
// column at a time: the loops then run down contiguous memory, one row per vector lane, and each
// lane still performs exactly the operations of its row in their order.  The block stays in the
// first level cache between the loops of the part reflections, the rotation and the copy into L.
#pragma once

#include "pair_step.hpp"
#include "processor.hpp"
#include "reciprocal.hpp"
#include "row_sums.hpp"
#include "side.hpp"
#include "sink.hpp"
#include "streams.hpp"
#include "tuning.hpp"
#include "work.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// what the caller's scratch vector holds on return
enum class scratch_use {
    working,  // whatever the step left there (the drivers, which do not read it)
    as_stated // what the stated reduction leaves: the two builders' vectors, one after the other
};

// one step: row i's transform on rows [i, end) of G (n rows to a column, which is also the
// stride of G), the column of L from row zeros_from on, and the fused shift product
struct step_args {
    double *G = nullptr;
    std::uint32_t p = 0, q = 0, n = 0;
    std::uint32_t i = 0, end = 0;
    side sign = side::positive;
    double *v = nullptr; // scratch of max(p, q, 1) elements; used for wide generators only
    scratch_use scratch = scratch_use::working;
    column_sink L;            // planes at row 0 of column i
    std::uint32_t zeros_from = 0;
    shift_product F;
    // rows [zero_from, end) hold +0 in every column, and F's values are finite: where the step's
    // transforms keep +0 (K::keeps_zeros), it leaves those rows alone (past end: nothing known)
    std::uint32_t zero_from = ~std::uint32_t{0};
    // p = q = 1: zeros_below[c] is a row from which column c of G holds only zeros of either sign
    // (n: none known), read and kept up to date by the step; null where nobody keeps them
    std::uint32_t *zeros_below = nullptr;
};

// row r of a banded F times a column whose row c is value(c): 0 + the terms in stored order, as
// the exported sparse product forms them
template <class K, class Value>
QUORVEL_INLINE typename K::elem banded_row(const shift_product &F, std::uint32_t r, Value value) {
    typename K::elem s = K::zero();
    for (std::size_t k = F.start[r]; k < F.start[r + 1]; ++k)
        K::add_term(s, value(static_cast<std::uint32_t>(F.cols[k] - 1)), F.value, k);
    return s;
}

// rows [b, e) of the pivot column x <- F x for a banded F, from the values before the product in
// the window (rows b - delta .. e - 1), which then moves down by the block
template <class K>
void banded_rows(typename K::elem *x, std::uint32_t b, std::uint32_t e, const work<K> &W) {
    const std::uint32_t len = e - b, delta = W.F.delta, above = b - delta; // wraps below row delta
    const double *const src[2] = {W.window[0], K::planes > 1 ? W.window[1] : nullptr};
    for (std::uint32_t r = b; r < e; ++r) // every column read lies in rows r - delta .. r - 1
        x[r] = banded_row<K>(W.F, r, [&](std::uint32_t c) { return K::join(src, c - above); });
    for (unsigned k = 0; k < K::planes; ++k)
        for (std::uint32_t r = 0; r < delta; ++r) W.window[k][r] = W.window[k][len + r];
}

// rows [b, e) of the pivot column x <- 0 + x(r - delta) f(r - delta), 0 above row delta, from
// the values before the product in the window, which then moves down by the block
template <class K>
QUORVEL_INLINE void shift_rows(typename K::elem *__restrict x, std::uint32_t b, std::uint32_t e,
                               const work<K> &W) {
    if (W.F.banded()) return banded_rows(x, b, e, W);
    const std::uint32_t len = e - b, delta = W.F.delta;
    std::uint32_t r0 = 0;
    for (; r0 < len && b + r0 < delta; ++r0) x[b + r0] = K::zero(); // empty rows of F
    if (r0 < len) {
        typename K::elem *__restrict y = x + b + r0;
        const double *const src[2] = {W.window[0] + r0, K::planes > 1 ? W.window[1] + r0 : nullptr};
        const double *const val[2] = {W.F.value[0] + (b + r0 - delta),
                                      K::planes > 1 ? W.F.value[1] + (b + r0 - delta) : nullptr};
        for (std::uint32_t r = 0; r < len - r0; ++r) y[r] = K::shifted(K::join(src, r), val, r);
    }
    for (unsigned k = 0; k < K::planes; ++k)
        for (std::uint32_t r = 0; r < delta; ++r) W.window[k][r] = W.window[k][len + r];
}

// peak = max(peak, pattern of |x|) over a block's values of L, each plane of `out` in turn
template <class K>
QUORVEL_INLINE void add_block_peak(std::int64_t &peak, double *const out[2], std::uint32_t len) {
    for (unsigned k = 0; k < K::planes; ++k) add_peak(peak, out[k], len);
}

// one block of rows [b, e) through the work of a pass
template <class K>
QUORVEL_INLINE void block(typename K::elem *G, std::size_t n, std::uint32_t b, std::uint32_t e,
                          work<K> &W) {
    using elem = typename K::elem;
    const std::uint32_t len = e - b;
    elem *pivot = G + W.pivot * n + b;
    // where the kernels leave the pivot's rows: the window ahead of the product, else the pivot
    // column itself where it is already a plane of L, else a buffer of the block's own
    const bool to_out = W.window[0] != nullptr;
    double own[K::planes][row_block];
    double *out[2] = {nullptr, nullptr};
    for (unsigned k = 0; k < K::planes; ++k)
        out[k] = to_out ? W.window[k] + W.F.delta
                        : K::column_is_plane ? reinterpret_cast<double *>(pivot) : own[k];
    if (W.pair()) {
        if (W.L.from_sweep(K::pair_without_rotation) && K::vector_pair(G, n, b, len, W, out, to_out)) {
            // the complex sweep leaves the pivot in G but for the window
            const bool in_out = to_out || K::column_is_plane;
            if (W.L.sum != nullptr) {
                if (in_out)
                    add_squares(W.L.sum + b, out[0], K::planes > 1 ? out[1] : nullptr, len);
                else
                    add_interleaved_squares(W.L.sum + b, reinterpret_cast<const double *>(pivot), len);
            }
            if (W.L.peak != nullptr) {
                if (in_out)
                    add_block_peak<K>(*W.L.peak, out, len);
                else
                    add_peak(*W.L.peak, reinterpret_cast<const double *>(pivot), 2 * std::size_t{len});
            }
            if (to_out) shift_rows(G + W.pivot * n, b, e, W);
            return;
        }
        K::fused_pair(G, n, b, len, W, out, to_out);
    } else {
        for (const part<elem> *P : {W.pos, W.neg})
            if (P != nullptr && P->w > 0) {
                if (P->reciprocal)
                    K::template reflect<true>(G, n, b, len, *P);
                else
                    K::template reflect<false>(G, n, b, len, *P);
            }
        if (W.rotate) K::od_rows(G + W.x * n + b, G + W.y * n + b, len, W.rot);
        K::gather(pivot, out, len);
    }
    if (W.L.active()) {
        const std::uint32_t z = W.zeros_share();
        for (unsigned k = 0; k < K::planes; ++k) {
            put(W.L.plane[k] + b, out[k], len, W.L.stores());
            put_zeros(W.L.plane[k] + W.zeros_done, z, W.L.stores());
        }
        W.zeros_done += z;
        if (W.L.sum != nullptr) // the block's |L(r,i)|^2 while it is in the first level cache
            add_squares(W.L.sum + b, out[0], K::planes > 1 ? out[1] : nullptr, len);
        if (W.L.peak != nullptr) add_block_peak<K>(*W.L.peak, out, len);
    }
    if (to_out) shift_rows(G + W.pivot * n, b, e, W);
}

// The pass has internal linkage: the load-time resolver of a function compiled for two targets
// would otherwise be exported from the library, whatever its visibility says.
namespace {

// rows [begin, end) in blocks; with L streamed, the blocks are cut on the 64-byte lines of L
template <class K>
QUORVEL_CLONES void pass(typename K::elem *G, std::uint32_t n, std::uint32_t begin,
                         std::uint32_t end, work<K> &W) {
    std::uint32_t b = begin;
    if (W.L.mode == sink_mode::stream && b < end) {
        const auto lane = (reinterpret_cast<std::uintptr_t>(W.L.plane[0] + b) & (line_bytes - 1)) /
                          sizeof(double);
        if (lane != 0) {
            const std::uint32_t e = std::min<std::uint32_t>(
                end, b + static_cast<std::uint32_t>(line_bytes / sizeof(double) - lane));
            block(G, n, b, e, W);
            b = e;
        }
    }
    while (b < end) {
        const std::uint32_t e = end - b < row_block ? end : b + row_block;
        block(G, n, b, e, W);
        b = e;
    }
}

} // namespace

// v <- Householder vector of row i's part (of its conjugate, complex), and its s = v^H v (one
// running sum)
template <class K>
void build(part<typename K::elem> &P, typename K::elem *v, const typename K::elem *G,
           std::uint32_t n, std::uint32_t i, void (*builder)(double *, std::uint32_t)) {
    for (std::uint32_t k = 0; k < P.w; ++k) v[k] = K::householder_input(G[at(i, P.c0 + k, n)]);
    if (P.w != 1 || !K::width_one_vector(v[0], v[0])) builder(reinterpret_cast<double *>(v), P.w);
    double s = 0.0;
    for (std::uint32_t k = 0; k < P.w; ++k) s = s + K::abs2(v[k]);
    P.v = v;
    P.s = s;
    P.reciprocal = exact_reciprocal(s, &P.rs);
}

// one step's working state: both Householder vectors (and room for the 1.0 of an empty negative
// part), the parts, what each block undergoes, and the window of the fused product
template <class K> struct step_state {
    typename K::elem both[fused_width + 1];
    part<typename K::elem> pos, neg;
    work<K> W;
    double window[K::planes][2 * row_block];
};

// The rows of the other column y (column c of G) that a step of p = q = 1 must go through:
// rows i+1 .. end-1, or, where its reflection maps each zero of either sign onto itself and it has
// no rotation (`zeros_stay`), only those above the last that is not zero.  Keeps A.zeros_below up
// to date: y's zeros stay where they are in such a step, and are not known after any other; the
// pivot column's are not known either, as the shift moves them.
inline std::uint32_t other_rows(const step_args &A, std::size_t c, const double *y,
                                std::uint32_t end, bool zeros_stay) {
    std::uint32_t *below = A.zeros_below;
    if (below == nullptr) return end;
    below[1 - c] = A.n;
    if (!zeros_stay) {
        below[c] = A.n;
        return end;
    }
    std::uint32_t r = std::min(below[c], end); // rows from there on hold zeros
    while (r > A.i + 1 && y[r - 1] == 0.0) --r;
    below[c] = r;
    return r;
}

// p = q = 1 with F the down-shift by one row and a column of L to write (on 8 bytes, if it is
// streamed): row i's Householder vectors, its reflections and rotation, then the rows below in one
// sweep (pair_step.hpp).  The same operations as the passes of step() on every row, the same end,
// and S left as step() leaves it: the transform in S.W, the pivot of row end-1 in the window.
// false, with nothing done, where the step is of another kind.
template <class K> bool shift_step(step_state<K> &S, const step_args &A, std::uint32_t &end) {
    const bool stream = A.L.mode == sink_mode::stream;
    if (A.p != 1 || A.q != 1 || !A.F.active() || A.F.banded() || A.F.delta != 1 || !A.L.from_sweep(true) ||
        A.scratch != scratch_use::working || (stream && !aligned(A.L.plane[0], sizeof(double))) ||
        !K::shift_sweeps())
        return false;
    const std::uint32_t n = A.n, i = A.i;
    const bool positive = A.sign == side::positive;
    part<double> &pos = S.pos, &neg = S.neg;
    pos.w = neg.w = 1;
    neg.c0 = 1;
    build<K>(pos, S.both, A.G, n, i, K::householder_first);
    build<K>(neg, S.both + 1, A.G, n, i, K::householder_last);
    work<K> &W = S.W;
    W.pos = &pos;
    W.neg = &neg;
    W.pivot = W.x = positive ? 0 : 1;
    W.y = positive ? 1 : 0;
    double *x = A.G + W.x * n, *y = A.G + W.y * n;
    const part<double> &X = positive ? pos : neg, &Y = positive ? neg : pos;
    double a = x[i], b = y[i];
    K::reflect_pair(a, b, X, Y);
    W.rotate = K::plan_rotation(a, b, W.rot);
    end = A.zero_from < A.end && K::keeps_zeros(pos, neg, W.rotate, W.rot) ? A.zero_from : A.end;
    if (W.rotate) K::od(a, b, W.rot.d, a, b);
    const double *f = A.F.value[0];
    double *L = A.L.plane[0];
    y[i] = b;
    store_one(L + i, a, stream);
    if (A.L.sum != nullptr) A.L.sum[i] = A.L.sum[i] + a * a;
    if (A.L.peak != nullptr) *A.L.peak = std::max(*A.L.peak, magnitude_bits(a));
    x[i] = i >= 1 ? 0.0 + x[i - 1] * f[i - 1] : 0.0;
    const std::uint32_t y_end = other_rows(A, W.y, y, end, !W.rotate && K::keeps_own_zeros(Y));
    const shift_sweep sweep{x, y, f, L, A.zeros_from, i, end, y_end, a, X.v[0], X.divisor(),
                            Y.v[0], Y.divisor(), W.rotate ? W.rot.d : 0.0, A.L.sum,
                            A.L.peak};
    S.window[0][0] = K::shift_rows(sweep, X.reciprocal, Y.reciprocal, W.rotate, stream);
    return true;
}

// Step i on rows [i, end): the reduction, L(zeros_from..end-1, i) and the fused shift product.
// S keeps the step's transform and, in its window, the pivot values of the delta rows above the
// end.  Returns the end: A.end, or A.zero_from where the rows from there on were left alone.
template <class K> std::uint32_t step(step_state<K> &S, const step_args &A) {
    using elem = typename K::elem;
    if constexpr (K::steps_in_one_sweep) {
        std::uint32_t end = 0;
        if (shift_step(S, A, end)) return end;
    }
    if (A.zeros_below != nullptr) // not kept by the passes below
        A.zeros_below[0] = A.zeros_below[1] = A.n;
    elem *G = K::elems(A.G);
    const std::uint32_t p = A.p, q = A.q, n = A.n, i = A.i;
    std::uint32_t end = A.end;
    const bool positive = A.sign == side::positive;
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    const bool fused = static_cast<std::size_t>(p) + q <= fused_width;
    elem *v = reinterpret_cast<elem *>(A.v);
    elem *vp = fused ? S.both : v, *vn = fused ? S.both + p : v;
    part<elem> &pos = S.pos, &neg = S.neg;
    pos.w = p;
    neg.w = q;
    neg.c0 = p;
    work<K> &W = S.W;
    W.pivot = positive ? 0 : last;

    build<K>(pos, vp, G, n, i, K::householder_first);
    if (fused) {
        build<K>(neg, vn, G, n, i, K::householder_last); // row i's negative part is not yet touched
        W.pos = &pos;
        W.neg = &neg;
        pass(G, n, i, i + 1, W); // row i first: the rotation needs its pivots
    } else {
        W.pos = &pos;
        pass(G, n, i, end, W);
        build<K>(neg, vn, G, n, i, K::householder_last);
        W.pos = nullptr;
        W.neg = &neg;
        pass(G, n, i, end, W);
    }

    // the rotation of columns 0 and p+q-1, x keeping its pivot; with one column the reflection
    // has done it all
    W.x = positive ? 0 : last;
    W.y = positive ? last : 0;
    W.rotate = last != 0 && K::plan_rotation(G[at(i, W.x, n)], G[at(i, W.y, n)], W.rot);
    // rows of +0 stay +0 under finite transforms: each term of t is +-0, t = 0.0 + ... = +0,
    // +0 - (+-0) = +0, and the rotation's g and f are +0; F's finite values give 0 + (+0) f = +0.
    // (A wider generator has had its positive part reflected in every row already.)
    if (fused && A.zero_from < end && K::keeps_zeros(pos, neg, W.rotate, W.rot)) end = A.zero_from;
    const part<elem> *reflections[2] = {W.pos, W.neg};
    W.pos = W.neg = nullptr;
    W.L = A.L;
    pass(G, n, i, i + 1, W); // row i: rotation and copy only
    if (fused) {
        W.pos = reflections[0];
        W.neg = reflections[1];
    }
    if (W.L.active()) { // the zeros of rows zeros_from..i-1, a share with each block below
        const std::uint32_t blocks = (end - i - 1) / row_block + 1;
        W.zeros_done = A.zeros_from;
        W.zeros_end = i;
        constexpr std::uint32_t line = line_bytes / sizeof(double); // whole lines of zeros
        W.zeros_per_block = ((i - A.zeros_from) / blocks + line) & ~(line - 1);
        // single zeros up to the first line, which is a boundary of every vector of the sweeps
        while (W.zeros_done < i && !aligned(W.L.plane[0] + W.zeros_done, line_bytes)) {
            for (unsigned k = 0; k < K::planes; ++k)
                put_zeros(W.L.plane[k] + W.zeros_done, 1, W.L.stores());
            ++W.zeros_done;
        }
    }
    if (A.F.active()) { // the product of row i, and the window above row i + 1
        const std::uint32_t delta = A.F.delta;
        elem *x = G + W.pivot * n;
        double *const window[2] = {S.window[0], K::planes > 1 ? S.window[K::planes - 1] : nullptr};
        for (std::uint32_t r = 0; r < delta; ++r)
            K::split(i + 1 + r >= delta ? x[i + 1 + r - delta] : K::zero(), window, r);
        if (A.F.banded()) // row i reads rows above it only, which this step leaves alone
            x[i] = banded_row<K>(A.F, i, [x](std::uint32_t c) { return x[c]; });
        else
            x[i] = i >= delta ? K::shifted(x[i - delta], A.F.value, i - delta) : K::zero();
        W.F = A.F;
        W.window[0] = window[0];
        W.window[1] = window[1];
    }
    pass(G, n, i + 1, end, W);
    if (W.L.active())
        for (unsigned k = 0; k < K::planes; ++k)
            put_zeros(W.L.plane[k] + W.zeros_done, W.zeros_end - W.zeros_done, W.L.stores());

    if (A.scratch == scratch_use::as_stated && fused) { // as the builders leave it, in turn
        if (p > 0) std::copy(vp, vp + p, v);
        else K::set_unit(v[0]);
        if (q > 0) std::copy(vn, vn + q, v);
        else K::set_unit(v[0]);
    }
    return end;
}

} // namespace quorvel
