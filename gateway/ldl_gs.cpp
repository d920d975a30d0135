// [L, d] = ldl_gs(F, G, p, q [, m]): L*diag(d)*L' = R for R - F*R*F' = G*J*G', J = diag(I_p, -I_q).
// Reads and checks the host's arguments (every kind before any shape, every shape before any
// range), has the host create L and d, and runs the real or the complex engine in host memory.
#include "gateway.h"

#include <host/api.h>
#include <host/core.h>
#include <host/output.h>
#include <quorvel.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const int32_t min_inputs = 4, max_inputs = 5, min_outputs = 1, max_outputs = 2;

const char *const wrong_kind[] = {
    "%s: Wrong type for input argument #%d: Sparse matrix expected.\n",
    "%s: Wrong type for input argument #%d: Matrix expected.\n",
    "%s: Wrong type for input argument #%d: Scalar expected.\n",
    "%s: Wrong type for input argument #%d: Scalar expected.\n",
    "%s: Wrong type for input argument #%d: Scalar expected.\n",
};
const char *const empty_argument = "%s: Wrong size for input argument #%d: Argument is [].\n";
const char *const not_scalar = "%s: Wrong size for input argument #%d: A scalar expected.\n";
const char *const below_zero = "%s: Wrong range for input argument #%d: Should be at least zero.\n";
const char *const no_memory = "%s: Insufficient memory.\n";

// What one call holds.  Everything but zero_im is the host's storage.
struct call {
    const char *name;
    int32_t inputs;
    host_variable *arg[5];
    bool F_complex, G_complex, complex;
    int32_t F_rows, F_cols, nnz;
    int32_t *counts, *cols;
    double *F_re, *F_im;
    double *zero_im; // the gateway's one allocation: F's imaginary parts when only G is complex
    int32_t G_rows, G_cols;
    double *G;
    int32_t s_rows[3], s_cols[3]; // p, q, m as the host holds them
    double *s[3];
    int32_t n, p, q, m;
};

// Truncation toward zero into 32 bits; NaN and anything whose truncation leaves the 32-bit range
// give INT32_MIN, which every range test refuses.
int32_t to_int32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Each phase below returns false, with the gateway's return value in `result`, when the call
// ends in it.

// a failed host call: the host prints its record, the gateway returns `status`
bool reported(host_api_error &e, int32_t status, int32_t &result) {
    printError(&e, 0);
    result = status;
    return false;
}

// one of the gateway's own messages, error 999
template <class... Ints>
bool refused(int32_t status, int32_t &result, const char *format, const char *name, Ints... ints) {
    Scierror(999, format, name, ints...);
    result = status;
    return false;
}

// Counts, handles, kinds, complexity and the reads of all inputs.
bool read_arguments(call &c, int32_t &result) {
    const unsigned long name_length = std::strlen(c.name);
    result = 0; // a refusal of the count tests is the host's to report
    if (!checkrhs_(c.name, &min_inputs, &max_inputs, name_length)) return false;
    if (!checklhs_(c.name, &min_outputs, &max_outputs, name_length)) return false;
    c.inputs = com_.input_count;
    host_api_error e;

    for (int32_t k = 1; k <= c.inputs; ++k) {
        e = getVarAddressFromPosition(pvApiCtx, k, &c.arg[k - 1]);
        if (e.number != 0) return reported(e, -k, result);
    }
    for (int32_t k = 1; k <= c.inputs; ++k) {
        int32_t type = 0;
        e = getVarType(pvApiCtx, c.arg[k - 1], &type);
        if (e.number != 0) return reported(e, -k, result);
        if (type != (k == 1 ? HOST_TYPE_SPARSE : HOST_TYPE_MATRIX))
            return refused(-k, result, wrong_kind[k - 1], c.name, k);
    }
    c.F_complex = isVarComplex(pvApiCtx, c.arg[0]) != 0;
    c.G_complex = isVarComplex(pvApiCtx, c.arg[1]) != 0;
    c.complex = c.F_complex || c.G_complex;

    e = c.F_complex ? getComplexSparseMatrix(pvApiCtx, c.arg[0], &c.F_rows, &c.F_cols, &c.nnz,
                                             &c.counts, &c.cols, &c.F_re, &c.F_im)
                    : getSparseMatrix(pvApiCtx, c.arg[0], &c.F_rows, &c.F_cols, &c.nnz, &c.counts,
                                      &c.cols, &c.F_re);
    if (e.number != 0) return reported(e, -1, result);
    if (!c.F_complex && c.G_complex) {
        // +0.0 imaginary parts for F; at least one element, so that an F without nonzeros is
        // not taken for a failed allocation
        const std::size_t len = c.nnz > 0 ? static_cast<std::size_t>(c.nnz) : 1;
        c.zero_im = static_cast<double *>(std::calloc(len, sizeof(double)));
        if (c.zero_im == nullptr) return refused(1, result, no_memory, c.name);
        c.F_im = c.zero_im;
    }
    e = c.complex ? getComplexZMatrixOfDouble(pvApiCtx, c.arg[1], &c.G_rows, &c.G_cols, &c.G)
                  : getMatrixOfDouble(pvApiCtx, c.arg[1], &c.G_rows, &c.G_cols, &c.G);
    if (e.number != 0) return reported(e, -2, result);
    for (int32_t k = 3; k <= c.inputs; ++k) {
        e = getMatrixOfDouble(pvApiCtx, c.arg[k - 1], &c.s_rows[k - 3], &c.s_cols[k - 3], &c.s[k - 3]);
        if (e.number != 0) return reported(e, -k, result);
    }
    return true;
}

