// The real p = q = 1 sweep over a block of rows, in vectors of any width: both width-1 part
// reflections, the rotation when the step has one, the pivot out to column i of L and to the window ahead of the
// product (or back into G), and the block's share of the zeros of L above the diagonal.
//
// One lane is one row, and each lane performs exactly the operations of its row in their order:
// t = 0.0 + ((g * 2) * v) / s (or * 1/s where that is exact), g = g - t * v for each column, then
// g = ((x - y) * 0.5) * d, f = ((x + y) * 0.5) / d, x = g + f, y = f - g.  (g + g is g * 2.)  The
// stores of L and of the zeros go out inside the loop, one or two per vector of rows, so that the
// stores to memory keep pace with the arithmetic instead of stalling it in bursts.
#pragma once

#include "processor.hpp"

#include <cstdint>
#include <cstring>

// The vector helpers below are always inlined into functions built for their vector unit, so the
// ABI of passing wide vectors by value, which GCC warns about, never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quorvel {

// the columns and transforms of one sweep: x is the pivot column, y the other; each has its part's
// Householder entry v and divisor q (s, or 1/s where that is exact)
struct pair_sweep {
    double *x, *y;
    double *out;   // the pivot's rows to the window ahead of the product, or null: back into x
    double *L;     // the block's rows of column i of L, or null
    double *zeros; // zeros of L to write with the block, `nz` vectors of them
    std::uint32_t len, nz;
    double vx, qx, vy, qy, d;
};

typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));

#define QUORVEL_SWEEP_INLINE inline __attribute__((always_inline))

template <class V> QUORVEL_SWEEP_INLINE V load_lanes(const double *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// a store of V at p, or one past the caches at p aligned to V (processor.hpp)
template <class V> QUORVEL_SWEEP_INLINE void store_lanes(double *p, V v, bool past_caches) {
    if (past_caches)
        store_past_caches<V>(p, v);
    else
        std::memcpy(p, &v, sizeof v);
}

// the lanes' constants of a sweep: the transforms of pair_sweep spread over V (V = double: one row)
template <class V> struct pair_lanes {
    V vx, qx, vy, qy, d;
    template <class S> explicit pair_lanes(const S &T) {
        const V zero = {};
        vx = zero + T.vx;
        qx = zero + T.qx;
        vy = zero + T.vy;
        qy = zero + T.qy;
        d = zero + T.d;
    }
};

// one row a lane: both width-1 reflections, t = 0.0 + ((g * 2) * v) / s and g = g - t * v, then
// the rotation of the pivot a against b when the step has one; without `other`, b is left out
// (a step without rotation whose other column is known to keep its bits)
template <class V, bool rx, bool ry, bool rotate, bool other = true>
QUORVEL_SWEEP_INLINE void pair_rows(V &a, V &b, const pair_lanes<V> &C) {
    static_assert(other || !rotate, "the rotation needs both columns");
    const V zero = {}, half = zero + 0.5;
    V ta = (a + a) * C.vx;
    ta = zero + (rx ? ta * C.qx : ta / C.qx);
    a = a - ta * C.vx;
    if (other) {
        V tb = (b + b) * C.vy;
        tb = zero + (ry ? tb * C.qy : tb / C.qy);
        b = b - tb * C.vy;
    }
    if (rotate) {
        const V g = ((a - b) * half) * C.d;
        const V f = ((a + b) * half) / C.d;
        a = g + f;
        b = f - g;
    }
}

// rx, ry: the parts' divisors are reciprocals; stream: L and the zeros go past the caches (and
// are aligned to the vector)
template <class V, bool rx, bool ry, bool to_out, bool rotate, bool stream>
QUORVEL_SWEEP_INLINE void sweep_lanes(const pair_sweep &S) {
    constexpr std::uint32_t lanes = sizeof(V) / sizeof(double);
    const V zero = {};
    const pair_lanes<V> C(S);
    const pair_lanes<double> C1(S);
    double *__restrict x = S.x, *__restrict y = S.y, *__restrict out = to_out ? S.out : S.x;
    double *__restrict L = S.L, *__restrict zeros = S.zeros;
    const std::uint32_t vectors = S.len / lanes;
    const std::uint32_t per_vector = vectors != 0 ? (S.nz + vectors - 1) / vectors : 0;
    std::uint32_t r = 0, z = 0;
    for (; r + lanes <= S.len; r += lanes) {
        V a = load_lanes<V>(x + r), b = load_lanes<V>(y + r);
        pair_rows<V, rx, ry, rotate>(a, b, C);
        store_lanes<V>(y + r, b, false);
        store_lanes<V>(out + r, a, false);
        if (L != nullptr) store_lanes<V>(L + r, a, stream);
        for (std::uint32_t k = 0; k < per_vector && z < S.nz; ++k, ++z)
            store_lanes<V>(zeros + std::size_t{z} * lanes, zero, stream);
    }
    for (; r < S.len; ++r) { // the last rows, one at a time
        double a = x[r], b = y[r];
        pair_rows<double, rx, ry, rotate>(a, b, C1);
        y[r] = b;
        out[r] = a;
        if (L != nullptr) L[r] = a;
    }
    for (; z < S.nz; ++z) store_lanes<V>(zeros + std::size_t{z} * lanes, zero, stream);
}

// the sweep in vectors of V, the variant chosen by the flags
template <class V>
QUORVEL_SWEEP_INLINE void sweep_lanes(const pair_sweep &S, bool rx, bool ry, bool rotate,
                                      bool stream) {
#define QUORVEL_SWEEP(RX, RY, OUT, ROT, NT) sweep_lanes<V, RX, RY, OUT, ROT, NT>(S)
#define QUORVEL_SWEEP_NT(RX, RY, OUT, ROT) \
    (stream ? QUORVEL_SWEEP(RX, RY, OUT, ROT, true) : QUORVEL_SWEEP(RX, RY, OUT, ROT, false))
#define QUORVEL_SWEEP_ROT(RX, RY, OUT) \
    (rotate ? QUORVEL_SWEEP_NT(RX, RY, OUT, true) : QUORVEL_SWEEP_NT(RX, RY, OUT, false))
#define QUORVEL_SWEEP_OUT(RX, RY) \
    (S.out != nullptr ? QUORVEL_SWEEP_ROT(RX, RY, true) : QUORVEL_SWEEP_ROT(RX, RY, false))
    rx ? (ry ? QUORVEL_SWEEP_OUT(true, true) : QUORVEL_SWEEP_OUT(true, false))
       : (ry ? QUORVEL_SWEEP_OUT(false, true) : QUORVEL_SWEEP_OUT(false, false));
#undef QUORVEL_SWEEP_OUT
#undef QUORVEL_SWEEP_ROT
#undef QUORVEL_SWEEP_NT
#undef QUORVEL_SWEEP
}

} // namespace quorvel
