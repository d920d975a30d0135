// The plain transcription of the pivoted elimination, for the comparison of bits.
#pragma once

#include "cauchy.hpp"

namespace quorvel::pivoted::plain {

elimination eliminate_general_plain(cauchy_like &C, cx *Y, uint32_t k);

} // namespace quorvel::pivoted::plain
