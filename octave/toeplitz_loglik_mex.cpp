// MEX function [ll, dc] = toeplitz_loglik_mex(c, Y, grad): the core's Gaussian log-likelihood of
// each column of Y under the Hermitian Toeplitz covariance with first column c, and with grad
// true dl/dc of their sum, for toeplitz_loglik.m, which checks the arguments' kinds and shapes.
// Complex data go to the core interleaved; a real c with a complex Y makes the problem complex.
#include "interleaved.hpp"
#include "mex_entry.hpp"

#include <mex.h>
#include <quorvel.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quorvel_mex;

QUORVEL_MEX_ENTRY void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != 3 || nlhs > 2 || !mxIsDouble(prhs[0]) || mxIsSparse(prhs[0]) || !mxIsDouble(prhs[1]) ||
        mxIsSparse(prhs[1]) || mxGetNumberOfElements(prhs[2]) != 1)
        mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:usage", "[ll, dc] = toeplitz_loglik_mex (c, Y, grad)");
    const mxArray *c = prhs[0], *Y = prhs[1];
    const bool complex = mxIsComplex(c) || mxIsComplex(Y), grad = mxGetScalar(prhs[2]) != 0;
    const std::size_t n = mxGetNumberOfElements(c), k = mxGetN(Y);
    if (n == 0 || n > INT32_MAX || mxGetM(Y) != n || k > UINT32_MAX)
        mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:usage",
                          "toeplitz_loglik_mex: c a nonempty vector, Y of numel (c) rows");
    const std::size_t per = complex ? 2 : 1;
    buffer cv = interleaved(c, n, complex), Yv = interleaved(Y, n * k, complex);
    buffer ll = allocate(k), dc = allocate(grad ? per * n : 0);
    double logdet = 0.0;
    quorvel_trust trust{};
    quorvel_status status{};
    int32_t code = QUORVEL_NO_MEMORY;
    if (cv && Yv && ll && dc) {
        quorvel_structured_loglik_out out{};
        out.loglik = ll.get();
        out.logdet = &logdet;
        out.dT = grad ? dc.get() : nullptr;
        out.trust = &trust;
        out.status = &status;
        code = quorvel_toeplitz_loglik(cv.get(), static_cast<uint32_t>(n), complex ? 1u : 0u, 1, 0,
                                       Yv.get(), static_cast<uint32_t>(k), n, 0, &out, nullptr);
    }
    cv.reset();
    Yv.reset();
    if (code == QUORVEL_OK) {
        plhs[0] = mxCreateDoubleMatrix(1, k, mxREAL);
        double *l = mxGetPr(plhs[0]);
        for (std::size_t j = 0; j < k; ++j) l[j] = ll[j];
        if (nlhs > 1) {
            plhs[1] = grad ? split(dc.get(), n, 1, complex)
                           : mxCreateDoubleMatrix(n, 1, complex ? mxCOMPLEX : mxREAL);
        }
        ll.reset();
        dc.reset();
        // a figure the trust does not vouch for is returned with a warning, as every front end
        // warns: its flags, or a weak pivot whose error n*eps/pivot exceeds the level
        const double pivot_error = static_cast<double>(n) * DBL_EPSILON / trust.weak_pivot;
        if ((trust.flags & (QUORVEL_TRUST_INACCURATE | QUORVEL_TRUST_SINGULAR)) != 0 ||
            !(pivot_error <= QUORVEL_TRUST_LEVEL)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "the result may be inaccurate (bound n*eps*growth = %.2g, "
                          "weakest relative pivot %.3g at step %u)",
                          trust.bound, trust.weak_pivot, static_cast<unsigned>(trust.weak_step));
            mexWarnMsgIdAndTxt("quorvel:toeplitz_loglik:inaccurate", "%s", text);
        }
        return;
    }
    ll.reset();
    dc.reset();
    if (code == QUORVEL_NO_MEMORY) mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:noMemory", "Insufficient memory.");
    if (code == QUORVEL_BREAKDOWN)
        mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:notPositiveDefinite",
                          "the Toeplitz matrix of C is not positive definite (step %u "
                          "of the recursion, counted from 0)", static_cast<unsigned>(status.step));
    if (code == QUORVEL_NOT_FINITE)
        mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:notFinite",
                          "the log-likelihood or its gradient is not finite");
    mexErrMsgIdAndTxt("quorvel:toeplitz_loglik:invalid", "C(1) must be real, C and Y finite");
}
