// The pivoted and superfast paths of quorvel_solve where the build has none: weak definitions
// that report the path absent (QUORVEL_INVALID), overridden by the paths' own files.
#include "solve_paths.hpp"

namespace quorvel::solve {

__attribute__((weak)) int32_t pivoted_slice(const slice_in &, const slice_out &, uint32_t) {
    return QUORVEL_INVALID;
}

__attribute__((weak)) int32_t superfast_slice(const slice_in &, const slice_out &, uint32_t) {
    return QUORVEL_INVALID;
}

} // namespace quorvel::solve
