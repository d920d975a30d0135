// The sign of a step: which column keeps the pivot.
#pragma once

namespace quorvel {

// the sign of row i's J-norm: pivot column 0 (positive) or p+q-1 (negative)
enum class side { positive, negative };

} // namespace quorvel
