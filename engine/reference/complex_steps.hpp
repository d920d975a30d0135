// The complex number kind of the reference step loop: the J-norm, the two reductions, the
// column of L and the sparse product, each as stated.
#pragma once

#include "jnorm.hpp"
#include "layout.hpp"
#include "reference.hpp"
#include "schur_steps.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel::reference {

struct complex_steps {
    static constexpr std::size_t width = 2;
    struct op {
        const std::int32_t *counts, *cols;
        const double *re, *im;
    };
    struct factor {
        double *re, *im;
    };

    static constexpr double (*jnorm)(const double *, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t) = complex_jnorm;
    static constexpr reduce_fn reduce_pos = complex_hyperbol_pos;
    static constexpr reduce_fn reduce_neg = complex_hyperbol_neg;
    // L(:, i) = [0; pivot(i..n-1)], split into the real and the imaginary array, not conjugated
    static void emit(const factor &L, const double *pivotd, std::uint32_t n, std::uint32_t i) {
        const cplx *pivot = as_cplx(pivotd);
        double *re = L.re + at(0, i, n);
        double *im = L.im + at(0, i, n);
        for (std::uint32_t r = 0; r < i; ++r) re[r] = im[r] = 0.0;
        for (std::uint32_t r = i; r < n; ++r) {
            re[r] = pivot[r].re;
            im[r] = pivot[r].im;
        }
    }
    static void product(const op &F, std::uint32_t n, const double *x, double *y) {
        complex_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts, F.cols, F.re, F.im, x, y);
    }
};

} // namespace quorvel::reference
