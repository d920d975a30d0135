// x = R^-1 B from R = L diag(d) L^H: the two triangular substitutions with the stored factor.
#include <Rcpp.h>

#include <complex>
#include <cstddef>

namespace {

double conj(double x) { return x; }
std::complex<double> conj(std::complex<double> x) { return std::conj(x); }

// B <- L^-H diag(d) L^-1 B for n x n lower triangular L, column by column of B, rows in order
template <class T>
void substitute(const T *L, const double *d, T *B, std::size_t n, std::size_t k) {
    for (std::size_t c = 0; c < k; ++c) {
        T *b = B + c * n;
        for (std::size_t i = 0; i < n; ++i) { // L y = b
            const T y = b[i] / L[i + i * n];
            b[i] = y;
            for (std::size_t r = i + 1; r < n; ++r) b[r] -= L[r + i * n] * y;
        }
        for (std::size_t i = 0; i < n; ++i) b[i] *= d[i]; // diag(d)^-1 = diag(d)
        for (std::size_t i = n; i-- > 0;) { // L^H x = y
            T s = b[i];
            for (std::size_t r = i + 1; r < n; ++r) s -= conj(L[r + i * n]) * b[r];
            b[i] = s / conj(L[i + i * n]);
        }
    }
}

} // namespace

// R^-1 B with R = L diag(d) L^H; L, B both real or both complex.
// [[Rcpp::export(.engine_ldl_solve)]]
SEXP engine_ldl_solve(SEXP L, Rcpp::NumericVector d, SEXP B) {
    const std::size_t n = static_cast<std::size_t>(Rf_nrows(B)),
                      k = static_cast<std::size_t>(Rf_ncols(B));
    SEXP X = PROTECT(Rf_duplicate(B));
    if (TYPEOF(X) == CPLXSXP)
        substitute(reinterpret_cast<const std::complex<double> *>(COMPLEX(L)), d.begin(),
                   reinterpret_cast<std::complex<double> *>(COMPLEX(X)), n, k);
    else
        substitute(REAL(L), d.begin(), REAL(X), n, k);
    UNPROTECT(1);
    return X;
}
