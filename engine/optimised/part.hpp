// One part reflection as the row kernels apply it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// rows * (I - 2 v v^H / s) over the w columns from c0; s = v^H v, and rs = 1/s where that
// reciprocal is exact (s a power of two), so that the division may be a product
template <class Elem> struct part {
    const Elem *v = nullptr;
    std::uint32_t w = 0;
    std::size_t c0 = 0;
    double s = 0.0, rs = 0.0;
    bool reciprocal = false;

    // s, or 1/s where the product by it is the same quotient
    double divisor() const { return reciprocal ? rs : s; }
};

} // namespace quorvel
