// The division floor of the one-core table: the time the stated arithmetic's one true division per
// row and step (p = q = 1: the OD half-sum divided by d) takes on its own, n(n+1)/2 divisions in
// the widest vectors the processor has.
#pragma once

#include <cstdint>

namespace bench {

// seconds for `divisions` divisions of doubles, in 8-lane vectors (4 without AVX-512), as many
// independent ones in flight as the divider takes; the best of `reps` runs
double division_floor(std::uint64_t divisions, int reps);

} // namespace bench
