// What one pass does to each block of rows, in this order: the part reflections, the rotation,
// the column of L and the fused shift product.
#pragma once

#include "part.hpp"
#include "sink.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

template <class Kind> struct work {
    using elem = typename Kind::elem;
    const part<elem> *pos = nullptr, *neg = nullptr; // part reflections, or none
    bool rotate = false;
    std::size_t x = 0, y = 0; // rotation: column x keeps its pivot, column y loses it
    typename Kind::rotation rot{};
    std::size_t pivot = 0; // the pivot column
    // column i of L: the pivot column's rows as the rotation leaves them, and the zeros of rows
    // zeros_done..zeros_end-1, a share of zeros_per_block with each block so that the stores to
    // memory keep pace with the arithmetic
    column_sink L;
    std::uint32_t zeros_done = 0, zeros_end = 0, zeros_per_block = 0;
    // with F a shift, also the product of the pivot column; window[k] holds plane k of the
    // pivot's values before the product: rows b - delta .. b - 1 above the block, then the
    // block's own
    shift_product F;
    double *window[2] = {nullptr, nullptr};

    // p = q = 1 (with a rotation, unless the kind takes the sweep without): both width-1
    // reflections and the rotation in one sweep
    bool pair() const {
        return (rotate || Kind::pair_without_rotation) && pos != nullptr && neg != nullptr &&
               pos->w == 1 && neg->w == 1;
    }
    // the zeros this block takes along
    std::uint32_t zeros_share() const {
        const std::uint32_t left = zeros_end - zeros_done;
        return left < zeros_per_block ? left : zeros_per_block;
    }
};

} // namespace quorvel
