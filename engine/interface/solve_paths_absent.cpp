// The superfast path of quorvel_solve where the build has none: a weak definition that reports
// the path absent (QUORVEL_INVALID), overridden by the path's own file.
#include "solve_paths.hpp"

namespace quorvel::solve {

__attribute__((weak)) int32_t superfast_slice(const slice_in &, const slice_out &, uint32_t) {
    return QUORVEL_INVALID;
}

} // namespace quorvel::solve
