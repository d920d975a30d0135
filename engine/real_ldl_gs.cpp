// Real generalized Schur recursion: R - F R F' = G J G'  ->  L diag(d) L' = R.
#include "layout.hpp"
#include "products.hpp"
#include "quorvel.h"
#include "reduce.hpp"
#include "row_blocks.hpp"
#include "schur_steps.hpp"

namespace {

using quorvel::at;

struct real_steps {
    static constexpr std::size_t width = 1;
    struct op {
        const std::int32_t *counts, *cols;
        const double *vals;
    };
    using factor = double *;

    static double jnorm(const double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                        std::uint32_t i) {
        return quorvel::real_jnorm(G, p, q, n, i);
    }
    // all m steps on a team of threads, when F is a short shift and the call is large enough
    static bool phased(const quorvel::product_plan &plan, const op &F, double *G, std::uint32_t p,
                       std::uint32_t q, std::uint32_t n, std::uint32_t m, double *L, double *d,
                       bool stream, unsigned threads, std::int32_t *code) {
        if (!quorvel::phased_shape(plan, p, q, n, m, threads)) return false;
        const std::int32_t c =
            quorvel::real_phases(G, p, q, n, m, L, d, F.vals, plan.delta, stream, threads);
        if (c < 0) return false; // no room for the team's state: the caller's thread alone
        *code = c;
        return true;
    }
    // the reduction, column i of L and, for a short shift, the product, in one pass
    static void reduce(const quorvel::product_plan &plan, const op &F, double *G, std::uint32_t p,
                       std::uint32_t q, std::uint32_t n, std::uint32_t i, double *v, bool positive,
                       double *L, bool stream) {
        const bool fused = plan.how == quorvel::product_plan::form::shift &&
                           plan.delta <= quorvel::row_block;
        quorvel::real_reduce(G, p, q, n, i, v, positive, L + at(0, i, n), stream,
                             fused ? F.vals : nullptr, plan.delta, false);
    }
    static void advance(const quorvel::product_plan &plan, const op &F, std::uint32_t n,
                        std::uint32_t i, std::size_t first, double *pivot, double *scratch) {
        if (plan.how == quorvel::product_plan::form::shift && plan.delta <= quorvel::row_block)
            return; // done in the reduction's pass
        quorvel::real_advance(plan, n, F.counts, F.cols, F.vals, i, first, pivot, scratch);
    }
};

} // namespace

extern "C" {

int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals, double *G,
                    uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L, double *d) {
    return quorvel::schur_steps<real_steps>(real_steps::op{counts, cols, vals}, G, p, q, n, m, L, d);
}

}
