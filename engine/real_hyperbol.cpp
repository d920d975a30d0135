// Real proper-form reduction of generator row i: two part reflections and one OD rotation, applied
// to blocks of rows column by column.
#include "layout.hpp"
#include "phases.hpp"
#include "quorvel.h"
#include "reduce.hpp"
#include "row_blocks.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

#define QUORVEL_INLINE inline __attribute__((always_inline))

// one part reflection, rows * (I - 2 v v'/s), over the w columns from c0
struct part {
    const double *v = nullptr;
    std::uint32_t w = 0;
    std::size_t c0 = 0;
    double s = 0.0, rs = 0.0; // s = v'v; rs = 1/s where that is exact
    bool reciprocal = false;
};

// what one pass does to each block of rows, in this order
struct work {
    const part *pos = nullptr, *neg = nullptr; // part reflections, or none
    bool rotate = false;
    std::size_t x = 0, y = 0; // rotation: x keeps its pivot, y loses it
    double d = 0.0;
    std::size_t pivot = 0;
    // column i of L: the pivot column's rows as the rotation leaves them, and the zeros of rows
    // 0..i-1 spread over the blocks so that the stores to memory keep pace with the arithmetic
    double *L = nullptr;
    bool stream = false;
    std::uint32_t zeros_done = 0, zeros_end = 0, zeros_per_block = 0;
    // with F a shift by delta rows (values fvals), also the product of the pivot column; the
    // window holds the pivot's values before the product: rows b - delta .. b - 1 above the
    // block, then the block's own
    const double *fvals = nullptr;
    std::uint32_t delta = 0;
    double *window = nullptr;
};

// ((g * 2) * v_k) / s, or the same quotient as a product by 1/s when s is a power of two.  `q` is
// s or 1/s, passed by value so that no store into G can be taken to change it.
template <bool reciprocal>
QUORVEL_INLINE double term(double g, double vk, double q) {
    return reciprocal ? ((g * 2.0) * vk) * q : ((g * 2.0) * vk) / q;
}

template <bool reciprocal> QUORVEL_INLINE double divisor(const part &P) {
    return reciprocal ? P.rs : P.s;
}

// per row r of the block: t = sum_k ((G(r,c0+k) * 2) * v_k) / s in k order, then
// G(r,c0+k) = G(r,c0+k) - t v_k; the rows run in the vector lanes
template <bool reciprocal>
QUORVEL_INLINE void reflect(double *G, std::size_t n, std::size_t b, std::uint32_t len,
                            const part &P) {
    const double q = divisor<reciprocal>(P);
    if (P.w == 1) { // one column: t and the update in one sweep
        double *__restrict g = G + P.c0 * n + b;
        const double v0 = P.v[0];
        for (std::uint32_t r = 0; r < len; ++r) {
            const double t = 0.0 + term<reciprocal>(g[r], v0, q);
            g[r] = g[r] - t * v0;
        }
        return;
    }
    double t[row_block];
    {
        const double *__restrict g = G + P.c0 * n + b;
        const double v0 = P.v[0];
        for (std::uint32_t r = 0; r < len; ++r) t[r] = 0.0 + term<reciprocal>(g[r], v0, q);
    }
    for (std::uint32_t k = 1; k < P.w; ++k) {
        const double *__restrict g = G + (P.c0 + k) * n + b;
        const double vk = P.v[k];
        for (std::uint32_t r = 0; r < len; ++r) t[r] = t[r] + term<reciprocal>(g[r], vk, q);
    }
    for (std::uint32_t k = 0; k < P.w; ++k) {
        double *__restrict g = G + (P.c0 + k) * n + b;
        const double vk = P.v[k];
        for (std::uint32_t r = 0; r < len; ++r) g[r] = g[r] - t[r] * vk;
    }
}

// OD update of x against y: g = ((x - y)/2) d, f = ((x + y)/2)/d, x = g + f, y = f - g
QUORVEL_INLINE void od_rows(double *__restrict x, double *__restrict y, std::size_t len, double d) {
    for (std::size_t r = 0; r < len; ++r) {
        const double xr = x[r], yr = y[r];
        const double g = ((xr - yr) * 0.5) * d;
        const double f = ((xr + yr) * 0.5) / d;
        x[r] = g + f;
        y[r] = f - g;
    }
}

