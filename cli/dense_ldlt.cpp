// dsytrf through the LAPACK that OpenBLAS carries.
#include "dense_ldlt.hpp"

#include <lapack.h>

#include <chrono>

namespace ldlgs {

DenseLdlt dense_ldlt(std::vector<double> &A, int n) {
    DenseLdlt out;
    const char uplo = 'L';
    const lapack_int N = n, lda = n > 1 ? n : 1;
    std::vector<lapack_int> ipiv(static_cast<std::size_t>(n > 0 ? n : 1));
    double query = 0.0;
    lapack_int lwork = -1, info = 0;
    LAPACK_dsytrf(&uplo, &N, A.data(), &lda, ipiv.data(), &query, &lwork, &info);
    lwork = static_cast<lapack_int>(query) > 1 ? static_cast<lapack_int>(query) : 1;
    std::vector<double> work(static_cast<std::size_t>(lwork));

    const auto start = std::chrono::steady_clock::now();
    LAPACK_dsytrf(&uplo, &N, A.data(), &lda, ipiv.data(), work.data(), &lwork, &info);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.info = info;
    return out;
}

} // namespace ldlgs
