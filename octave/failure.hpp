// Why a call of the MEX function ldl_gs was refused: an identifier and the message, formatted
// exactly as the plug-in formats its own ("<name>: ...\n"), raised only after the call has
// released its own buffers.
#pragma once

#include <mex.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace quorvel_mex {

// room for the longest message with the longest function name the MEX API allows
constexpr std::size_t failure_text_size = 320;

struct failure {
    const char *id = nullptr;       // quorvel:ldl_gs:<what>
    char text[failure_text_size]{}; // "<name>: <message>\n"
    std::size_t name_length = 0;    // length of the "<name>: " in front
};

// Fills `why` with `format`, whose first conversion takes the name the function was called by
// and the others `ints`, and returns false, so that a check can end in `return refuse(...)`.
template <class... Ints>
bool refuse(failure &why, const char *id, const char *format, Ints... ints) {
    const char *name = mexFunctionName();
    why.id = id;
    std::snprintf(why.text, sizeof why.text, format, name, ints...);
    why.name_length = std::strlen(name) + 2;
    return false;
}

// Raises the error held in `why` through the MEX API; does not return.
void raise(const failure &why);

} // namespace quorvel_mex