// p = q = 1, the Toeplitz case: both width-1 reflections and the rotation in one sweep, each row
// held in registers from its load to its store.  The pivot goes to `out` (the window ahead of
// the product) or back into G.
template <bool rp, bool rn, bool positive, bool to_out>
QUORVEL_INLINE void pair(double *__restrict g0, double *__restrict g1, double *__restrict out,
                         std::uint32_t len, const part &P, const part &N, double d) {
    const double vp = P.v[0], vn = N.v[0], qp = divisor<rp>(P), qn = divisor<rn>(N);
    for (std::uint32_t r = 0; r < len; ++r) {
        double a = g0[r], b = g1[r];
        a = a - (0.0 + term<rp>(a, vp, qp)) * vp;
        b = b - (0.0 + term<rn>(b, vn, qn)) * vn;
        const double x = positive ? a : b, y = positive ? b : a;
        const double g = ((x - y) * 0.5) * d;
        const double f = ((x + y) * 0.5) / d;
        if (to_out) {
            out[r] = g + f;
            (positive ? g1 : g0)[r] = f - g;
        } else {
            g0[r] = positive ? g + f : f - g;
            g1[r] = positive ? f - g : g + f;
        }
    }
}

template <bool rp, bool rn>
QUORVEL_INLINE void pair(double *g0, double *g1, double *out, std::uint32_t len, const work &W) {
    const bool positive = W.x == 0;
    if (out != nullptr)
        positive ? pair<rp, rn, true, true>(g0, g1, out, len, *W.pos, *W.neg, W.d)
                 : pair<rp, rn, false, true>(g0, g1, out, len, *W.pos, *W.neg, W.d);
    else
        positive ? pair<rp, rn, true, false>(g0, g1, out, len, *W.pos, *W.neg, W.d)
                 : pair<rp, rn, false, false>(g0, g1, out, len, *W.pos, *W.neg, W.d);
}

// The p = q = 1 sweep once more, written out in 4-lane vectors so that column i of L and its share
// of zeros leave as streamed stores inside the loop, one or two per four rows, instead of in bursts
// that stall the arithmetic.  The same operations in the same order as `pair`: x + x is x * 2.
// L is 32-byte aligned; `zeros` too, and nz counts its vectors of four zeros.
template <bool rp, bool rn, bool positive, bool to_out>
__attribute__((target("avx2"))) void pair_streamed(double *__restrict g0, double *__restrict g1,
                                                   double *__restrict out, double *__restrict L,
                                                   std::uint32_t len, const part &P,
                                                   const part &N, double d,
                                                   double *__restrict zeros, std::uint32_t nz) {
    const __m256d vp = _mm256_set1_pd(P.v[0]), vn = _mm256_set1_pd(N.v[0]);
    const __m256d qp = _mm256_set1_pd(divisor<rp>(P)), qn = _mm256_set1_pd(divisor<rn>(N));
    const __m256d half = _mm256_set1_pd(0.5), dd = _mm256_set1_pd(d), zero = _mm256_setzero_pd();
    const std::uint32_t steps = len / 4, per_step = steps ? (nz + steps - 1) / steps : 0;
    std::uint32_t z = 0, r = 0;
    for (; r + 4 <= len; r += 4) {
        __m256d a = _mm256_loadu_pd(g0 + r), b = _mm256_loadu_pd(g1 + r);
        __m256d ta = _mm256_mul_pd(_mm256_add_pd(a, a), vp);
        ta = _mm256_add_pd(zero, rp ? _mm256_mul_pd(ta, qp) : _mm256_div_pd(ta, qp));
        a = _mm256_sub_pd(a, _mm256_mul_pd(ta, vp));
        __m256d tb = _mm256_mul_pd(_mm256_add_pd(b, b), vn);
        tb = _mm256_add_pd(zero, rn ? _mm256_mul_pd(tb, qn) : _mm256_div_pd(tb, qn));
        b = _mm256_sub_pd(b, _mm256_mul_pd(tb, vn));
        const __m256d x = positive ? a : b, y = positive ? b : a;
        const __m256d g = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(x, y), half), dd);
        const __m256d f = _mm256_div_pd(_mm256_mul_pd(_mm256_add_pd(x, y), half), dd);
        const __m256d xn = _mm256_add_pd(g, f), yn = _mm256_sub_pd(f, g);
        _mm256_storeu_pd((positive ? g1 : g0) + r, yn);
        _mm256_storeu_pd((to_out ? out : positive ? g0 : g1) + r, xn);
        _mm256_stream_pd(L + r, xn);
        for (std::uint32_t k = 0; k < per_step && z < nz; ++k, ++z)
            _mm256_stream_pd(zeros + 4 * std::size_t{z}, zero);
    }
    for (; r < len; ++r) { // the last rows of the column, one at a time
        double a = g0[r], b = g1[r];
        a = a - (0.0 + term<rp>(a, P.v[0], divisor<rp>(P))) * P.v[0];
        b = b - (0.0 + term<rn>(b, N.v[0], divisor<rn>(N))) * N.v[0];
        const double x = positive ? a : b, y = positive ? b : a;
        const double g = ((x - y) * 0.5) * d;
        const double f = ((x + y) * 0.5) / d;
        (positive ? g1 : g0)[r] = f - g;
        (to_out ? out : positive ? g0 : g1)[r] = g + f;
        L[r] = g + f;
    }
    for (; z < nz; ++z) _mm256_stream_pd(zeros + 4 * std::size_t{z}, zero);
}

