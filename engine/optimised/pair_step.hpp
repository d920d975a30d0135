// The real p = q = 1 step with F the down-shift by one row, rows i+1 .. end-1 in one sweep: both
// width-1 part reflections, the rotation, column i of L, the shift product and the zeros of L
// above the diagonal, each row loaded once and stored once.
//
// Row r of the product is 0 + x'(r-1) f(r-1), x' the pivot column as the rotation leaves it; the
// sweep carries x'(r-1) from one row (one vector of rows) to the next instead of leaving the
// pivot in a window for a second loop.  Each lane still performs exactly the operations of its row
// in their order (pair_sweep.hpp), and the product's term of its row.
#pragma once

#include "pair_sweep.hpp"
#include "row_sums.hpp"
#include "streams.hpp"
#include "tuning.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorvel {

// one step's sweep below row i: the pivot column x and the other column y (rows from 0), the
// transforms of pair_sweep, F's values f (f(r-1) multiplies row r-1 into row r) and column i of L
// from row 0, which receives zeros in rows zeros_from .. i-1 and the pivot in rows i+1 .. end-1
// (row i is the caller's); x_above = x'(i), the pivot of row i as the rotation left it.  From
// row y_end on, y is left alone: the step has no rotation, y holds only zeros there, and its
// reflection maps each zero onto itself.  sum (from row 0), where not null, gains the square of
// each pivot stored to L: sum(r) = sum(r) + L(r,i) * L(r,i) for rows i+1 .. end-1; peak, where
// not null, the largest pattern of |L(r,i)| over those rows (row_sums.hpp).
struct shift_sweep {
    double *x, *y;
    const double *f;
    double *L;
    std::uint32_t zeros_from, i, end, y_end;
    double x_above;
    double vx, qx, vy, qy, d;
    double *sum = nullptr;
    std::int64_t *peak = nullptr;
};

