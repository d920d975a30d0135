// Holds result files written by ldlgs against the matrix R their inputs define, densely:
//
//   check_factor factor F G p q L d     R - F R F^H = G J G^H
//   check_factor toeplitz C L d          R = the Hermitian Toeplitz matrix with first column C
//   check_factor block-toeplitz T L d    R = the Hermitian block Toeplitz matrix, first block row T
//
// Accepts when L is n x m and complex exactly when the inputs are, zero above its diagonal, d is
// m x 1 with entries +-1, and the scaled residual of R's first m columns is below 30.
#include "named_matrix.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

bool fail(const char *what) {
    std::fprintf(stderr, "check_factor: %s\n", what);
    return false;
}

bool check(const reference::Dense &R, bool complex, const ldlgs::Variable &Lv,
           const ldlgs::Variable &dv) {
    const auto *L = std::get_if<ldlgs::Matrix>(&Lv);
    const auto *d = std::get_if<ldlgs::Matrix>(&dv);
    if (L == nullptr || d == nullptr) return fail("L and d must be array files");
    if (static_cast<std::size_t>(L->rows) != R.rows || L->cols < 1 || L->cols > L->rows)
        return fail("L is not n x m with 1 <= m <= n");
    if (L->complex != complex) return fail("L is complex exactly when the inputs are");
    if (d->rows != L->cols || d->cols != 1 || d->complex) return fail("d is not a real m x 1 matrix");
    for (double s : d->re)
        if (s != 1.0 && s != -1.0) return fail("an entry of d is not +1 or -1");
    const reference::Dense Ld = reference::dense(*L);
    for (std::size_t c = 0; c < Ld.cols; ++c)
        for (std::size_t r = 0; r < c; ++r)
            if (Ld(r, c) != 0.0) return fail("L has a nonzero above its diagonal");
    const double res = reference::scaled_residual(R, Ld, d->re);
    std::printf("scaled residual %.3g\n", res);
    return res < 30.0 ? true : fail("scaled residual not below 30");
}

} // namespace

int main(int argc, char **argv) {
    return reference::run_checker(argc, argv, "check_factor", "factor F G p q L d | toeplitz C L d | block-toeplitz T L d", check);
}