// the streamed sweep for this block, if the processor, the alignment and the shape allow it
template <bool rp, bool rn>
QUORVEL_INLINE bool pair_streamed(double *g0, double *g1, double *out, std::uint32_t b,
                                  std::uint32_t len, work &W) {
    static const bool vectors = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    double *L = W.L + b, *zeros = W.L + W.zeros_done;
    const std::uint32_t nz = std::min(W.zeros_end - W.zeros_done, W.zeros_per_block) / 4;
    if (!vectors || !W.stream || (reinterpret_cast<std::uintptr_t>(L) & 31) != 0 ||
        (nz != 0 && (reinterpret_cast<std::uintptr_t>(zeros) & 31) != 0))
        return false;
    const bool positive = W.x == 0;
    if (out != nullptr)
        positive ? pair_streamed<rp, rn, true, true>(g0, g1, out, L, len, *W.pos, *W.neg, W.d, zeros, nz)
                 : pair_streamed<rp, rn, false, true>(g0, g1, out, L, len, *W.pos, *W.neg, W.d, zeros, nz);
    else
        positive ? pair_streamed<rp, rn, true, false>(g0, g1, out, L, len, *W.pos, *W.neg, W.d, zeros, nz)
                 : pair_streamed<rp, rn, false, false>(g0, g1, out, L, len, *W.pos, *W.neg, W.d, zeros, nz);
    W.zeros_done += 4 * nz;
    return true;
}

// rows [b, e) of the pivot column x <- 0 + x(r - delta) * val(r - delta), 0 above row delta,
// from the values before the product in the window, which then moves down by the block
QUORVEL_INLINE void shift_rows(double *__restrict x, std::uint32_t b, std::uint32_t e,
                               const work &W) {
    const std::uint32_t len = e - b, delta = W.delta;
    double *__restrict w = W.window;
    std::uint32_t r0 = 0;
    for (; r0 < len && b + r0 < delta; ++r0) x[b + r0] = 0.0; // empty rows of F
    if (r0 < len) {
        double *__restrict y = x + b + r0;
        const double *__restrict src = w + r0;
        const double *__restrict val = W.fvals + (b + r0 - delta); // running position of row b + r0
        for (std::uint32_t r = 0; r < len - r0; ++r) y[r] = 0.0 + src[r] * val[r];
    }
    for (std::uint32_t r = 0; r < delta; ++r) w[r] = w[len + r];
}

