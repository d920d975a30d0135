// Placeholders of the exports that are not built yet.
#include "quorvel.h"

// Lets callers link against these exports while each one returns QUORVEL_INVALID at once, whatever
// it is passed.
extern "C" QUORVEL_API int32_t quorvel_forward(const quorvel_operator *, const quorvel_generator *,
                                               uint32_t, const quorvel_forward_out *,
                                               const quorvel_options *) {
    return QUORVEL_INVALID;
}
// The parameters are unnamed because none is read: null pointers and zero sizes get the same
// answer, and the last array keeps its contents.
extern "C" QUORVEL_API int32_t quorvel_toeplitz_generator(const double *, uint32_t, uint32_t,
                                                          double *) {
    return QUORVEL_INVALID;
}
extern "C" QUORVEL_API int32_t quorvel_block_toeplitz_generator(const double *, uint32_t, uint32_t,
                                                                uint64_t, uint32_t, double *) {
    // Returned before any write, so the caller's output holds no generator.
    return QUORVEL_INVALID;
}
