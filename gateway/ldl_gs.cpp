// [L, d] = ldl_gs(F, G, p, q [, m]): L*diag(d)*L' = R for R - F*R*F' = G*J*G', J = diag(I_p, -I_q).
// Reads and checks the host's arguments (every kind before any shape, every shape before any
// range, F and G held finite and F strictly lower triangular), has the host create L and d, runs
// the real or the complex engine in host memory, and refuses a factor that overflowed.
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

// the message of each argument's wrong kind, by position
const int32_t wrong_kind[] = {QUORVEL_MSG_NOT_SPARSE, QUORVEL_MSG_NOT_MATRIX,
                              QUORVEL_MSG_NOT_SCALAR_TYPE, QUORVEL_MSG_NOT_SCALAR_TYPE,
                              QUORVEL_MSG_NOT_SCALAR_TYPE};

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

// Each phase below returns false, with the gateway's return value in `result`, when the call
// ends in it.

// a failed host call: the host prints its record, the gateway returns `status`
bool reported(host_api_error &e, int32_t status, int32_t &result) {
    printError(&e, 0);
    result = status;
    return false;
}

// one of the gateway's own messages (the shared table's), error 999
bool refused(int32_t status, int32_t &result, const char *name, const quorvel_check &why) {
    // every format takes the name and then at most three integers; unused ones are ignored
    Scierror(999, quorvel_message_format(why.message), name, why.ints[0], why.ints[1], why.ints[2]);
    result = status;
    return false;
}

bool refused(int32_t status, int32_t &result, const char *name, int32_t message, int32_t k = 0) {
    return refused(status, result, name, quorvel_check{message, k, {k, 0, 0}, k != 0 ? 1 : 0});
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
            return refused(-k, result, c.name, wrong_kind[k - 1], k);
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
        if (c.zero_im == nullptr) return refused(1, result, c.name, QUORVEL_MSG_NO_MEMORY);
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

// The shapes of F, G and the scalars, then p, q and m converted and tested against their ranges,
// by the shared checks in their order; then F strictly lower triangular and finite, and G finite,
// so that the engine, which guards against neither, never runs on them.
bool check_arguments(call &c, int32_t &result) {
    quorvel_call_shape shape{};
    shape.inputs = c.inputs;
    shape.F_rows = c.F_rows;
    shape.F_cols = c.F_cols;
    shape.G_rows = c.G_rows;
    shape.G_cols = c.G_cols;
    for (int32_t k = 3; k <= c.inputs; ++k) {
        shape.s_rows[k - 3] = c.s_rows[k - 3];
        shape.s_cols[k - 3] = c.s_cols[k - 3];
        // a scalar's value is read only once its shape has passed
        if (c.s_rows[k - 3] == 1 && c.s_cols[k - 3] == 1) shape.s[k - 3] = *c.s[k - 3];
    }
    quorvel_check why = quorvel_check_shapes(&shape, &c.n, &c.p, &c.q, &c.m);
    if (why.message != QUORVEL_MSG_NONE) return refused(-why.argument, result, c.name, why);

    why = quorvel_check_operator(c.n, c.counts, c.cols, c.F_re, c.F_complex ? c.F_im : nullptr);
    if (why.message != QUORVEL_MSG_NONE) return refused(-why.argument, result, c.name, why);
    // interleaved pairs when complex
    const uint64_t G_values = static_cast<uint64_t>(c.n) * static_cast<uint64_t>(c.G_cols) *
                              (c.complex ? 2u : 1u);
    why = quorvel_check_finite(c.G, G_values, 2);
    if (why.message != QUORVEL_MSG_NONE) return refused(-why.argument, result, c.name, why);
    return true;
}

// The 1-based column of L (n x m; complex: L_im beside L_re) that holds the first inf or NaN,
// columns in order; 0 when every value is finite.
int32_t first_overflowed_column(const double *L_re, const double *L_im, int32_t n, int32_t m) {
    const uint64_t rows = static_cast<uint64_t>(n);
    for (int32_t j = 0; j < m; ++j) {
        const uint64_t at = static_cast<uint64_t>(j) * rows;
        if (quorvel_check_finite(L_re + at, rows, 0).message != QUORVEL_MSG_NONE ||
            (L_im != nullptr && quorvel_check_finite(L_im + at, rows, 0).message != QUORVEL_MSG_NONE))
            return j + 1;
    }
    return 0;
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
    if (code == 1) return refused(1, result, c.name, QUORVEL_MSG_NO_MEMORY);
    if (code != 0) return refused(2, result, c.name, QUORVEL_MSG_ZERO_MINOR);
    // a factor holding inf or NaN is no answer: it is refused, not handed over
    const int32_t overflowed = first_overflowed_column(L_re, L_im, c.n, c.m);
    if (overflowed != 0)
        return refused(2, result, c.name,
                       quorvel_check{QUORVEL_MSG_OVERFLOW, 0, {overflowed, 0, 0}, 1});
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
