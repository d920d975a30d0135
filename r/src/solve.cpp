// x = R^-1 B from R = L diag(d) L^H: the two triangular solves of LAPACK's ?trtrs with the factor.
// the hidden lengths of Fortran's character arguments, passed as LAPACK built by gfortran wants
#define USE_FC_LEN_T
#include <Rcpp.h>
#include <R_ext/Lapack.h>

#include <cstddef>

// R^-1 B = L^-H diag(d) L^-1 B with R = L diag(d) L^H; L, B both real or both complex.  The
// solves are LAPACK's, as the Python package makes them, so that the two give the same bits.
// [[Rcpp::export(.engine_ldl_solve)]]
SEXP engine_ldl_solve(SEXP L, Rcpp::NumericVector d, SEXP B) {
    const int n = Rf_nrows(B), k = Rf_ncols(B);
    SEXP X = PROTECT(Rf_duplicate(B));
    int info = 0;
    if (TYPEOF(X) == CPLXSXP) {
        Rcomplex *x = COMPLEX(X);
        F77_CALL(ztrtrs)("L", "N", "N", &n, &k, COMPLEX(L), &n, x, &n, &info FCONE FCONE FCONE);
        for (int c = 0; info == 0 && c < k; ++c)
            for (int i = 0; i < n; ++i) {
                x[i + std::size_t(c) * n].r *= d[i];
                x[i + std::size_t(c) * n].i *= d[i];
            }
        if (info == 0)
            F77_CALL(ztrtrs)("L", "C", "N", &n, &k, COMPLEX(L), &n, x, &n, &info FCONE FCONE FCONE);
    } else {
        double *x = REAL(X);
        F77_CALL(dtrtrs)("L", "N", "N", &n, &k, REAL(L), &n, x, &n, &info FCONE FCONE FCONE);
        for (int c = 0; info == 0 && c < k; ++c)
            for (int i = 0; i < n; ++i) x[i + std::size_t(c) * n] *= d[i];
        if (info == 0)
            F77_CALL(dtrtrs)("L", "C", "N", &n, &k, REAL(L), &n, x, &n, &info FCONE FCONE FCONE);
    }
    UNPROTECT(1);
    if (info != 0) Rcpp::stop("the factor has a zero pivot at step %d", info);
    return X;
}
