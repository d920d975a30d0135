// MEX function [L, d] = ldl_gs(F, G, p, q [, m] [, 'threads', N] [, 'chol']): L*diag(d)*L' = R
// for R - F*R*F' = G*J*G', J = diag(I_p, -I_q), by the generalized Schur recursion of libquorvel.
// The arguments are checked with the plug-in's messages, F and G are converted into buffers of
// the call's own and held strictly lower triangular and finite, the engine runs into the
// outputs, a factor holding inf or NaN is refused, and a refusal is raised only once those
// buffers are released.
#include "arguments.hpp"
#include "engine_inputs.hpp"
#include "failure.hpp"
#include "mex_entry.hpp"
#include "results.hpp"

#include <mex.h>
#include <quorvel.h>

namespace quorvel_mex {

namespace {

struct outputs {
    mxArray *L = nullptr, *d = nullptr;
};

// The one place the engine is entered: on a.threads threads (0: the processors the caller may
// run on, 1: the caller's thread alone), with the same bits for every count.
int32_t run_engine(const arguments &a, engine_inputs &in, const outputs &out) {
    double *L_re = mxGetPr(out.L), *d = mxGetPr(out.d);
    if (a.kind == number_kind::complex)
        return quorvel_complex_ldl_gs_threads(in.counts.get(), in.cols.get(), in.F_re.get(),
                                              in.F_im.get(), in.G.get(), a.p, a.q, a.n, a.m, L_re,
                                              mxGetPi(out.L), d, a.threads);
    return quorvel_real_ldl_gs_threads(in.counts.get(), in.cols.get(), in.F_re.get(), in.G.get(),
                                       a.p, a.q, a.n, a.m, L_re, d, a.threads);
}

// F strictly lower triangular with finite values, then G finite, as the engine's inputs hold
// them: the engine guards against neither.
bool check_values(const arguments &a, const engine_inputs &in, failure &why) {
    const quorvel_check F_check = quorvel_check_operator(
        static_cast<int32_t>(a.n), in.counts.get(), in.cols.get(), in.F_re.get(), in.F_im.get());
    if (F_check.message != QUORVEL_MSG_NONE) return refuse(why, F_check);
    // interleaved pairs for the complex engine
    const uint64_t G_values = static_cast<uint64_t>(a.n) * (static_cast<uint64_t>(a.p) + a.q) *
                              (a.kind == number_kind::complex ? 2u : 1u);
    const quorvel_check G_check = quorvel_check_finite(in.G.get(), G_values, 2);
    if (G_check.message != QUORVEL_MSG_NONE) return refuse(why, G_check);
    return true;
}

// L (n x m, complex when F or G is) and d (m x 1, real), filled by the engine; false with `why`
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
    int32_t code = 1;
    if (out.L != nullptr && out.d != nullptr) code = run_engine(a, in, out);
    if (code == 0 && finish_factor(a, out.L, out.d, why)) return true;
    mxDestroyArray(out.L); // a null array is ignored
    mxDestroyArray(out.d);
    out = outputs{};
    if (code == 0) return false; // finish_factor refused it
    return refuse(why, code == 1 ? QUORVEL_MSG_NO_MEMORY : QUORVEL_MSG_ZERO_MINOR);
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
}
