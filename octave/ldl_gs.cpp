// MEX function [L, d] = ldl_gs(F, G, p, q [, m] [, 'threads', N] [, 'chol']): L*diag(d)*L' = R
// for R - F*R*F' = G*J*G', J = diag(I_p, -I_q), by the generalized Schur recursion of libquorvel.
// The arguments are checked with the plug-in's messages, F (and a complex G) are converted into
// buffers of the call's own and held strictly lower triangular and finite, quorvel_factor runs
// into the outputs, a factor holding inf or NaN is refused, and a refusal is raised only once
// those buffers are released.
#include "arguments.hpp"
#include "engine_inputs.hpp"
#include "failure.hpp"
#include "mex_entry.hpp"

#include <mex.h>
#include <quorvel.h>

namespace quorvel_mex {

namespace {

struct outputs {
    mxArray *L = nullptr, *d = nullptr;
    quorvel_trust trust{}; // how far to trust L and d (zero flags where not made)
};

// F strictly lower triangular with finite values, then G finite: the engine guards against
// neither.
bool check_values(const arguments &a, const engine_inputs &in, failure &why) {
    const quorvel_check F_check = quorvel_check_operator(
        static_cast<int32_t>(a.n), in.counts.get(), in.cols.get(), in.F_re.get(), in.F_im.get());
    if (F_check.message != QUORVEL_MSG_NONE) return refuse(why, F_check);
    // interleaved pairs when complex
    const uint64_t G_values = static_cast<uint64_t>(a.n) * (static_cast<uint64_t>(a.p) + a.q) *
                              (a.kind == number_kind::complex ? 2u : 1u);
    const quorvel_check G_check = quorvel_check_finite(in.G_data, G_values, 2);
    if (G_check.message != QUORVEL_MSG_NONE) return refuse(why, G_check);
    return true;
}

// The one place the library is entered: on a.threads threads (0: the processors the caller may
// run on, 1: the caller's thread alone), with the same bits for every count; F already checked.
// In the Cholesky form each column is scaled to a real, positive diagonal where every d is +1.
quorvel_status run_factor(const arguments &a, engine_inputs &in, outputs &out) {
    quorvel_operator F;
    quorvel_generator G;
    describe(a, in, F, G);
    quorvel_status status{};
    quorvel_factor_out where{};
    where.L = mxGetPr(out.L);
    where.L_im = a.kind == number_kind::complex ? mxGetPi(out.L) : nullptr;
    where.d = mxGetPr(out.d);
    where.status = &status;
    where.trust = &out.trust;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = a.threads;
    o.flags = QUORVEL_TRUST_OPERATOR | (a.cholesky ? QUORVEL_CHOLESKY : 0u);
    status.code = quorvel_factor(&F, &G, a.m, &where, &o);
    return status;
}

// The library's outcome as the call's: true for a factor to hand over, else false with `why`.
bool outcome(const arguments &a, const quorvel_status &status, const mxArray *d, failure &why) {
    switch (status.code) {
    case QUORVEL_OK: break;
    case QUORVEL_NO_MEMORY: return refuse(why, QUORVEL_MSG_NO_MEMORY);
    case QUORVEL_BREAKDOWN: return refuse(why, QUORVEL_MSG_ZERO_MINOR);
    case QUORVEL_NOT_FINITE: // a factor holding inf or NaN is no answer
        return refuse(why, quorvel_check{QUORVEL_MSG_OVERFLOW, 0,
                                         {static_cast<int32_t>(status.step) + 1, 0, 0}, 1});
    default:
        return refuse(why, "quorvel:ldl_gs:failed", "%s: The library refused the call (code %d).\n",
                      static_cast<int>(status.code));
    }
    if (!a.cholesky) return true;
    const double *signs = mxGetPr(d);
    for (uint32_t i = 0; i < a.m; ++i)
        if (signs[i] < 0.0)
            return refuse(why, "quorvel:ldl_gs:notPositiveDefinite",
                          "%s: The matrix is not positive definite: step %d is negative.\n",
                          static_cast<int>(i) + 1);
    return true;
}

// L (n x m, complex when F or G is) and d (m x 1, real), filled by the library; false with `why`
// filled when refused, and then neither output exists any more.
bool factor(const arguments &a, outputs &out, failure &why) {
    engine_inputs in;
    if (!make_engine_inputs(a, in)) return refuse(why, QUORVEL_MSG_NO_MEMORY);
    if (!check_values(a, in, why)) return false;
    // not zero-filled: a successful run writes every entry of L (zeros above the diagonal
    // included) and of d, and after a failed one both are destroyed
    const mxComplexity L_kind = a.kind == number_kind::complex ? mxCOMPLEX : mxREAL;
    out.L = mxCreateUninitNumericMatrix(a.n, a.m, mxDOUBLE_CLASS, L_kind);
    out.d = mxCreateUninitNumericMatrix(a.m, 1, mxDOUBLE_CLASS, mxREAL);
    quorvel_status status{};
    status.code = QUORVEL_NO_MEMORY;
    if (out.L != nullptr && out.d != nullptr) status = run_factor(a, in, out);
    if (outcome(a, status, out.d, why)) return true;
    mxDestroyArray(out.L); // a null array is ignored
    mxDestroyArray(out.d);
    out = outputs{};
    return false;
}

// The warnings of a factor handed over (quorvel:ldl_gs:accuracy): n eps gamma above the trust
// level, and R singular to working precision at a step.  Given last, once the outputs are
// Octave's, since a warning the user turned into an error does not return.
void warn_trust(const arguments &a, const quorvel_trust &t) {
    if ((t.flags & QUORVEL_TRUST_INACCURATE) != 0)
        mexWarnMsgIdAndTxt("quorvel:ldl_gs:accuracy",
                           "the factor may be inaccurate: growth gamma = %.3g, so "
                           "n*eps*gamma = %.3g exceeds %g; the recursion does not pivot, and a "
                           "leading minor of R is close to singular (the smallest relative pivot, "
                           "%.3g, at step %u)",
                           t.growth, t.bound, QUORVEL_TRUST_LEVEL, t.weak_pivot, t.weak_step + 1);
    // a pivot far below those before it carries a relative error of about n eps over its
    // relative size, however small the growth (R numerically singular, d of both signs)
    const double faint = double(a.n) * 2.220446049250313e-16 / t.weak_pivot;
    if ((t.flags & QUORVEL_TRUST_INACCURATE) == 0 && (t.flags & QUORVEL_TRUST_WEAK_PIVOT) != 0)
        mexWarnMsgIdAndTxt("quorvel:ldl_gs:accuracy",
                           "the factor may be inaccurate: the pivot of step %u is %.3g of the "
                           "largest before it, so its relative error may reach %.3g, above %g: "
                           "R is close to singular, and the signs of d beyond step %u are not "
                           "reliable",
                           t.weak_step + 1, t.weak_pivot, faint, QUORVEL_TRUST_LEVEL,
                           t.weak_step + 1);
    if ((t.flags & QUORVEL_TRUST_SINGULAR) != 0)
        mexWarnMsgIdAndTxt("quorvel:ldl_gs:accuracy",
                           "R is singular to working precision: the pivot of step %u is "
                           "below n*eps = %.3g times the largest before it, so the signs of d "
                           "beyond step %u are not reliable",
                           t.singular_step + 1, double(a.n) * 2.220446049250313e-16,
                           t.singular_step + 1);
}

} // namespace

} // namespace quorvel_mex

QUORVEL_MEX_ENTRY void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    using namespace quorvel_mex;
    failure why;
    arguments a;
    outputs out;
    if (!read_arguments(nlhs, nrhs, prhs, a, why) || !factor(a, out, why)) {
        raise(why); // does not return
        return;
    }
    // ldl_gs(...) without outputs still returns L, as ans
    plhs[0] = out.L;
    if (nlhs > 1) plhs[1] = out.d;
    else mxDestroyArray(out.d);
    warn_trust(a, out.trust);
}
