// The first entry of a factor's column that is not finite, and what the growth allows.
#include "factor_scan.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace ldlgs {

FactorScan not_finite_in(const MatrixView &L, int column) {
    FactorScan out;
    const std::size_t n = static_cast<std::size_t>(L.rows), c = static_cast<std::size_t>(column);
    for (std::size_t r = c; r < n; ++r) {
        const double x = L.re[r + c * n], y = L.complex ? L.im[r + c * n] : 0.0;
        if (std::isfinite(x) && std::isfinite(y)) continue;
        out.finite = false;
        out.row = static_cast<int>(r);
        out.column = column;
        out.value = std::isfinite(x) ? y : x;
        out.growth = std::numeric_limits<double>::quiet_NaN();
        return out;
    }
    return out;
}

double growth_bound(const FactorScan &scan, int n) {
    return static_cast<double>(n) * std::numeric_limits<double>::epsilon() * scan.growth;
}

} // namespace ldlgs
