// Checks of the arguments of ldl_gs, with the plug-in's messages: kinds, shapes, then ranges.
#include "arguments.hpp"

#include <cctype>
#include <cmath>

namespace quorvel_mex {

namespace {

constexpr int min_inputs = 4, max_inputs = 5, max_outputs = 2;
constexpr int option_inputs = 2;            // 'threads', N
constexpr double max_threads = 4294967295.0; // the engine takes the count as 32 bits, unsigned
constexpr char threads_option[] = "threads";

const char *const wrong_kind[] = {
    "%s: Wrong type for input argument #%d: Sparse matrix expected.\n",
    "%s: Wrong type for input argument #%d: Matrix expected.\n",
    "%s: Wrong type for input argument #%d: Scalar expected.\n",
};
const char *const empty_argument = "%s: Wrong size for input argument #%d: Argument is [].\n";
const char *const not_scalar = "%s: Wrong size for input argument #%d: A scalar expected.\n";
const char *const below_zero = "%s: Wrong range for input argument #%d: Should be at least zero.\n";

// Where the inputs stand: the plug-in's four or five, then the optional name/value pair.
struct positions {
    int inputs = 0;  // 4 or 5: F, G, p, q [, m]
    int option = 0;  // 1-based position of 'threads', or 0 when the pair is not given
};

// Truncation toward zero into 32 bits, as the plug-in converts p, q and m; NaN and anything whose
// truncation leaves the 32-bit range give INT32_MIN, which every range test refuses.
int32_t to_int32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// A matrix of doubles in the plug-in's sense: full, two-dimensional, real or complex.
bool is_double_matrix(const mxArray *x) {
    return mxIsDouble(x) && !mxIsSparse(x) && mxGetNumberOfDimensions(x) == 2;
}

bool is_sparse_double(const mxArray *x) { return mxIsDouble(x) && mxIsSparse(x); }

bool is_scalar(const mxArray *x) { return mxGetM(x) == 1 && mxGetN(x) == 1; }

// value of a 1 x 1 matrix of doubles; of a complex one its real part, as the plug-in reads it
double scalar_value(const mxArray *x) { return mxGetPr(x)[0]; }

// the option's name, in any letter case, as name/value options are matched
bool names_threads(const mxArray *x) {
    char text[sizeof threads_option + 1] = {}; // one more: a longer name does not fit and is refused
    if (!mxIsChar(x) || mxGetM(x) != 1 || mxGetString(x, text, sizeof text) != 0) return false;
    std::size_t k = 0;
    for (; threads_option[k] != '\0'; ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != threads_option[k]) return false;
    return text[k] == '\0';
}

// nrhs = 4, 5: the plug-in's forms; 6, 7: the same with 'threads', N after them.
bool count(int nlhs, int nrhs, positions &at, failure &why) {
    if (nrhs < min_inputs || nrhs > max_inputs + option_inputs)
        return refuse(why, "quorvel:ldl_gs:inputCount",
                      "%s: Wrong number of input arguments: %d given, "
                      "ldl_gs(F, G, p, q [, m] [, 'threads', N]) expected.\n",
                      nrhs);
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
        if (!fits)
            return refuse(why, "quorvel:ldl_gs:wrongType", wrong_kind[k < 3 ? k - 1 : 2], k);
    }
    if (at.option == 0) return true;
    if (!names_threads(prhs[at.option - 1]))
        return refuse(why, "quorvel:ldl_gs:unknownOption",
                      "%s: Wrong value for input argument #%d: 'threads' expected.\n", at.option);
    if (!is_double_matrix(prhs[at.option]))
        return refuse(why, "quorvel:ldl_gs:wrongType", wrong_kind[2], at.option + 1);
    return true;
}

// F square and not empty, G with n rows and not empty, the scalars 1 x 1.
bool shapes(const mxArray *const prhs[], const positions &at, arguments &a, failure &why) {
    const mwSize F_rows = mxGetM(a.F), F_cols = mxGetN(a.F);
    if (F_rows == 0 || F_cols == 0) return refuse(why, "quorvel:ldl_gs:emptyArgument", empty_argument, 1);
    if (F_rows != F_cols)
        return refuse(why, "quorvel:ldl_gs:notSquare",
                      "%s: Wrong size for input argument #%d: Argument is not square.\n", 1);
    // the engine and the plug-in count rows in 32 bits; an Octave sparse matrix may have more
    if (F_rows > static_cast<mwSize>(INT32_MAX))
        return refuse(why, "quorvel:ldl_gs:tooLarge",
                      "%s: Wrong size for input argument #%d: At most %d rows expected.\n", 1,
                      INT32_MAX);
    const mwSize G_rows = mxGetM(a.G), G_cols = mxGetN(a.G);
    if (G_rows == 0 || G_cols == 0) return refuse(why, "quorvel:ldl_gs:emptyArgument", empty_argument, 2);
    if (G_rows != F_cols)
        return refuse(why, "quorvel:ldl_gs:incompatibleSizes",
                      "%s: Sizes on the input argument #%d and #%d are incompatible.\n", 1, 2);
    for (int k = 3; k <= at.inputs; ++k)
        if (!is_scalar(prhs[k - 1])) return refuse(why, "quorvel:ldl_gs:notScalar", not_scalar, k);
    if (at.option != 0 && !is_scalar(prhs[at.option]))
        return refuse(why, "quorvel:ldl_gs:notScalar", not_scalar, at.option + 1);
    a.n = static_cast<uint32_t>(F_rows);
    return true;
}

// p, q >= 0 with p + q the width of G, 1 <= m <= n, N a whole number of threads.
bool ranges(const mxArray *const prhs[], const positions &at, arguments &a, failure &why) {
    const int32_t p = to_int32(scalar_value(prhs[2]));
    if (p < 0) return refuse(why, "quorvel:ldl_gs:belowZero", below_zero, 3);
    const int32_t q = to_int32(scalar_value(prhs[3]));
    if (q < 0) return refuse(why, "quorvel:ldl_gs:belowZero", below_zero, 4);
    // both lie in [0, 2^31 - 1]: their 64-bit sum cannot wrap
    if (static_cast<uint64_t>(p) + static_cast<uint64_t>(q) != static_cast<uint64_t>(mxGetN(a.G)))
        return refuse(why, "quorvel:ldl_gs:widthMismatch", "%s: The width of G and p+q do not match.\n");
    a.p = static_cast<uint32_t>(p);
    a.q = static_cast<uint32_t>(q);
    a.m = a.n;
    if (at.inputs > min_inputs) {
        const int32_t m = to_int32(scalar_value(prhs[4]));
        if (m < 1 || static_cast<uint32_t>(m) > a.n)
            return refuse(why, "quorvel:ldl_gs:outOfRange",
                          "%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n",
                          5, 1, static_cast<int>(a.n));
        a.m = static_cast<uint32_t>(m);
    }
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
    positions at;
    if (!count(nlhs, nrhs, at, why) || !kinds(prhs, at, why)) return false;
    a.F = prhs[0];
    a.G = prhs[1];
    a.F_complex = mxIsComplex(a.F);
    a.G_complex = mxIsComplex(a.G);
    a.kind = a.F_complex || a.G_complex ? number_kind::complex : number_kind::real;
    return shapes(prhs, at, a, why) && ranges(prhs, at, a, why);
}

} // namespace quorvel_mex