// what a sweep keeps of a factor beside its values
enum class sweep_keeps : unsigned {
    values = 0,
    sums = 1, // the squares added to the row sums
    peak = 2  // the largest pattern of |value| kept in a register
};
constexpr sweep_keeps operator|(sweep_keeps a, sweep_keeps b) {
    return static_cast<sweep_keeps>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool keeps(sweep_keeps k, sweep_keeps what) {
    return (static_cast<unsigned>(k) & static_cast<unsigned>(what)) != 0;
}

typedef long long bits4 __attribute__((vector_size(32)));
typedef long long bits8 __attribute__((vector_size(64)));
template <class V> using bits_of = std::conditional_t<sizeof(V) == sizeof(bits8), bits8, bits4>;

// top = max(top, pattern of |a|), lane by lane: with the sign bits cleared the patterns are
// non-negative, so a signed maximum orders them (one instruction with AVX-512; AVX2 has no
// unsigned compare, and its signed one and a blend serve)
template <class V> QUORVEL_SWEEP_INLINE void peak_lanes(bits_of<V> &top, V a) {
    bits_of<V> b;
    std::memcpy(&b, &a, sizeof b);
    b &= static_cast<long long>(magnitude_mask);
#if defined(__clang__) // the fuzzing build
    const bits_of<V> more = b > top;
    top = (b & more) | (top & ~more);
#else
    top = b > top ? b : top;
#endif
}

// one double of L, stored like the vectors around it
QUORVEL_SWEEP_INLINE void store_one(double *p, double v, bool stream) {
    if (stream) stream_one(p, v);
    else *p = v;
}

// the lanes [carry(last), a(0), ..., a(lanes-2)]: the pivots one row up
template <class V> QUORVEL_SWEEP_INLINE V one_row_up(V carry, V a) {
#if defined(__clang__) // the fuzzing build
    if constexpr (sizeof(V) == 8 * sizeof(double))
        return __builtin_shufflevector(carry, a, 7, 8, 9, 10, 11, 12, 13, 14);
    else
        return __builtin_shufflevector(carry, a, 3, 4, 5, 6);
#else
    typedef long long index8 __attribute__((vector_size(64)));
    typedef long long index4 __attribute__((vector_size(32)));
    if constexpr (sizeof(V) == sizeof(index8))
        return __builtin_shuffle(carry, a, index8{7, 8, 9, 10, 11, 12, 13, 14});
    else
        return __builtin_shuffle(carry, a, index4{3, 4, 5, 6});
#endif
}

// U vectors of rows from r: their transforms, y and L (and the squares into `sum`, the peak of
// vector u into top[u]: one chain of maxima per vector of the turn, so that they overlap), and x
// from the rows above; the last lane of `carry` is x'(r-1), and the result's x' of the last row
template <class V, unsigned U, bool rx, bool ry, bool rotate, bool stream, bool other,
          sweep_keeps kept>
QUORVEL_SWEEP_INLINE V shift_turn(double *__restrict x, double *__restrict y, double *__restrict L,
                                  const double *__restrict f, std::uint32_t r,
                                  const pair_lanes<V> &C, V carry, double *__restrict sum,
                                  bits_of<V> *top) {
    constexpr std::uint32_t lanes = sizeof(V) / sizeof(double);
    const V zero = {};
    V a[U], b[U];
    for (unsigned u = 0; u < U; ++u) {
        a[u] = load_lanes<V>(x + r + u * lanes);
        b[u] = other ? load_lanes<V>(y + r + u * lanes) : zero;
    }
    for (unsigned u = 0; u < U; ++u) pair_rows<V, rx, ry, rotate, other>(a[u], b[u], C);
    for (unsigned u = 0; u < U; ++u) {
        const std::uint32_t ru = r + u * lanes;
        if (other) store_lanes<V>(y + ru, b[u], false);
        store_lanes<V>(L + ru, a[u], stream);
        if (keeps(kept, sweep_keeps::sums))
            store_lanes<V>(sum + ru, load_lanes<V>(sum + ru) + a[u] * a[u], false);
        if (keeps(kept, sweep_keeps::peak)) peak_lanes<V>(top[u], a[u]);
        const V above = u == 0 ? carry : a[u - 1];
        store_lanes<V>(x + ru, zero + one_row_up(above, a[u]) * load_lanes<V>(f + ru - 1), false);
    }
    return a[U - 1];
}

// vectors zv, zv+1, ... of the zeros of L, up to `count` of them and short of `total`
template <class V, bool stream>
QUORVEL_SWEEP_INLINE void some_zeros(double *zeros, std::uint32_t &zv, std::uint32_t total,
                                     std::uint32_t count) {
    constexpr std::uint32_t lanes = sizeof(V) / sizeof(double);
    const V zero = {};
    for (std::uint32_t k = 0; k < count && zv < total; ++k, ++zv)
        store_lanes<V>(zeros + std::size_t{zv} * lanes, zero, stream);
}

// Rows i+1 .. end-1 (rotate: the step has a rotation; stream: L past the caches, from a column
// of L on 8 bytes): the rows up to L's first vector boundary one at a time, then vectors, then
// the last rows one at a time; the zeros go out beside them, a share with each vector of rows.
// Returns x'(end-1), the pivot of the last row as the rotation left it.  kept sums: S.sum gains
// the squares of the rows' pivots, each added where its row's value is in a register; kept peak:
// *S.peak gains their largest pattern of |value|, kept in a register through the sweep.
template <class V, bool rx, bool ry, bool rotate, bool stream, sweep_keeps kept>
QUORVEL_SWEEP_INLINE double shift_lanes(const shift_sweep &S) {
    constexpr bool sums = keeps(kept, sweep_keeps::sums), peaks = keeps(kept, sweep_keeps::peak);
    constexpr std::uint32_t lanes = sizeof(V) / sizeof(double);
    constexpr std::uintptr_t bytes = sizeof(V);
    const V zero = {};
    const pair_lanes<V> C(S);
    const pair_lanes<double> C1(S);
    double *__restrict x = S.x, *__restrict y = S.y, *__restrict L = S.L;
    double *__restrict sum = S.sum;
    const double *__restrict f = S.f;
    const std::uint32_t end = S.end;
    double above = S.x_above;
    std::int64_t peak = peaks ? *S.peak : 0; // the rows taken one at a time
    bits_of<V> top[shift_unroll] = {};
    // one row: its transforms, y and L, and x from the row above
    const auto row = [&](std::uint32_t r) {
        double a = x[r], b = y[r];
        pair_rows<double, rx, ry, rotate>(a, b, C1);
        y[r] = b;
        store_one(L + r, a, stream);
        if (sums) sum[r] = sum[r] + a * a;
        if (peaks) peak = std::max(peak, magnitude_bits(a));
        x[r] = 0.0 + above * f[r - 1];
        above = a;
    };
    std::uint32_t r = S.i + 1;
    if (stream) // streamed stores of whole vectors need L's vector boundaries
        while (r < end && (reinterpret_cast<std::uintptr_t>(L + r) & (bytes - 1)) != 0) row(r++);
    // the zeros: single ones up to a vector boundary, then whole vectors, the rest single again
    std::uint32_t z = S.zeros_from;
    while (z < S.i && (reinterpret_cast<std::uintptr_t>(L + z) & (bytes - 1)) != 0)
        store_one(L + z++, 0.0, stream);
    const std::uint32_t zero_vectors = (S.i - z) / lanes, rows = end > r ? end - r : 0;
    const std::uint32_t vectors = rows / lanes;
    const std::uint32_t per_vector = vectors != 0 ? (zero_vectors + vectors - 1) / vectors : 0;
    std::uint32_t zv = 0;
    V carry = zero + above;
    const std::uint32_t y_end = rotate ? end : S.y_end;
    for (; r + shift_unroll * lanes <= end && r < y_end; r += shift_unroll * lanes) {
        carry = shift_turn<V, shift_unroll, rx, ry, rotate, stream, true, kept>(x, y, L, f, r, C,
                                                                               carry, sum, top);
        some_zeros<V, stream>(L + z, zv, zero_vectors, shift_unroll * per_vector);
    }
    if constexpr (!rotate) // the rows where y keeps its zeros, whole turns past y_end
        for (; r + shift_unroll * lanes <= end; r += shift_unroll * lanes) {
            carry = shift_turn<V, shift_unroll, rx, ry, false, stream, false, kept>(
                x, y, L, f, r, C, carry, sum, top);
            some_zeros<V, stream>(L + z, zv, zero_vectors, shift_unroll * per_vector);
        }
    for (; r + lanes <= end; r += lanes) {
        carry = shift_turn<V, 1, rx, ry, rotate, stream, true, kept>(x, y, L, f, r, C, carry, sum,
                                                                    top);
        some_zeros<V, stream>(L + z, zv, zero_vectors, per_vector);
    }
    above = carry[lanes - 1];
    while (r < end) row(r++);
    some_zeros<V, stream>(L + z, zv, zero_vectors, zero_vectors);
    for (z += zero_vectors * lanes; z < S.i; ++z) store_one(L + z, 0.0, stream);
    if (peaks) { // the vectors' maxima, then their lanes' (read through memory once, so that
                 // the accumulators stay in registers through the sweep)
        for (unsigned u = 1; u < shift_unroll; ++u) top[0] = top[u] > top[0] ? top[u] : top[0];
        std::int64_t each[lanes];
        std::memcpy(each, &top[0], sizeof each);
        for (std::uint32_t k = 0; k < lanes; ++k) peak = std::max(peak, each[k]);
        *S.peak = peak;
    }
    return above;
}

// the sweep in vectors of V, the variant chosen by the flags (and by whether S keeps sums and a
// peak)
template <class V>
QUORVEL_SWEEP_INLINE double shift_lanes(const shift_sweep &S, bool rx, bool ry, bool rotate,
                                        bool stream) {
#define QUORVEL_SHIFT_KEPT(RX, RY, ROT, NT, SUMS)                                                 \
    (S.peak != nullptr ? shift_lanes<V, RX, RY, ROT, NT, SUMS | sweep_keeps::peak>(S)            \
                       : shift_lanes<V, RX, RY, ROT, NT, SUMS>(S))
#define QUORVEL_SHIFT(RX, RY, ROT, NT)                                                            \
    (S.sum != nullptr ? QUORVEL_SHIFT_KEPT(RX, RY, ROT, NT, sweep_keeps::sums)                   \
                      : QUORVEL_SHIFT_KEPT(RX, RY, ROT, NT, sweep_keeps::values))
#define QUORVEL_SHIFT_NT(RX, RY, ROT) \
    (stream ? QUORVEL_SHIFT(RX, RY, ROT, true) : QUORVEL_SHIFT(RX, RY, ROT, false))
#define QUORVEL_SHIFT_ROT(RX, RY) \
    (rotate ? QUORVEL_SHIFT_NT(RX, RY, true) : QUORVEL_SHIFT_NT(RX, RY, false))
    return rx ? (ry ? QUORVEL_SHIFT_ROT(true, true) : QUORVEL_SHIFT_ROT(true, false))
              : (ry ? QUORVEL_SHIFT_ROT(false, true) : QUORVEL_SHIFT_ROT(false, false));
#undef QUORVEL_SHIFT_ROT
#undef QUORVEL_SHIFT_NT
#undef QUORVEL_SHIFT
#undef QUORVEL_SHIFT_KEPT
}

} // namespace quorvel
