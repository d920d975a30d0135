// Complex generalized Schur recursion: R - F R F^H = G J G^H  ->  L diag(d) L^H = R.
#include "layout.hpp"
#include "products.hpp"
#include "quorvel.h"
#include "reduce.hpp"
#include "row_blocks.hpp"
#include "schur_steps.hpp"

namespace {

using quorvel::at;
using quorvel::cplx;

struct complex_steps {
    static constexpr std::size_t width = 2;
    struct op {
        const std::int32_t *counts, *cols;
        const double *re, *im;
    };
    struct factor {
        double *re, *im;
    };

    static double jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                        std::uint32_t i) {
        return quorvel::complex_jnorm(G, p, q, n, i);
    }
    // all m steps on a team of threads, when F is a short shift and the call is large enough
    static bool phased(const quorvel::product_plan &plan, const op &F, double *G, std::uint32_t p,
                       std::uint32_t q, std::uint32_t n, std::uint32_t m, const factor &L,
                       double *d, bool stream, unsigned threads, std::int32_t *code) {
        if (!quorvel::phased_shape(plan, p, q, n, m, threads)) return false;
        const std::int32_t c = quorvel::complex_phases(G, p, q, n, m, L.re, L.im, d, F.re, F.im,
                                                       plan.delta, stream, threads);
        if (c < 0) return false; // no room for the team's state: the caller's thread alone
        *code = c;
        return true;
    }
    // L(:, i) = [0; pivot(i..n-1)], split into the real and the imaginary array, not conjugated,
    // in the same pass as the reduction of rows i..n-1
    static void reduce(const quorvel::product_plan &plan, const op &F, double *G, std::uint32_t p,
                       std::uint32_t q, std::uint32_t n, std::uint32_t i, double *v, bool positive,
                       const factor &L, bool stream) {
        const bool fused = plan.how == quorvel::product_plan::form::shift &&
                           plan.delta <= quorvel::row_block;
        quorvel::complex_reduce(G, p, q, n, i, v, positive, L.re + at(0, i, n), L.im + at(0, i, n),
                                stream, fused ? F.re : nullptr, fused ? F.im : nullptr, plan.delta,
                                false);
    }
    static void advance(const quorvel::product_plan &plan, const op &F, std::uint32_t n,
                        std::uint32_t i, std::size_t first, double *pivot, double *scratch) {
        if (plan.how == quorvel::product_plan::form::shift && plan.delta <= quorvel::row_block)
            return; // done in the reduction's pass
        quorvel::complex_advance(plan, n, F.counts, F.cols, F.re, F.im, i, first, pivot, scratch);
    }
};

} // namespace

extern "C" {

int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals_re,
                       const double *vals_im, double *G, uint32_t p, uint32_t q, uint32_t n,
                       uint32_t m, double *L_re, double *L_im, double *d) {
    return quorvel::schur_steps<complex_steps>(complex_steps::op{counts, cols, vals_re, vals_im}, G,
                                               p, q, n, m, complex_steps::factor{L_re, L_im}, d);
}

}
