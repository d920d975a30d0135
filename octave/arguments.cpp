// Checks of the arguments of ldl_gs, with the plug-in's messages: kinds, shapes, then ranges.
#include "arguments.hpp"

#include <quorvel.h>

#include <cctype>
#include <cmath>

namespace quorvel_mex {

namespace {

constexpr int min_inputs = 4, max_inputs = 5, max_outputs = 2;
constexpr int option_inputs = 2;            // 'threads', N
constexpr double max_threads = 4294967295.0; // the engine takes the count as 32 bits, unsigned
constexpr char threads_option[] = "threads";
constexpr char cholesky_option[] = "chol";

// the message of each argument's wrong kind: F, G, then the scalars
const int32_t wrong_kind[] = {QUORVEL_MSG_NOT_SPARSE, QUORVEL_MSG_NOT_MATRIX,
                              QUORVEL_MSG_NOT_SCALAR_TYPE};

// Where the inputs stand: the plug-in's four or five, then the optional name/value pair.
struct positions {
    int inputs = 0;  // 4 or 5: F, G, p, q [, m]
    int option = 0;  // 1-based position of 'threads', or 0 when the pair is not given
};

// A matrix of doubles in the plug-in's sense: full, two-dimensional, real or complex.
bool is_double_matrix(const mxArray *x) {
    return mxIsDouble(x) && !mxIsSparse(x) && mxGetNumberOfDimensions(x) == 2;
}

bool is_sparse_double(const mxArray *x) { return mxIsDouble(x) && mxIsSparse(x); }

bool is_scalar(const mxArray *x) { return mxGetM(x) == 1 && mxGetN(x) == 1; }

// value of a 1 x 1 matrix of doubles; of a complex one its real part, as the plug-in reads it
double scalar_value(const mxArray *x) { return mxGetPr(x)[0]; }

// `x` a one-row string that is `option` in any letter case, as options are matched
template <std::size_t size> bool names(const mxArray *x, const char (&option)[size]) {
    char text[size + 1] = {}; // one more: a longer name does not fit and is refused
    if (!mxIsChar(x) || mxGetM(x) != 1 || mxGetString(x, text, sizeof text) != 0) return false;
    std::size_t k = 0;
    for (; option[k] != '\0'; ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != option[k]) return false;
    return text[k] == '\0';
}

// A size as the shared check holds it, in 32 bits: one past 2^31 - 1 stands as `past` (below
// zero, so neither empty nor equal to any size the check holds it against).
int32_t held(mwSize x, int32_t past) {
    return x > static_cast<mwSize>(INT32_MAX) ? past : static_cast<int32_t>(x);
}

// nrhs = 4, 5: the plug-in's forms; 6, 7: the same with 'threads', N after them; one more for a
// trailing 'chol', which the caller has already taken off.
bool count(int nlhs, int nrhs, bool cholesky, positions &at, failure &why) {
    if (nrhs < min_inputs || nrhs > max_inputs + option_inputs)
        return refuse(why, "quorvel:ldl_gs:inputCount",
                      "%s: Wrong number of input arguments: %d given, "
                      "ldl_gs(F, G, p, q [, m] [, 'threads', N] [, 'chol']) expected.\n",
                      nrhs + (cholesky ? 1 : 0));
    if (nlhs > max_outputs)
        return refuse(why, "quorvel:ldl_gs:outputCount",
                      "%s: Wrong number of output arguments: %d requested, at most %d expected.\n",
                      nlhs, max_outputs);
    at.inputs = nrhs > max_inputs ? nrhs - option_inputs : nrhs;
    at.option = nrhs > max_inputs ? at.inputs + 1 : 0;
    return true;
}

// F sparse, G, p, q and m matrices of doubles, then the name and the value of the pair.
bool kinds(const mxArray *const prhs[], const positions &at, failure &why) {
    for (int k = 1; k <= at.inputs; ++k) {
        const mxArray *x = prhs[k - 1];
        const bool fits = k == 1 ? is_sparse_double(x) : is_double_matrix(x);
        if (!fits) return refuse(why, wrong_kind[k < 3 ? k - 1 : 2], k);
    }
    if (at.option == 0) return true;
    if (!names(prhs[at.option - 1], threads_option))
        return refuse(why, "quorvel:ldl_gs:unknownOption",
                      "%s: Wrong value for input argument #%d: 'threads' expected.\n", at.option);
    if (!is_double_matrix(prhs[at.option]))
        return refuse(why, QUORVEL_MSG_NOT_SCALAR_TYPE, at.option + 1);
    return true;
}

// The plug-in's shapes and ranges by the shared check (F square and not empty, G with n rows and
// not empty, the scalars 1 x 1; p, q >= 0 with p + q the width of G, 1 <= m <= n), with the MEX
// file's own in their places: F's rows within 32 bits after F's shape, N 1 x 1 after the other
// scalars' shapes and before any range, N a whole number of threads after m.
bool shapes_and_ranges(const mxArray *const prhs[], const positions &at, arguments &a,
                       failure &why) {
    const mwSize F_rows = mxGetM(a.F), F_cols = mxGetN(a.F);
    // the engine and the plug-in count rows in 32 bits; an Octave sparse matrix may have more
    if (F_rows == F_cols && F_rows > static_cast<mwSize>(INT32_MAX))
        return refuse(why, "quorvel:ldl_gs:tooLarge",
                      "%s: Wrong size for input argument #%d: At most %d rows expected.\n", 1,
                      INT32_MAX);
    quorvel_call_shape shape{};
    shape.inputs = at.inputs;
    shape.F_rows = held(F_rows, -1);
    shape.F_cols = held(F_cols, -2);
    shape.G_rows = held(mxGetM(a.G), -1);
    shape.G_cols = held(mxGetN(a.G), -1);
    for (int k = 3; k <= at.inputs; ++k) {
        const mxArray *x = prhs[k - 1];
        shape.s_rows[k - 3] = held(mxGetM(x), -1);
        shape.s_cols[k - 3] = held(mxGetN(x), -1);
        if (is_scalar(x)) shape.s[k - 3] = scalar_value(x);
    }
    int32_t n = 0, p = 0, q = 0, m = 0;
    const quorvel_check check = quorvel_check_shapes(&shape, &n, &p, &q, &m);
    const bool shapes_passed = check.message == QUORVEL_MSG_NONE ||
                               check.message == QUORVEL_MSG_BELOW_ZERO ||
                               check.message == QUORVEL_MSG_WIDTH || check.message == QUORVEL_MSG_RANGE;
    if (shapes_passed && at.option != 0 && !is_scalar(prhs[at.option]))
        return refuse(why, QUORVEL_MSG_NOT_SCALAR, at.option + 1);
    if (check.message != QUORVEL_MSG_NONE) return refuse(why, check);
    a.n = static_cast<uint32_t>(n);
    a.p = static_cast<uint32_t>(p);
    a.q = static_cast<uint32_t>(q);
    a.m = static_cast<uint32_t>(m);
    if (at.option != 0) {
        const double N = scalar_value(prhs[at.option]);
        if (!(N >= 0.0 && N <= max_threads && std::trunc(N) == N) || mxIsComplex(prhs[at.option]))
            return refuse(why, "quorvel:ldl_gs:outOfRange",
                          "%s: Wrong range for input argument #%d: Should be a whole number in the "
                          "range [%d,%u].\n",
                          at.option + 1, 0, 4294967295u);
        a.threads = static_cast<uint32_t>(N);
    }
    return true;
}

} // namespace

bool read_arguments(int nlhs, int nrhs, const mxArray *const prhs[], arguments &a, failure &why) {
    // a trailing 'chol' asks for the Cholesky form; every other argument keeps its position
    a.cholesky = nrhs > min_inputs && names(prhs[nrhs - 1], cholesky_option);
    if (a.cholesky) --nrhs;
    positions at;
    if (!count(nlhs, nrhs, a.cholesky, at, why) || !kinds(prhs, at, why)) return false;
    a.F = prhs[0];
    a.G = prhs[1];
    a.F_complex = mxIsComplex(a.F);
    a.G_complex = mxIsComplex(a.G);
    a.kind = a.F_complex || a.G_complex ? number_kind::complex : number_kind::real;
    return shapes_and_ranges(prhs, at, a, why);
}

} // namespace quorvel_mex
