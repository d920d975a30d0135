// The real number kind of the reference step loop: the J-norm, the two reductions, the column
// of L and the sparse product, each as stated.
#pragma once

#include "jnorm.hpp"
#include "layout.hpp"
#include "reference.hpp"
#include "schur_steps.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel::reference {

struct real_steps {
    static constexpr std::size_t width = 1;
    struct op {
        const std::int32_t *counts, *cols;
        const double *vals;
    };
    using factor = double *;

    static constexpr double (*jnorm)(const double *, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t) = real_jnorm;
    static constexpr reduce_fn reduce_pos = real_hyperbol_pos;
    static constexpr reduce_fn reduce_neg = real_hyperbol_neg;
    static void emit(double *L, const double *pivot, std::uint32_t n, std::uint32_t i) {
        double *col = L + at(0, i, n);
        for (std::uint32_t r = 0; r < i; ++r) col[r] = 0.0;
        for (std::uint32_t r = i; r < n; ++r) col[r] = pivot[r];
    }
    static void product(const op &F, std::uint32_t n, const double *x, double *y) {
        real_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts, F.cols, F.vals, x, y);
    }
};

} // namespace quorvel::reference
