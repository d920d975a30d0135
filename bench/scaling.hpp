// The scaling tables of the peers program: one core against MB02CD, and teams of threads.
#pragma once

#include "engines.hpp"

#include <cstdint>
#include <vector>

namespace bench {

// the engines on the caller's thread against MB02CD, n = 250 ... 8000, t_k = 1/(k+1) and 0.5^k
void one_core_table(int reps, const std::vector<engine> &engines);
// the rows of the threaded table: block sizes (1: the scalar Toeplitz case, p = q = 1), sizes,
// kinds (complex or not) and teams (the first 1: the one-thread time the others are set against);
// by default p = q = 1, n = 1000 ... 8000, real and complex, teams of 1 ... 15 and the engine's
// own choice
struct threaded_rows {
    std::vector<std::uint32_t> blocks, sizes;
    std::vector<bool> kinds;
    std::vector<unsigned> teams;
    // F = Z + e (Z^2 + Z^3), banded in three diagonals (problems.hpp's band), for every block, in
    // place of the shift
    bool banded = false;
    threaded_rows();
};
void threaded_table(int reps, const std::vector<engine> &engines, const threaded_rows &rows);

} // namespace bench
