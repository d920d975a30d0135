// Why a call of the MEX function ldl_gs was refused: an identifier and the message, formatted
// exactly as the plug-in formats its own ("<name>: ...\n"), raised only after the call has
// released its own buffers.
#pragma once

#include <mex.h>
#include <quorvel.h>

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
// For the MEX file's own messages (counts, options); the plug-in's come from the shared table.
template <class... Ints>
bool refuse(failure &why, const char *id, const char *format, Ints... ints) {
    const char *name = mexFunctionName();
    why.id = id;
    std::snprintf(why.text, sizeof why.text, format, name, ints...);
    why.name_length = std::strlen(name) + 2;
    return false;
}

// The same for a failed shared check: its message from the shared table, under the identifier
// of its kind.
bool refuse(failure &why, const quorvel_check &check);

// refuse() for a message of the shared table without integers, or with `k` as its one
bool refuse(failure &why, int32_t message, int32_t k = 0);

// Raises the error held in `why` through the MEX API; does not return.
void raise(const failure &why);

} // namespace quorvel_mex