QUORVEL_INLINE void block(double *G, std::size_t n, std::uint32_t b, std::uint32_t e, work &W) {
    const std::uint32_t len = e - b;
    double *pivot = G + W.pivot * n + b;
    double *ahead = W.window != nullptr ? W.window + W.delta : nullptr; // pivot before the product
    if (W.rotate && W.pos != nullptr && W.neg != nullptr && W.pos->w == 1 && W.neg->w == 1) {
        double *g0 = G + b, *g1 = G + n + b;
        const bool rp = W.pos->reciprocal, rn = W.neg->reciprocal;
        if (W.L != nullptr &&
            (rp ? rn ? pair_streamed<true, true>(g0, g1, ahead, b, len, W)
                     : pair_streamed<true, false>(g0, g1, ahead, b, len, W)
                : rn ? pair_streamed<false, true>(g0, g1, ahead, b, len, W)
                     : pair_streamed<false, false>(g0, g1, ahead, b, len, W))) {
            if (ahead != nullptr) shift_rows(G + W.pivot * n, b, e, W);
            return;
        }
        if (rp)
            rn ? pair<true, true>(g0, g1, ahead, len, W) : pair<true, false>(g0, g1, ahead, len, W);
        else
            rn ? pair<false, true>(g0, g1, ahead, len, W) : pair<false, false>(g0, g1, ahead, len, W);
    } else {
        for (const part *P : {W.pos, W.neg})
            if (P != nullptr && P->w > 0) {
                if (P->reciprocal)
                    reflect<true>(G, n, b, len, *P);
                else
                    reflect<false>(G, n, b, len, *P);
            }
        if (W.rotate) od_rows(G + W.x * n + b, G + W.y * n + b, len, W.d);
        if (ahead != nullptr)
            for (std::uint32_t r = 0; r < len; ++r) ahead[r] = pivot[r];
    }
    if (W.L != nullptr) {
        put(W.L + b, ahead != nullptr ? ahead : pivot, len, W.stream);
        const std::uint32_t z = std::min(W.zeros_end - W.zeros_done, W.zeros_per_block);
        put_zeros(W.L + W.zeros_done, z, W.stream);
        W.zeros_done += z;
    }
    if (ahead != nullptr) shift_rows(G + W.pivot * n, b, e, W);
}

