// Refusals with the shared messages under their identifiers, and raising one as an error of the
// calling environment.
#include "failure.hpp"

namespace quorvel_mex {

namespace {

// the identifier of each message of the shared table, by its number
const char *identifier(int32_t message) {
    switch (message) {
    case QUORVEL_MSG_NOT_SPARSE:
    case QUORVEL_MSG_NOT_MATRIX:
    case QUORVEL_MSG_NOT_SCALAR_TYPE: return "quorvel:ldl_gs:wrongType";
    case QUORVEL_MSG_EMPTY: return "quorvel:ldl_gs:emptyArgument";
    case QUORVEL_MSG_NOT_SQUARE: return "quorvel:ldl_gs:notSquare";
    case QUORVEL_MSG_INCOMPATIBLE: return "quorvel:ldl_gs:incompatibleSizes";
    case QUORVEL_MSG_NOT_SCALAR: return "quorvel:ldl_gs:notScalar";
    case QUORVEL_MSG_BELOW_ZERO: return "quorvel:ldl_gs:belowZero";
    case QUORVEL_MSG_WIDTH: return "quorvel:ldl_gs:widthMismatch";
    case QUORVEL_MSG_RANGE: return "quorvel:ldl_gs:outOfRange";
    case QUORVEL_MSG_NO_MEMORY: return "quorvel:ldl_gs:noMemory";
    case QUORVEL_MSG_ZERO_MINOR: return "quorvel:ldl_gs:zeroLeadingMinor";
    case QUORVEL_MSG_NOT_LOWER: return "quorvel:ldl_gs:notLowerTriangular";
    case QUORVEL_MSG_NOT_FINITE: return "quorvel:ldl_gs:notFinite";
    case QUORVEL_MSG_OVERFLOW: return "quorvel:ldl_gs:overflow";
    default: return "quorvel:ldl_gs:failed";
    }
}

} // namespace

bool refuse(failure &why, const quorvel_check &check) {
    const char *name = mexFunctionName();
    why.id = identifier(check.message);
    quorvel_format_message(why.text, sizeof why.text, name, &check);
    why.name_length = std::strlen(name) + 2;
    return false;
}

bool refuse(failure &why, int32_t message, int32_t k) {
    return refuse(why, quorvel_check{message, k, {k, 0, 0}, k != 0 ? 1 : 0});
}

void raise(const failure &why) {
    const char *message = why.text;
#ifdef HAVE_OCTAVE
    // Octave puts "<name>: " in front of a MEX function's error itself; the other environment
    // shows the name apart from the message, so there the message keeps it.
    message += why.name_length;
#endif
    mexErrMsgIdAndTxt(why.id, "%s", message);
}

} // namespace quorvel_mex
