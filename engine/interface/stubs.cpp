// Placeholders of the exports that are not built yet.
#include "quorvel.h"

extern "C" QUORVEL_API int32_t quorvel_factor(const quorvel_operator *, const quorvel_generator *,
                                              uint32_t, const quorvel_factor_out *,
                                              const quorvel_options *) {
    return QUORVEL_INVALID;
}
extern "C" QUORVEL_API int32_t quorvel_forward(const quorvel_operator *, const quorvel_generator *,
                                               uint32_t, const quorvel_forward_out *,
                                               const quorvel_options *) {
    return QUORVEL_INVALID;
}
extern "C" QUORVEL_API double *quorvel_alloc_factor(uint64_t, uint32_t) { return nullptr; }
extern "C" QUORVEL_API void quorvel_free_factor(double *, uint64_t) {}
