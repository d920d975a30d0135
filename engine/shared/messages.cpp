// The one table of the messages ldl_gs raises, as every front end prints them.
#include "quorvel.h"

#include <cstdint>
#include <cstdio>

namespace {

// index = QUORVEL_MSG_...; the first eleven rows, the two engine outcomes and their order are the
// plug-in's own texts, the last three the refusals it adds for an F that is not strictly lower
// triangular, values that are not finite and a factor that overflowed
const char *const formats[QUORVEL_MSG_COUNT] = {
    nullptr,
    "%s: Wrong type for input argument #%d: Sparse matrix expected.\n",
    "%s: Wrong type for input argument #%d: Matrix expected.\n",
    "%s: Wrong type for input argument #%d: Scalar expected.\n",
    "%s: Wrong size for input argument #%d: Argument is [].\n",
    "%s: Wrong size for input argument #%d: Argument is not square.\n",
    "%s: Sizes on the input argument #%d and #%d are incompatible.\n",
    "%s: Wrong size for input argument #%d: A scalar expected.\n",
    "%s: Wrong range for input argument #%d: Should be at least zero.\n",
    "%s: The width of G and p+q do not match.\n",
    "%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n",
    "%s: Insufficient memory.\n",
    "%s: Matrix has a zero leading minor.\n",
    "%s: Wrong value for input argument #%d: Strictly lower triangular matrix expected.\n",
    "%s: Wrong value for input argument #%d: Finite values expected.\n",
    "%s: The factorization overflowed at step %d.\n",
};

} // namespace

extern "C" QUORVEL_API const char *quorvel_message_format(int32_t message) {
    if (message < 1 || message >= QUORVEL_MSG_COUNT) return nullptr;
    return formats[message];
}

extern "C" QUORVEL_API int quorvel_format_message(char *buf, unsigned long size, const char *name,
                                                  const quorvel_check *c) {
    const char *const f = quorvel_message_format(c->message);
    if (f == nullptr) return std::snprintf(buf, size, "%s", "");
    // every format takes the name and then at most three integers; unused ones are ignored
    return std::snprintf(buf, size, f, name, c->ints[0], c->ints[1], c->ints[2]);
}

extern "C" QUORVEL_API int32_t quorvel_to_int32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
