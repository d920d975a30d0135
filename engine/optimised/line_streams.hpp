// The phases' streamed stores of L from their stages: whole 64-byte lines in one store each
// where the processor has such vectors, so that a line leaves the write-combining buffer at once.
#pragma once

#include "streams.hpp"

#include <cstddef>

namespace quorvel {

// dst[0..len) = src[0..len) (src null: +0.0), stored like put(..., how): streamed, the lines
// inside the run go out in the widest non-temporal stores the processor has, the edges one
// double at a time
void put_lines(double *dst, const double *src, std::size_t len, store_mode how);

} // namespace quorvel
