// Holds the x written by 'ldlgs solve' against the matrix R its inputs define, densely:
//
//   check_solution factor F G p q B x     R - F R F^H = G J G^H
//   check_solution toeplitz C B x          R = the Hermitian Toeplitz matrix with first column C
//
// Accepts when x has the shape of B, is complex exactly when R or B is, and every column has a
// scaled residual ||R x - b||_2 / (||R||_F ||x||_2 n eps) below 30.
#include "named_matrix.hpp"

#include <algorithm>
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
    const reference::Dense Rx = reference::product(R, xd);
    const double n = static_cast<double>(R.rows), norm_R = frobenius(R);
    double worst = 0.0;
    for (std::size_t j = 0; j < xd.cols; ++j) {
        double r2 = 0.0, x2 = 0.0;
        for (std::size_t i = 0; i < xd.rows; ++i) {
            r2 += std::norm(Rx(i, j) - Bd(i, j));
            x2 += std::norm(xd(i, j));
        }
        worst = std::max(worst, std::sqrt(r2) / (norm_R * std::sqrt(x2) * n *
                                                std::numeric_limits<double>::epsilon()));
    }
    std::printf("scaled residual %.3g\n", worst);
    return worst < 30.0 ? true : fail("scaled residual not below 30");
}

} // namespace

int main(int argc, char **argv) {
    return reference::run_checker(argc, argv, "check_solution", "factor F G p q B x | toeplitz C B x", check);
}
