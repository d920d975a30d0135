// MB02CD (SLICOT), the Toeplitz Schur routine users would otherwise pick, on a real (block)
// Toeplitz matrix given by its first block column: JOB = 'O' (only the Cholesky factor), TYPET =
// 'C' (T = R R^T with R lower triangular), on one thread of OpenBLAS.
#pragma once

#include "problems.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>

extern "C" {
void mb02cd_(const char *job, const char *typet, const int *k, const int *n, double *t,
             const int *ldt, double *g, const int *ldg, double *r, const int *ldr, double *l,
             const int *ldl, double *cs, const int *lcs, double *dwork, const int *ldwork,
             int *info, std::size_t job_len, std::size_t typet_len);
void openblas_set_num_threads(int);
}

namespace bench {

// the routine's arrays for one matrix, allocated and touched once, so that a timed call pays for
// nothing but its own work
struct toeplitz_peer {
    explicit toeplitz_peer(const problem &P)
        : P_(P), K_(static_cast<int>(P.K)), N_(static_cast<int>(P.n) / std::max(K_, 1)),
          t_(P.first_column), g_(std::size_t{P.n} * 2 * P.K, 0.0),
          r_(std::size_t{P.n} * P.n, 0.0), cs_(std::max(1, 3 * (N_ - 1) * K_), 0.0),
          work_(std::max<std::size_t>(1, std::size_t(N_) * K_ * K_ * 4 + 64), 0.0) {}

    // one call, in seconds; the first block column is restored first, untimed
    double run() {
        std::copy(P_.first_column.begin(), P_.first_column.end(), t_.begin());
        openblas_set_num_threads(1);
        const int n = static_cast<int>(P_.n), ldl = 1, lcs = static_cast<int>(cs_.size()),
                  lw = static_cast<int>(work_.size());
        double no_l = 0.0;
        int info = 0;
        const auto t0 = std::chrono::steady_clock::now();
        mb02cd_("O", "C", &K_, &N_, t_.data(), &n, g_.data(), &n, r_.data(), &n, &no_l, &ldl,
                cs_.data(), &lcs, work_.data(), &lw, &info, 1, 1);
        const double t = seconds_since(t0);
        if (info != 0) std::printf("  MB02CD: info %d\n", info);
        return t;
    }

    // the factor R, n x n, column-major
    const vec &factor() const { return r_; }

  private:
    const problem &P_;
    int K_, N_;
    vec t_, g_, r_, cs_, work_;
};

} // namespace bench
