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
    host_variable *arg[5];
    bool F_complex, G_complex;
    int32_t F_rows, F_cols, nnz;
    int32_t *counts, *cols;
    double *F_re, *F_im;
    double *zero_im; // the gateway's one allocation: F's imaginary parts when only G is complex
    int32_t G_rows, G_cols;
    double *G;
    int32_t s_rows[3], s_cols[3]; // p, q, m
    double *s[3];
};

// Truncation toward zero into 32 bits; NaN and anything whose truncation leaves the 32-bit range
// give INT32_MIN, which every range test refuses.
int32_t to_int32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t reported(host_api_error &e, int32_t status) {
    printError(&e, 0);
    return status;
}

// Steps 1..17 of one call; the caller releases c.zero_im whatever this returns.
int32_t run(call &c) {
    const unsigned long name_length = std::strlen(c.name);
    if (!checkrhs_(c.name, &min_inputs, &max_inputs, name_length)) return 0;
    if (!checklhs_(c.name, &min_outputs, &max_outputs, name_length)) return 0;
    const int32_t inputs = com_.input_count;
    host_api_error e;

    for (int32_t k = 1; k <= inputs; ++k) {
        e = getVarAddressFromPosition(pvApiCtx, k, &c.arg[k - 1]);
        if (e.number != 0) return reported(e, -k);
    }
    for (int32_t k = 1; k <= inputs; ++k) { // every kind before any shape
        int32_t type = 0;
        e = getVarType(pvApiCtx, c.arg[k - 1], &type);
        if (e.number != 0) return reported(e, -k);
        if (type != (k == 1 ? HOST_TYPE_SPARSE : HOST_TYPE_MATRIX)) {
            Scierror(999, wrong_kind[k - 1], c.name, k);
            return -k;
        }
    }
    c.F_complex = isVarComplex(pvApiCtx, c.arg[0]) != 0;
    c.G_complex = isVarComplex(pvApiCtx, c.arg[1]) != 0;

    e = c.F_complex ? getComplexSparseMatrix(pvApiCtx, c.arg[0], &c.F_rows, &c.F_cols, &c.nnz,
                                             &c.counts, &c.cols, &c.F_re, &c.F_im)
                    : getSparseMatrix(pvApiCtx, c.arg[0], &c.F_rows, &c.F_cols, &c.nnz, &c.counts,
                                      &c.cols, &c.F_re);
    if (e.number != 0) return reported(e, -1);
    if (!c.F_complex && c.G_complex) {
        // +0.0 imaginary parts for F; at least one element, so that an F without nonzeros is
        // not mistaken for a failed allocation
        const std::size_t len = c.nnz > 0 ? static_cast<std::size_t>(c.nnz) : 1;
        c.zero_im = static_cast<double *>(std::calloc(len, sizeof(double)));
        if (c.zero_im == nullptr) {
            Scierror(999, no_memory, c.name);
            return 1;
        }
        c.F_im = c.zero_im;
    }
    const bool complex = c.F_complex || c.G_complex;
    e = complex ? getComplexZMatrixOfDouble(pvApiCtx, c.arg[1], &c.G_rows, &c.G_cols, &c.G)
                : getMatrixOfDouble(pvApiCtx, c.arg[1], &c.G_rows, &c.G_cols, &c.G);
    if (e.number != 0) return reported(e, -2);
    for (int32_t k = 3; k <= inputs; ++k) {
        e = getMatrixOfDouble(pvApiCtx, c.arg[k - 1], &c.s_rows[k - 3], &c.s_cols[k - 3], &c.s[k - 3]);
        if (e.number != 0) return reported(e, -k);
    }

    if (c.F_rows == 0 || c.F_cols == 0) {
        Scierror(999, empty_argument, c.name, 1);
        return -1;
    }
    if (c.F_rows != c.F_cols) {
        Scierror(999, "%s: Wrong size for input argument #%d: Argument is not square.\n", c.name, 1);
        return -1;
    }
    const int32_t n = c.F_rows;
    if (c.G_rows == 0 || c.G_cols == 0) {
        Scierror(999, empty_argument, c.name, 2);
        return -2;
    }
    if (c.G_rows != c.F_cols) {
        Scierror(999, "%s: Sizes on the input argument #%d and #%d are incompatible.\n", c.name, 1, 2);
        return -2;
    }
    for (int32_t k = 3; k <= inputs; ++k) {
        if (c.s_rows[k - 3] != 1 || c.s_cols[k - 3] != 1) {
            Scierror(999, not_scalar, c.name, k);
            return -k;
        }
    }

    const int32_t p = to_int32(*c.s[0]);
    if (p < 0) {
        Scierror(999, below_zero, c.name, 3);
        return -3;
    }
    const int32_t q = to_int32(*c.s[1]);
    if (q < 0) {
        Scierror(999, below_zero, c.name, 4);
        return -4;
    }
    // both are at most 2^31 - 1 here: their 64-bit sum cannot wrap
    if (static_cast<int64_t>(p) + q != c.G_cols) {
        Scierror(999, "%s: The width of G and p+q do not match.\n", c.name);
        return -4;
    }
    int32_t m = n;
    if (inputs > 4) {
        m = to_int32(*c.s[2]);
        if (m < 1 || m > n) {
            Scierror(999, "%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n",
                     c.name, 5, 1, n);
            return -5;
        }
    }

    double *L_re = nullptr, *L_im = nullptr, *d = nullptr;
    e = complex ? allocComplexMatrixOfDouble(pvApiCtx, inputs + 1, n, m, &L_re, &L_im)
                : allocMatrixOfDouble(pvApiCtx, inputs + 1, n, m, &L_re);
    if (e.number != 0) return reported(e, 1);
    intersci_.slot[0] = inputs + 1;
    e = allocMatrixOfDouble(pvApiCtx, inputs + 2, m, 1, &d);
    if (e.number != 0) return reported(e, 1);
    intersci_.slot[1] = inputs + 2;

    const uint32_t up = static_cast<uint32_t>(p), uq = static_cast<uint32_t>(q),
                   un = static_cast<uint32_t>(n), um = static_cast<uint32_t>(m);
    const int32_t code = complex ? complex_ldl_gs(c.counts, c.cols, c.F_re, c.F_im, c.G, up, uq,
                                                  un, um, L_re, L_im, d)
                                 : real_ldl_gs(c.counts, c.cols, c.F_re, c.G, up, uq, un, um, L_re, d);
    if (code == 0) {
        putlhsvar_(); // what it returns does not change the outcome
        return 0;
    }
    if (code == 1) {
        Scierror(999, no_memory, c.name);
        return 1;
    }
    Scierror(999, "%s: Matrix has a zero leading minor.\n", c.name);
    return 2;
}

} // namespace

extern "C" int32_t sci_ldl_gs(const char *name, unsigned long) {
    call c{};
    c.name = name;
    const int32_t status = run(c);
    std::free(c.zero_im); // made at most once, released on every path
    return status;
}