// The shapes of F, G and the scalars, then p, q and m converted and tested against their ranges.
bool check_arguments(call &c, int32_t &result) {
    if (c.F_rows == 0 || c.F_cols == 0) return refused(-1, result, empty_argument, c.name, 1);
    if (c.F_rows != c.F_cols)
        return refused(-1, result, "%s: Wrong size for input argument #%d: Argument is not square.\n",
                       c.name, 1);
    c.n = c.F_rows;
    if (c.G_rows == 0 || c.G_cols == 0) return refused(-2, result, empty_argument, c.name, 2);
    if (c.G_rows != c.F_cols)
        return refused(-2, result, "%s: Sizes on the input argument #%d and #%d are incompatible.\n",
                       c.name, 1, 2);
    for (int32_t k = 3; k <= c.inputs; ++k)
        if (c.s_rows[k - 3] != 1 || c.s_cols[k - 3] != 1)
            return refused(-k, result, not_scalar, c.name, k);

    c.p = to_int32(*c.s[0]);
    if (c.p < 0) return refused(-3, result, below_zero, c.name, 3);
    c.q = to_int32(*c.s[1]);
    if (c.q < 0) return refused(-4, result, below_zero, c.name, 4);
    // both lie in [0, 2^31 - 1] here: their 64-bit sum cannot wrap
    if (static_cast<int64_t>(c.p) + c.q != c.G_cols)
        return refused(-4, result, "%s: The width of G and p+q do not match.\n", c.name);
    c.m = c.n;
    if (c.inputs > 4) {
        c.m = to_int32(*c.s[2]);
        if (c.m < 1 || c.m > c.n)
            return refused(-5, result,
                           "%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n",
                           c.name, 5, 1, c.n);
    }
    return true;
}

// L (n x m) and d (m x 1) created and named as outputs 1 and 2, the engine run into them, and
// its code turned into the hand-over or a message.
bool factor(call &c, int32_t &result) {
    double *L_re = nullptr, *L_im = nullptr, *d = nullptr;
    host_api_error e = c.complex
                           ? allocComplexMatrixOfDouble(pvApiCtx, c.inputs + 1, c.n, c.m, &L_re, &L_im)
                           : allocMatrixOfDouble(pvApiCtx, c.inputs + 1, c.n, c.m, &L_re);
    if (e.number != 0) return reported(e, 1, result);
    intersci_.slot[0] = c.inputs + 1;
    e = allocMatrixOfDouble(pvApiCtx, c.inputs + 2, c.m, 1, &d);
    if (e.number != 0) return reported(e, 1, result);
    intersci_.slot[1] = c.inputs + 2;

    const uint32_t p = static_cast<uint32_t>(c.p), q = static_cast<uint32_t>(c.q),
                   n = static_cast<uint32_t>(c.n), m = static_cast<uint32_t>(c.m);
    const int32_t code = c.complex ? complex_ldl_gs(c.counts, c.cols, c.F_re, c.F_im, c.G, p, q, n,
                                                    m, L_re, L_im, d)
                                   : real_ldl_gs(c.counts, c.cols, c.F_re, c.G, p, q, n, m, L_re, d);
    if (code == 1) return refused(1, result, no_memory, c.name);
    if (code != 0) return refused(2, result, "%s: Matrix has a zero leading minor.\n", c.name);
    putlhsvar_(); // what it returns does not change the outcome
    result = 0;
    return true;
}

} // namespace

extern "C" int32_t sci_ldl_gs(const char *name, unsigned long) {
    call c{};
    c.name = name;
    int32_t result = 0;
    if (read_arguments(c, result) && check_arguments(c, result)) factor(c, result);
    std::free(c.zero_im); // made at most once; released on every path after it, and on success
    return result;
}
