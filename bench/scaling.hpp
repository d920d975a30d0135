// The scaling tables of the peers program: one core against MB02CD, and teams of threads.
#pragma once

#include "engines.hpp"

#include <vector>

namespace bench {

// the engines on the caller's thread against MB02CD, n = 250 ... 8000, t_k = 1/(k+1) and 0.5^k
void one_core_table(int reps, const std::vector<engine> &engines);
// which kinds of number the threaded table times
enum class kinds { both, real, complex };
// the engines on teams of 1 ... 15 threads and their own choice, real n = 1000 ... 12000 and
// complex n = 1000 ... 8000
void threaded_table(int reps, const std::vector<engine> &engines, kinds which);

} // namespace bench
