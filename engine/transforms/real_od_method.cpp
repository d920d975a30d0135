// Real hyperbolic rotation in OD form: half-difference scaled by d, half-sum by 1/d.
#include "layout.hpp"
#include "quorvel.h"

#include <cmath>
#include <cstdint>

namespace {

// (x, y) <- hyperbolic rotation that zeroes y's pivot b against x's pivot a, |a| > |b|
void od_pos(double *x, double *y, double a, double b, std::uint32_t n) {
    if (b == 0.0) return; // nothing to annihilate; a NaN b goes on
    const double d = std::sqrt((a + b) / (a - b));
    for (std::uint32_t k = 0; k < n; ++k) {
        const double g = ((x[k] - y[k]) * 0.5) * d; // half-difference, scaled by d
        const double f = ((x[k] + y[k]) * 0.5) / d; // half-sum, scaled by 1/d
        x[k] = g + f;
        y[k] = f - g;
    }
}

} // namespace

extern "C" {

/* zero y[0] against x[0]: x'^2 - y'^2 = x^2 - y^2 entrywise */
void real_od_method_pos(double *x, double *y, double a, double b, uint32_t n) {
    od_pos(x, y, a, b, n);
}

/* zero x[0] against y[0]: the positive case with columns and pivots exchanged */
void real_od_method_neg(double *x, double *y, double a, double b, uint32_t n) {
    od_pos(y, x, b, a, n);
}

}
