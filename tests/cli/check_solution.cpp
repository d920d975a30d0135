// Holds the x written by 'ldlgs solve' against the matrix R its inputs define, densely:
//
//   check_solution factor F G p q B x     R - F R F^H = G J G^H
//   check_solution toeplitz C B x          R = the Hermitian Toeplitz matrix with first column C
//
// Accepts when x has the shape of B, is complex exactly when R or B is, and every column has a
// scaled residual ||R x - b||_2 / (||R||_F ||x||_2 n eps) below 30.
#include "dense_reference.hpp"
#include "matrix_market.hpp"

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

bool check(const reference::Dense &R, bool complex, const standin::Variable &Bv,
           const standin::Variable &xv) {
    const auto *B = std::get_if<standin::Matrix>(&Bv);
    const auto *x = std::get_if<standin::Matrix>(&xv);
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

bool is_complex(const standin::Variable &v) {
    return std::visit([](const auto &m) { return m.complex; }, v);
}

} // namespace

int main(int argc, char **argv) {
    try {
        using namespace ldlgs;
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "factor" && argc == 8) {
            const standin::Variable F = mm::read(argv[2]), G = mm::read(argv[3]);
            const std::size_t p = std::strtoul(argv[4], nullptr, 10);
            const auto R = reference::displacement_solution(reference::dense(F), reference::dense(G), p);
            return check(R, is_complex(F) || is_complex(G), mm::read(argv[6]), mm::read(argv[7])) ? 0 : 1;
        }
        if (mode == "toeplitz" && argc == 5) {
            const standin::Variable C = mm::read(argv[2]);
            const auto R = reference::toeplitz(reference::dense(C));
            return check(R, is_complex(C), mm::read(argv[3]), mm::read(argv[4])) ? 0 : 1;
        }
        std::fprintf(stderr, "usage: check_solution factor F G p q B x | toeplitz C B x\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "check_solution: %s\n", e.what());
        return 2;
    }
}
