// The finite check and the growth of a factor, in one pass over its lower triangle.
#include "factor_scan.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace ldlgs {

namespace {

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

} // namespace

FactorScan scan_factor(const standin::Matrix &L, const standin::Matrix &d) {
    FactorScan out;
    const std::size_t n = static_cast<std::size_t>(L.rows), m = static_cast<std::size_t>(L.cols);
    std::vector<double> row_norm(n, 0.0), diagonal(n, 0.0);
    for (std::size_t c = 0; c < m; ++c) {
        const double sign = d.re[c];
        for (std::size_t r = c; r < n; ++r) { // column c is exactly zero above row c
            const std::size_t k = r + c * n;
            const double re = L.re[k], im = L.complex ? L.im[k] : 0.0;
            if (!finite(re) || !finite(im)) {
                out.finite = false;
                out.row = static_cast<int>(r);
                out.column = static_cast<int>(c);
                out.value = finite(re) ? im : re;
                out.growth = std::numeric_limits<double>::quiet_NaN();
                return out;
            }
            const double a2 = re * re + im * im; // |L(r,c)|^2
            row_norm[r] += a2;
            diagonal[r] += sign * a2;
        }
    }
    double most_norm = 0.0, most_diagonal = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        most_norm = std::fmax(most_norm, row_norm[r]);
        most_diagonal = std::fmax(most_diagonal, std::fabs(diagonal[r]));
    }
    out.growth = most_norm / most_diagonal; // inf when the diagonal vanishes
    return out;
}

double growth_bound(const FactorScan &scan, int n) {
    return static_cast<double>(n) * std::numeric_limits<double>::epsilon() * scan.growth;
}

} // namespace ldlgs
