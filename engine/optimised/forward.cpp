// The one-pass forward substitution of the optimised engine: the step loop with column i of L
// staged in a buffer of the caller's thread and used at once for L Y = B, instead of being stored;
// or, where the threaded drivers run their phases, the phases with each run of rows applying its
// staged columns to its own rows of B in step order.  Nothing of size n^2 exists: the buffer is
// one column (the phases': 32 columns of a run of rows per thread), the rest is G, B and the
// scratch vector.
#include "forward_step.hpp"
#include "kind.hpp"
#include "quorvel.h"
#include "schur_steps.hpp"
#include "team_size.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorvel {

namespace {

// diag(i) and the substitution with column i (planes re, im), compiled for AVX2 as well as for
// any x86: each row's update stands alone, so the rows run in the vector lanes with their own bits
template <class K>
QUORVEL_CLONES void substitute(const double *__restrict re, const double *__restrict im,
                               std::uint32_t n, std::uint32_t i, const forward_target &T) {
    if constexpr (K::planes == 1)
        real_forward_step([re](std::uint32_t r) { return re[r]; }, n, i, T);
    else
        complex_forward_step([re, im](std::uint32_t r) { return cplx{re[r], im[r]}; }, n, i, T);
}

// Column i into the buffer (rows i..n-1 only: the substitution reads nothing above the
// diagonal, so no zeros are written), then diag(i) and the substitution with it.
template <class K> struct forward_columns {
    double *col[2]; // n doubles per plane
    std::uint32_t n;
    forward_target T;

    column_sink sink(std::uint32_t) const {
        column_sink c;
        c.mode = sink_mode::stage;
        c.plane[0] = col[0];
        c.plane[1] = col[1];
        return c;
    }
    std::uint32_t zeros_from(std::uint32_t i) const { return i; }
    void taken(std::uint32_t i) const { substitute<K>(col[0], col[1], n, i, T); }
};

template <class K> std::int32_t forward(const driver_call &C, const forward_target &T) {
    using elem = typename K::elem;
    const std::size_t len = std::max<std::size_t>(std::max({C.p, C.q, C.n}), 1);
    // one allocation: the scratch vector, then the column buffer's planes
    elem *scratch = static_cast<elem *>(std::malloc((len + C.n) * sizeof(elem)));
    if (scratch == nullptr) return 1;
    double *buffer = reinterpret_cast<double *>(scratch + len);
    forward_columns<K> columns{{buffer, K::planes > 1 ? buffer + C.n : nullptr}, C.n, T};
    const product_plan plan = plan_product(C.n, C.F.counts, C.F.cols);
    const shift_product shift = fused_shift(plan, C.F);
    const unsigned threads = call_team<K>(C.threads, plan, C.p, C.q, C.n, C.m, team_tables::forward);
    if (threads >= 2) {
        // Each row of B takes the columns in step order with the operations of the loop on one
        // thread, and y(j) is read from row j only once the phase's triangle has made it final;
        // so the bits are those of the one-thread loop, whoever does which rows.
        const fused_operator team_F(plan, shift, C.n, C.F);
        const typename phase_ops<K>::args A{
            C.G, C.p, C.q, C.n, C.n, {nullptr, nullptr}, team_F.product, store_mode::cached, &T};
        const std::int32_t code = team_F.ready() ? run_phases<phase_ops<K>>(A, C.m, C.d, threads) : -1;
        if (code >= 0) {
            std::free(scratch);
            return code;
        }
        // no room for the team's state: the caller's thread alone
    }
    const std::int32_t code = step_loop<K>(C, columns, scratch, plan, shift);
    std::free(scratch);
    return code;
}

} // namespace

} // namespace quorvel

extern "C" {

/* L Y = B with each column of L as the recursion yields it; diag(L) and d kept, L not */
int32_t quorvel_real_forward(const int32_t *counts, const int32_t *cols, const double *vals,
                             double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *B,
                             uint32_t k, uint32_t ldb, double *diag, double *d, uint32_t threads) {
    return quorvel::forward<quorvel::real_kind>(
        {{counts, cols, {vals, nullptr}}, G, p, q, n, m, {nullptr, nullptr}, d, threads},
        {B, k, ldb, diag});
}

/* the same for the complex recursion; B and diag interleaved */
int32_t quorvel_complex_forward(const int32_t *counts, const int32_t *cols, const double *re,
                                const double *im, double *G, uint32_t p, uint32_t q, uint32_t n,
                                uint32_t m, double *B, uint32_t k, uint32_t ldb, double *diag,
                                double *d, uint32_t threads) {
    return quorvel::forward<quorvel::complex_kind>(
        {{counts, cols, {re, im}}, G, p, q, n, m, {nullptr, nullptr}, d, threads},
        {B, k, ldb, diag});
}

}
