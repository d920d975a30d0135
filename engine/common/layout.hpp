// Element positions in the column-major generator and factor, formed in 64-bit arithmetic so that
// n * (p + q) and n * m may reach 2^32 without wrapping.
#pragma once

#include "fp_strict.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// position of element (r, c) in an array of leading dimension n
inline std::size_t at(std::uint32_t r, std::size_t c, std::uint32_t n) {
    return static_cast<std::size_t>(r) + c * static_cast<std::size_t>(n);
}

// one complex value: two adjacent doubles, real part first
struct cplx {
    double re;
    double im;
};

inline cplx *as_cplx(double *p) { return reinterpret_cast<cplx *>(p); }
inline const cplx *as_cplx(const double *p) { return reinterpret_cast<const cplx *>(p); }

} // namespace quorvel
