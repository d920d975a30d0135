// The host's error output: Scierror formats its message and records it, with its number, as the
// error of the current call.
#include "state.hpp"

#include <host/output.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

extern "C" int32_t Scierror(int32_t number, const char *format, ...) {
    if (format == nullptr) {
        standin::detail::raise(number, "");
        return 0;
    }
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    try {
        std::string text;
        if (length > 0) {
            std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(buffer.data(), buffer.size(), format, again);
            text.assign(buffer.data(), static_cast<std::size_t>(length));
        }
        standin::detail::raise(number, text);
    } catch (...) {
        standin::detail::raise(number, "");
    }
    va_end(again);
    return 0;
}
