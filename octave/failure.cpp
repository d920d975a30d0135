// Raising a refusal as an error of the calling environment.
#include "failure.hpp"

namespace quorvel_mex {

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
