// Holds the x written by 'ldlgs solve' against the matrix R its inputs define, densely:
//
//   check_solution factor F G p q B x     R - F R F^H = G J G^H
//   check_solution toeplitz C B x          R = the Hermitian Toeplitz matrix with first column C
//
// Accepts when x has the shape of B, is complex exactly when R or B is, and every column has a
// scaled residual ||R x - b||_2 / (||R||_F ||x||_2 n eps) below 30.
#include "named_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

namespace {

bool fail(const char *what) {
    std::fprintf(stderr, "check_solution: %s\n", what);
    return false;
}

double frobenius(const reference::Dense &A) {
    double s = 0.0;
    for (const auto &v : A.a) s += std::norm(v);
    return std::sqrt(s);
}

bool check(const reference::Dense &R, bool complex, const ldlgs::Variable &Bv,
           const ldlgs::Variable &xv) {
    const auto *B = std::get_if<ldlgs::Matrix>(&Bv);
    const auto *x = std::get_if<ldlgs::Matrix>(&xv);
    if (B == nullptr || x == nullptr) return fail("B and x must be array files");
    if (x->rows != B->rows || x->cols != B->cols) return fail("x does not have the shape of B");
    if (x->complex != (complex || B->complex)) return fail("x is complex exactly when R or B is");
    const reference::Dense Bd = reference::dense(*B), xd = reference::dense(*x);
    for (const auto &v : xd.a)
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return fail("x holds inf or NaN");
    // R, and each x_j with b_j, divided by their largest entries: near the largest double no
    // square overflows (an inf ||R||_F would pass every x)
    double top_R = 0.0;
    for (const auto &v : R.a) top_R = std::max(top_R, std::abs(v));
    reference::Dense Rs = R, xs = xd, Bs = Bd;
    for (auto &v : Rs.a) v /= top_R;
    for (std::size_t j = 0; j < xd.cols; ++j) {
        double top_x = 0.0;
        for (std::size_t i = 0; i < xd.rows; ++i) top_x = std::max(top_x, std::abs(xd(i, j)));
        if (top_x == 0.0) top_x = 1.0;
        for (std::size_t i = 0; i < xd.rows; ++i) {
            xs(i, j) /= top_x;
            Bs(i, j) = Bs(i, j) / top_R / top_x;
        }
    }
    const reference::Dense Rx = reference::product(Rs, xs);
    const double n = static_cast<double>(R.rows), norm_R = frobenius(Rs);
    double worst = 0.0;
    for (std::size_t j = 0; j < xd.cols; ++j) {
        double r2 = 0.0, x2 = 0.0;
        for (std::size_t i = 0; i < xd.rows; ++i) {
            r2 += std::norm(Rx(i, j) - Bs(i, j));
            x2 += std::norm(xs(i, j));
        }
        const double ratio = std::sqrt(r2) / (norm_R * std::sqrt(x2) * n *
                                              std::numeric_limits<double>::epsilon());
        worst = std::isnan(ratio) || std::isnan(worst) ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::max(worst, ratio);
    }
    std::printf("scaled residual %.3g\n", worst);
    return worst < 30.0 ? true : fail("scaled residual not below 30");
}

} // namespace

int main(int argc, char **argv) {
    return reference::run_checker(argc, argv, "check_solution", "factor F G p q B x | toeplitz C B x", check);
}
