// MEX function [L, d] = ldl_gs(F, G, p, q [, m] [, 'threads', N]): L*diag(d)*L' = R for
// R - F*R*F' = G*J*G', J = diag(I_p, -I_q), by the generalized Schur recursion of libquorvel.
// The arguments are checked with the plug-in's messages, F and G are converted into buffers of
// the call's own, the engine runs into the outputs, and a refusal is raised only once those
// buffers are released.
#include "arguments.hpp"
#include "engine_inputs.hpp"
#include "failure.hpp"

#include <mex.h>
#include <quorvel.h>

namespace quorvel_mex {

namespace {

const char *const no_memory = "%s: Insufficient memory.\n";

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

// L (n x m, complex when F or G is) and d (m x 1, real), filled by the engine; false with `why`
// filled when refused, and then neither output exists any more.
bool factor(const arguments &a, outputs &out, failure &why) {
    engine_inputs in;
    if (!make_engine_inputs(a, in)) return refuse(why, "quorvel:ldl_gs:noMemory", no_memory);
    // not zero-filled: a successful run writes every entry of L (zeros above the diagonal
    // included) and of d, and after a failed one both are destroyed
    const mxComplexity L_kind = a.kind == number_kind::complex ? mxCOMPLEX : mxREAL;
    out.L = mxCreateUninitNumericMatrix(a.n, a.m, mxDOUBLE_CLASS, L_kind);
    out.d = mxCreateUninitNumericMatrix(a.m, 1, mxDOUBLE_CLASS, mxREAL);
    int32_t code = 1;
    if (out.L != nullptr && out.d != nullptr) code = run_engine(a, in, out);
    if (code == 0) return true;
    mxDestroyArray(out.L); // a null array is ignored
    mxDestroyArray(out.d);
    out = outputs{};
    if (code == 1) return refuse(why, "quorvel:ldl_gs:noMemory", no_memory);
    return refuse(why, "quorvel:ldl_gs:zeroLeadingMinor", "%s: Matrix has a zero leading minor.\n");
}

} // namespace

} // namespace quorvel_mex

// mexFunction is the one symbol the environment looks up when it loads the file; the rest of the
// file is built hidden
#if defined(__GNUC__)
#define QUORVEL_MEX_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define QUORVEL_MEX_ENTRY extern "C"
#endif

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
