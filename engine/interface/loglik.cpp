// quorvel_loglik: the Gaussian log-likelihood of each column of Y and its gradient.
#include "quorvel.h"

extern "C" QUORVEL_API int32_t quorvel_loglik(const quorvel_operator *, const quorvel_generator *,
                                              const double *, uint32_t, uint64_t, uint64_t,
                                              const quorvel_loglik_out *out,
                                              const quorvel_options *) {
    if (out != nullptr && out->status != nullptr)
        *out->status = quorvel_status{QUORVEL_INVALID, 7, 0, QUORVEL_DETAIL_NONE, 0};
    return QUORVEL_INVALID;
}