// rows [begin, end) in blocks; with L streamed, the blocks are cut on the 64-byte lines of L
__attribute__((target_clones("avx2", "default"))) void pass(double *G, std::uint32_t n,
                                                            std::uint32_t begin, std::uint32_t end,
                                                            work &W) {
    std::uint32_t b = begin;
    if (W.L != nullptr && W.stream && b < end) {
        const auto lane = (reinterpret_cast<std::uintptr_t>(W.L + b) & 63) / sizeof(double);
        if (lane != 0) {
            const std::uint32_t e = std::min<std::uint32_t>(end, b + static_cast<std::uint32_t>(8 - lane));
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

// v <- Householder vector of row i's part, and its s = v'v (one running sum)
void build(part &P, double *v, const double *G, std::uint32_t n, std::uint32_t i,
           void (*builder)(double *, std::uint32_t)) {
    for (std::uint32_t k = 0; k < P.w; ++k) v[k] = G[at(i, P.c0 + k, n)];
    builder(v, P.w);
    double s = 0.0;
    for (std::uint32_t k = 0; k < P.w; ++k) s = s + v[k] * v[k];
    P.v = v;
    P.s = s;
    P.reciprocal = exact_reciprocal(s, &P.rs);
}

// one step's working state: both Householder vectors (and room for the 1.0 of an empty negative
// part), the parts, what each block undergoes, and the window of the fused product
struct step_state {
    double both[fused_width + 1];
    part pos, neg;
    work W;
    double window[2 * row_block];
};

// Step i on rows [i, end): the reduction, L(zeros_from..end-1, i) and the fused shift product.
// S keeps the step's transform and, in its window, the pivot values of the delta rows above `end`.
void real_step(step_state &S, double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
               std::uint32_t i, std::uint32_t end, double *v, bool positive, double *Lcol,
               std::uint32_t zeros_from, bool stream, const double *fvals, std::uint32_t delta,
               bool keep_scratch) {
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    const bool fused = static_cast<std::size_t>(p) + q <= fused_width;
    double *vp = fused ? S.both : v, *vn = fused ? S.both + p : v;
    part &pos = S.pos, &neg = S.neg;
    pos.w = p;
    neg.w = q;
    neg.c0 = p;
    work &W = S.W;
    W.stream = stream;
    W.pivot = positive ? 0 : last;

    build(pos, vp, G, n, i, real_householder_1);
    if (fused) {
        build(neg, vn, G, n, i, real_householder_2); // row i's negative part is not yet touched
        W.pos = &pos;
        W.neg = &neg;
        pass(G, n, i, i + 1, W); // row i first: the rotation needs its pivots
    } else {
        W.pos = &pos;
        pass(G, n, i, end, W);
        build(neg, vn, G, n, i, real_householder_2);
        W.pos = nullptr;
        W.neg = &neg;
        pass(G, n, i, end, W);
    }

    // the rotation of columns 0 and p+q-1; with one column the reflection has done it all
    const double a = G[at(i, 0, n)], b = G[at(i, last, n)];
    if (last != 0 && (positive ? !(b == 0.0) : !(a == 0.0))) {
        W.rotate = true;
        W.x = positive ? 0 : last;
        W.y = positive ? last : 0;
        W.d = positive ? std::sqrt((a + b) / (a - b)) : std::sqrt((b + a) / (b - a));
    }
    const part *reflections[2] = {W.pos, W.neg};
    W.pos = W.neg = nullptr;
    W.L = Lcol;
    pass(G, n, i, i + 1, W); // row i: rotation and copy only
    if (fused) {
        W.pos = reflections[0];
        W.neg = reflections[1];
    }
    if (Lcol != nullptr) { // the zeros of rows zeros_from..i-1, a share with each block below
        const std::uint32_t blocks = (end - i - 1) / row_block + 1;
        W.zeros_done = zeros_from;
        W.zeros_end = i;
        W.zeros_per_block = ((i - zeros_from) / blocks + 8) & ~7u;
        while (W.zeros_done < i && (reinterpret_cast<std::uintptr_t>(Lcol + W.zeros_done) & 31) != 0)
            // up to the first 32-byte boundary
            stream ? stream_one(Lcol + W.zeros_done++, 0.0) : void(Lcol[W.zeros_done++] = 0.0);
    }
    if (fvals != nullptr) { // the product of row i, and the window above row i + 1
        double *x = G + W.pivot * n;
        for (std::uint32_t r = 0; r < delta; ++r)
            S.window[r] = i + 1 + r >= delta ? x[i + 1 + r - delta] : 0.0;
        x[i] = i >= delta ? 0.0 + x[i - delta] * fvals[i - delta] : 0.0;
        W.fvals = fvals;
        W.delta = delta;
        W.window = S.window;
    }
    pass(G, n, i + 1, end, W);
    if (Lcol != nullptr) put_zeros(Lcol + W.zeros_done, W.zeros_end - W.zeros_done, stream);

    if (keep_scratch && fused) { // the scratch as the builders leave it, one part after the other
        if (p > 0) std::copy(vp, vp + p, v);
        else v[0] = 1.0;
        if (q > 0) std::copy(vn, vn + q, v);
        else v[0] = 1.0;
    }
}

} // namespace

void real_reduce(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                 double *v, bool positive, double *Lcol, bool stream, const double *fvals,
                 std::uint32_t delta, bool keep_scratch) {
    step_state S;
    real_step(S, G, p, q, n, i, n, v, positive, Lcol, 0, stream, fvals, delta, keep_scratch);
}

namespace {

// the phases' view of the real steps
struct real_ops {
    using elem = double;
    struct args {
        double *G;
        std::uint32_t p, q, n; // n: rows, and the column stride of L
        std::uint32_t ld;      // the column stride of G
        double *L;
        const double *fvals;
        std::uint32_t delta;
        bool stream;
    };
    struct plan {
        part pos, neg;
        double v[phase_max_width + 1];
        work W;
        double below[phase_max_delta]; // the pivot values of the delta rows above the ranges
    };

    static double jnorm(const args &A, std::uint32_t j) { return real_jnorm(A.G, A.p, A.q, A.ld, j); }

    static void head(plan &P, const args &A, std::uint32_t j, bool positive, std::uint32_t end,
                     std::uint32_t zeros_from, double *stage) {
        step_state S;
        double *Lcol = stage + std::size_t{j - zeros_from} * phase_max_steps - zeros_from;
        real_step(S, A.G, A.p, A.q, A.ld, j, end, nullptr, positive, Lcol, zeros_from, false,
                  A.fvals, A.delta, false);
        const std::size_t w = std::max<std::size_t>(std::size_t{A.p} + A.q, std::size_t{A.p} + 1);
        std::copy(S.both, S.both + w, P.v);
        P.pos = S.pos;
        P.neg = S.neg;
        P.pos.v = P.v;
        P.neg.v = P.v + A.p;
        P.W = S.W;
        P.W.pos = &P.pos;
        P.W.neg = &P.neg;
        std::copy(S.window, S.window + A.delta, P.below);
    }

    // one run of rows through a phase: every step's window and what each block undergoes, and
    // the thread's stage for the columns of L
    struct sweep {
        double windows[phase_max_steps][phase_max_delta + row_block];
        work W[phase_max_steps];
        std::uint32_t k = 0;
        double *stage = nullptr;
    };
    static constexpr std::uint32_t window_doubles = 1;

    static void start(const args &A, const plan *plans, std::uint32_t k, std::uint32_t i,
                      const double *above, sweep &S);

    // the pivot values of the delta rows above the next row, at each step: what the rows below
    // start from
    static void handoff(const sweep &S, double *dst) {
        for (std::uint32_t s = 0; s < S.k; ++s)
            std::copy(S.windows[s], S.windows[s] + S.W[s].delta, dst + s * S.W[s].delta);
    }

    // rows [lo, hi) through the sweep's steps, a step at a time: each column of L then leaves in
    // one sequential run
    static void rows(const args &A, sweep &S, std::uint32_t lo, std::uint32_t hi) {
        if (S.stage == nullptr || hi - lo > phase_stage_rows) {
            for (std::uint32_t s = 0; s < S.k; ++s) pass(A.G, A.ld, lo, hi, S.W[s]);
            return;
        }
        // the columns of L first into the stage, then out in one tight loop each: streamed
        // stores mixed with the arithmetic stall it, and ordinary ones would read L first
        for (std::uint32_t s = 0; s < S.k; ++s) {
            work W = S.W[s];
            W.L = S.stage + std::size_t{s} * phase_stage_rows - lo;
            W.stream = false;
            pass(A.G, A.ld, lo, hi, W);
        }
        for (std::uint32_t s = 0; s < S.k; ++s)
            put(S.W[s].L + lo, S.stage + std::size_t{s} * phase_stage_rows, hi - lo, A.stream);
    }
    // the triangle's k columns of L, rows [a, a + rows), from the stage the head steps left them in
    static void put_triangle(const args &A, const double *stage, std::uint32_t a, std::uint32_t k,
                             std::uint32_t rows) {
        for (std::uint32_t s = 0; s < k; ++s)
            put(A.L + at(a, a + s, A.n), stage + std::size_t{s} * phase_max_steps, rows, A.stream);
    }
    static void zeros(const args &A, std::uint32_t i, std::uint32_t k, std::uint32_t z0,
                      std::uint32_t z1) {
        for (std::uint32_t s = 0; s < k; ++s) put_zeros(A.L + at(z0, i + s, A.n), z1 - z0, A.stream);
    }

    static void fence() { _mm_sfence(); }
};

// S set for steps i..i+k-1, its windows from the rows above: the triangle's values for the
// rows right below it, else those handed down
void real_ops::start(const args &A, const plan *plans, std::uint32_t k, std::uint32_t i,
                     const double *above, sweep &S) {
    const std::uint32_t delta = A.delta;
    for (std::uint32_t s = 0; s < k; ++s)
        std::copy(above != nullptr ? above + s * delta : plans[s].below,
                  (above != nullptr ? above + s * delta : plans[s].below) + delta, S.windows[s]);
    for (std::uint32_t s = 0; s < k; ++s) {
        work &W = S.W[s];
        W = plans[s].W;
        W.L = A.L + at(0, i + s, A.n);
        W.stream = A.stream;
        W.zeros_done = W.zeros_end = W.zeros_per_block = 0;
        W.window = S.windows[s];
        W.fvals = A.fvals;
    }
    S.k = k;
}

} // namespace

std::int32_t real_phases(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                         std::uint32_t m, double *L, double *d, const double *fvals,
                         std::uint32_t delta, bool stream, unsigned threads) {
    return run_phases<real_ops>(real_ops::args{G, p, q, n, n, L, fvals, delta, stream}, m, d, threads);
}

} // namespace quorvel

extern "C" {

/* row i of G to proper form with its pivot in column 0 (positive J-norm) */
void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::real_reduce(G, p, q, n, i, v, true, nullptr, false, nullptr, 0, true);
}

/* row i of G to proper form with its pivot in column p+q-1 (negative J-norm) */
void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i, double *v) {
    quorvel::real_reduce(G, p, q, n, i, v, false, nullptr, false, nullptr, 0, true);
}

}
