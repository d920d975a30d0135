// Whether a division by s may be a product by 1/s, and that reciprocal.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorvel {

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

} // namespace quorvel
