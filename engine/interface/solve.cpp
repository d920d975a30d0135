// quorvel_solve: R^-1 B and the determinant's parts by the path the options name.
#include "quorvel.h"

extern "C" QUORVEL_API int32_t quorvel_solve(const quorvel_operator *, const quorvel_generator *,
                                             const quorvel_generator *,
                                             const quorvel_solve_out *out,
                                             const quorvel_options *) {
    if (out != nullptr && out->status != nullptr)
        *out->status = quorvel_status{QUORVEL_INVALID, 7, 0, QUORVEL_DETAIL_NONE, 0};
    return QUORVEL_INVALID;
}
