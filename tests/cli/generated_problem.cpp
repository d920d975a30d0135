// Writes a problem large enough for the engine's threads as a Matrix Market 'array' file:
//
//   generated_problem toeplitz N path    c(k) = 1/(k+1): a positive definite Toeplitz column
//   generated_problem complex N path     c(k) = e^(i k/7)/(k+1): the same symbol, shifted
//   generated_problem block N path       [T_0 ... T_{N-1}], T_j = A/(j+1), A = [2 .5; .5 1]
//   generated_problem rhs N path         b(k) = 1 + k mod 5, N x 2
//
// A decreasing convex column has a positive symbol, so every leading minor is positive and all
// steps run; the block matrix is the Kronecker product of that Toeplitz matrix with A.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double complex_turn = 1.0 / 7.0; // radians per k of the complex column

int write(const std::string &kind, long n, std::FILE *f) {
    if (kind == "toeplitz") {
        std::fprintf(f, "%%%%MatrixMarket matrix array real general\n%ld 1\n", n);
        for (long k = 0; k < n; ++k) std::fprintf(f, "%.17g\n", 1.0 / double(k + 1));
    } else if (kind == "complex") {
        std::fprintf(f, "%%%%MatrixMarket matrix array complex general\n%ld 1\n", n);
        std::fprintf(f, "1 0\n");
        for (long k = 1; k < n; ++k)
            std::fprintf(f, "%.17g %.17g\n", std::cos(k * complex_turn) / double(k + 1),
                         std::sin(k * complex_turn) / double(k + 1));
    } else if (kind == "block") {
        const double A[2][2] = {{2.0, 0.5}, {0.5, 1.0}};
        std::fprintf(f, "%%%%MatrixMarket matrix array real general\n2 %ld\n", 2 * n);
        for (long j = 0; j < n; ++j)
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 2; ++r) std::fprintf(f, "%.17g\n", A[r][c] / double(j + 1));
    } else if (kind == "rhs") {
        std::fprintf(f, "%%%%MatrixMarket matrix array real general\n%ld 2\n", n);
        for (long c = 0; c < 2; ++c)
            for (long k = 0; k < n; ++k) std::fprintf(f, "%ld\n", 1 + (k + c) % 5);
    } else {
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: generated_problem toeplitz|complex|block|rhs N path\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[3], "w");
    if (f == nullptr) return 2;
    const int status = write(argv[1], std::atol(argv[2]), f);
    return std::fclose(f) == 0 ? status : 2;
}
