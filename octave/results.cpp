// The checks of a finished factor, and its scaling into the Cholesky form.
#include "results.hpp"

#include <quorvel.h>

#include <cmath>
#include <cstddef>

namespace quorvel_mex {

namespace {

// 1-based column of the first inf or NaN in L, in storage order; 0 when there is none
uint32_t overflowed_column(const arguments &a, const double *re, const double *im) {
    const std::size_t count = static_cast<std::size_t>(a.n) * a.m;
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(re[k]) || (im != nullptr && !std::isfinite(im[k])))
            return static_cast<uint32_t>(k / a.n) + 1;
    return 0;
}

// Column j times conj(l)/|l|, l = L(j,j), for every column: L(j,j) becomes |l| exactly (real: a
// column whose diagonal is negative changes sign, exactly), and L*L' is unchanged.
void scale_to_cholesky(const arguments &a, double *re, double *im) {
    for (std::size_t j = 0; j < a.m; ++j) {
        double *cr = re + j * a.n, *ci = im != nullptr ? im + j * a.n : nullptr;
        if (ci == nullptr) {
            if (cr[j] < 0.0)
                for (std::size_t r = j; r < a.n; ++r) cr[r] = -cr[r];
            continue;
        }
        const double size = std::hypot(cr[j], ci[j]);
        if (!(size > 0.0)) continue;
        const double ur = cr[j] / size, ui = -ci[j] / size;
        for (std::size_t r = j + 1; r < a.n; ++r) {
            const double x = cr[r], y = ci[r];
            cr[r] = x * ur - y * ui;
            ci[r] = x * ui + y * ur;
        }
        cr[j] = size;
        ci[j] = 0.0;
    }
}

} // namespace

bool finish_factor(const arguments &a, mxArray *L, const mxArray *d, failure &why) {
    double *re = mxGetPr(L), *im = a.kind == number_kind::complex ? mxGetPi(L) : nullptr;
    const uint32_t overflowed = overflowed_column(a, re, im);
    if (overflowed != 0)
        return refuse(why, quorvel_check{QUORVEL_MSG_OVERFLOW, 0, {static_cast<int32_t>(overflowed), 0, 0}, 1});
    if (!a.cholesky) return true;
    const double *signs = mxGetPr(d);
    for (uint32_t i = 0; i < a.m; ++i)
        if (signs[i] < 0.0)
            return refuse(why, "quorvel:ldl_gs:notPositiveDefinite",
                          "%s: The matrix is not positive definite: step %d is negative.\n",
                          static_cast<int>(i) + 1);
    scale_to_cholesky(a, re, im);
    return true;
}

} // namespace quorvel_mex
