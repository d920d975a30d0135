// Blocks of generator rows, column by column.
//
// The rows of a part reflection and of the OD rotation are independent of one another, and each
// row's own arithmetic (its running sum t over the part's columns, in column order, each term
// divided by s on its own) is what fixes its bits.  So a block of rows may be processed one column
// at a time: the loops then run down contiguous memory, one row per vector lane, and each lane
// still performs exactly the operations of its row in their order.  The block stays in the first
// level cache between the loops of the part reflections, the rotation and the copy into L.
#pragma once

#include "layout.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace quorvel {

// rows per block; the kernel tests probe the sizes around it
constexpr std::uint32_t row_block = 128;

// the widest generator whose two Householder vectors are kept on the stack, so that both part
// reflections and the rotation share one pass over the rows; wider ones take one pass each
constexpr std::uint32_t fused_width = 256;

// t/s == t*(1/s) for every t, NaN, infinities, subnormal and overflowing results included, exactly
// when s is a power of two whose reciprocal is a double: both sides are the same real number,
// rounded once.  Every other s keeps its division.  Read off the bits: s = 2^k with 2^-k a double
// means k >= -1023, which is every normal power of two and the one subnormal 2^-1023.
inline bool exact_reciprocal(double s, double *rs) {
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const std::uint64_t exponent = bits >> 52, mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t r; // the bits of 2^-k
    if (exponent >= 1 && exponent <= 2045 && mantissa == 0) // normal, sign clear, k <= 1022
        r = (2046 - exponent) << 52;
    else if (exponent == 2046 && mantissa == 0) // k = 1023: 2^-1023 is subnormal
        r = std::uint64_t{1} << 51;
    else if (exponent == 0 && mantissa == std::uint64_t{1} << 51) // s = 2^-1023
        r = std::uint64_t{2046} << 52;
    else // zero, other subnormals, not a power of two, negative, inf, NaN
        return false;
    std::memcpy(rs, &r, sizeof r);
    return true;
}

// one double stored past the caches, as the streamed pairs are: a store that went through the
// cache would first read the line that the streamed stores are writing
inline void stream_one(double *dst, double x) {
    long long bits;
    std::memcpy(&bits, &x, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long *>(dst), bits);
}

// dst[0..len) = src[0..len).  With `stream` the stores are non-temporal: the factor is written
// once and not read again by the engine, so it need not pass through the caches.
inline void put(double *dst, const double *src, std::size_t len, bool stream) {
    std::size_t k = 0;
    if (stream && (reinterpret_cast<std::uintptr_t>(dst) & 7) == 0) {
        if ((reinterpret_cast<std::uintptr_t>(dst) & 15) != 0 && len > 0) {
            stream_one(dst, src[0]);
            k = 1;
        }
        for (; k + 2 <= len; k += 2) _mm_stream_pd(dst + k, _mm_loadu_pd(src + k));
        if (k < len) stream_one(dst + k, src[k]);
        return;
    }
    for (; k < len; ++k) dst[k] = src[k];
}

// dst[0..len) = 0.0, streamed like put
inline void put_zeros(double *dst, std::size_t len, bool stream) {
    std::size_t k = 0;
    if (stream && (reinterpret_cast<std::uintptr_t>(dst) & 7) == 0) {
        if ((reinterpret_cast<std::uintptr_t>(dst) & 15) != 0 && len > 0) {
            stream_one(dst, 0.0);
            k = 1;
        }
        const __m128d zero = _mm_setzero_pd();
        for (; k + 2 <= len; k += 2) _mm_stream_pd(dst + k, zero);
        if (k < len) stream_one(dst + k, 0.0);
        return;
    }
    for (; k < len; ++k) dst[k] = 0.0;
}

} // namespace quorvel
