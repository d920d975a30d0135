// The checks of ldl_gs's arguments every front end makes, in the plug-in's order.
#include "quorvel.h"

#include <cmath>
#include <cstdint>

namespace {

quorvel_check failed(int32_t message, int32_t argument, int32_t count = 0, int32_t a = 0,
                     int32_t b = 0, int32_t c = 0) {
    return quorvel_check{message, argument, {a, b, c}, count};
}

const quorvel_check passed{QUORVEL_MSG_NONE, 0, {0, 0, 0}, 0};

} // namespace

// shape of F, of G, the scalars, then p, q and m converted and held against their ranges
extern "C" QUORVEL_API quorvel_check quorvel_check_shapes(const quorvel_call_shape *s, int32_t *n,
                                                          int32_t *p, int32_t *q, int32_t *m) {
    if (s->F_rows == 0 || s->F_cols == 0) return failed(QUORVEL_MSG_EMPTY, 1, 1, 1);
    if (s->F_rows != s->F_cols) return failed(QUORVEL_MSG_NOT_SQUARE, 1, 1, 1);
    if (s->G_rows == 0 || s->G_cols == 0) return failed(QUORVEL_MSG_EMPTY, 2, 1, 2);
    if (s->G_rows != s->F_cols) return failed(QUORVEL_MSG_INCOMPATIBLE, 2, 2, 1, 2);
    // three scalars at most, whatever `inputs` says
    for (int32_t k = 3; k <= s->inputs && k <= 5; ++k)
        if (s->s_rows[k - 3] != 1 || s->s_cols[k - 3] != 1)
            return failed(QUORVEL_MSG_NOT_SCALAR, k, 1, k);
    const int32_t pp = quorvel_to_int32(s->s[0]);
    if (pp < 0) return failed(QUORVEL_MSG_BELOW_ZERO, 3, 1, 3);
    const int32_t qq = quorvel_to_int32(s->s[1]);
    if (qq < 0) return failed(QUORVEL_MSG_BELOW_ZERO, 4, 1, 4);
    // both lie in [0, 2^31 - 1]: their 64-bit sum cannot wrap
    if (static_cast<int64_t>(pp) + qq != s->G_cols) return failed(QUORVEL_MSG_WIDTH, 4);
    int32_t mm = s->F_rows;
    if (s->inputs > 4) {
        mm = quorvel_to_int32(s->s[2]);
        if (mm < 1 || mm > s->F_rows) return failed(QUORVEL_MSG_RANGE, 5, 3, 5, 1, s->F_rows);
    }
    *n = s->F_rows;
    *p = pp;
    *q = qq;
    *m = mm;
    return passed;
}

// every stored entry of row j in a column below j, every value finite
extern "C" QUORVEL_API quorvel_check quorvel_check_operator(int32_t n, const int32_t *counts,
                                                            const int32_t *cols, const double *re,
                                                            const double *im) {
    int64_t e = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t count = counts[j] > 0 ? counts[j] : 0;
        for (int32_t k = 0; k < count; ++k, ++e)
            if (cols[e] < 1 || cols[e] > j) return failed(QUORVEL_MSG_NOT_LOWER, 1, 1, 1);
    }
    if (quorvel_check_finite(re, static_cast<uint64_t>(e), 1).message != QUORVEL_MSG_NONE ||
        (im != nullptr && quorvel_check_finite(im, static_cast<uint64_t>(e), 1).message !=
                              QUORVEL_MSG_NONE))
        return failed(QUORVEL_MSG_NOT_FINITE, 1, 1, 1);
    return passed;
}

extern "C" QUORVEL_API quorvel_check quorvel_check_finite(const double *x, uint64_t count,
                                                          int32_t argument) {
    for (uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(x[i])) return failed(QUORVEL_MSG_NOT_FINITE, argument, 1, argument);
    return passed;
}
