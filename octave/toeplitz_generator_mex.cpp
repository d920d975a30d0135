// MEX function G = toeplitz_generator_mex(c) or G = toeplitz_generator_mex(T, K): the core's
// scale-free generators, for toeplitz_generator.m and block_toeplitz_generator.m, which check
// the arguments' kinds and shapes and make F.  c: the first column of a Hermitian Toeplitz
// matrix, G n x 2 (p = q = 1).  T: the first block row [T_0 ... T_{N-1}] (K x N*K) of a block
// Toeplitz matrix, G N*K x 2K (p = q = K).  Complex data go to the core interleaved.
#include "interleaved.hpp"
#include "mex_entry.hpp"

#include <mex.h>
#include <quorvel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace quorvel_mex;

QUORVEL_MEX_ENTRY void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs < 1 || nrhs > 2 || nlhs > 1 || !mxIsDouble(prhs[0]) || mxIsSparse(prhs[0]) ||
        (nrhs == 2 && (!mxIsDouble(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1)))
        mexErrMsgIdAndTxt("quorvel:toeplitz_generator:usage",
                          "G = toeplitz_generator_mex (c) or toeplitz_generator_mex (T, K)");
    const mxArray *x = prhs[0];
    const bool complex = mxIsComplex(x);
    const std::size_t count = mxGetNumberOfElements(x);
    const bool block = nrhs == 2;
    const std::size_t K = block ? static_cast<std::size_t>(mxGetScalar(prhs[1])) : 1;
    const std::size_t N = block ? (K > 0 ? mxGetN(x) / K : 0) : 1;
    const std::size_t n = block ? N * K : count;
    if (n == 0 || n > UINT32_MAX || (block && (mxGetM(x) != K || mxGetN(x) != N * K)))
        mexErrMsgIdAndTxt("quorvel:toeplitz_generator:usage",
                          "toeplitz_generator_mex: c a nonempty vector, or T of K x N*K");
    buffer in = interleaved(x, count, complex);
    buffer G(static_cast<double *>(std::malloc((complex ? 2 : 1) * n * 2 * K * sizeof(double))));
    int32_t code = QUORVEL_NO_MEMORY;
    if (in && G)
        code = block ? quorvel_block_toeplitz_generator(in.get(), static_cast<uint32_t>(K),
                                                        static_cast<uint32_t>(N), K, complex, G.get())
                     : quorvel_toeplitz_generator(in.get(), static_cast<uint32_t>(n), complex, G.get());
    if (code == QUORVEL_OK) {
        plhs[0] = split(G.get(), n, 2 * K, complex);
        return;
    }
    in.reset();
    G.reset();
    if (code == QUORVEL_NO_MEMORY)
        mexErrMsgIdAndTxt("quorvel:toeplitz_generator:noMemory", "Insufficient memory.");
    mexErrMsgIdAndTxt("quorvel:toeplitz_generator:invalid",
                      block ? "T_0 must be Hermitian and nonsingular, and T finite"
                            : "c(1) must be real");
}
