// The host's core library: the count tests, the output hand-over, the gateway wrapper, the shared
// blocks com_ and intersci_, and the call state that the other stand-in libraries share.
#include "state.hpp"

#include <host/api.h> // the context's layout only; pvApiCtx itself lives in the API library
#include <host/core.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
HOST_EXPORT struct host_call_block com_ = {0, 0, 0};
HOST_EXPORT struct host_output_block intersci_ = {};
}

namespace standin::detail {

host_api_context **api_context = nullptr;

CallState &state() {
    static CallState s;
    return s;
}

void raise(int number, const std::string &message) {
    CallState &s = state();
    if (!s.raised) {
        s.raised = true;
        s.error_number = number;
        s.message = message;
    }
    ++s.messages;
}

bool injected_fault(const char *operation) {
    CallState &s = state();
    const int nth = ++s.calls[operation];
    return s.fail_occurrence > 0 && s.fail_operation == operation && nth == s.fail_occurrence;
}

void reset() {
    state() = CallState{};
    intersci_ = host_output_block{};
}

} // namespace standin::detail

namespace {

using standin::detail::raise;

// count in [lo, hi], or the host's own message for the given name and what was counted
int32_t count_test(const char *name, unsigned long len, int32_t count, const int32_t *lo,
                   const int32_t *hi, const char *what, int number) {
    if (lo == nullptr || hi == nullptr) {
        raise(number, "count test: no bounds given.\n");
        return 0;
    }
    if (count >= *lo && count <= *hi) return 1;
    char text[160];
    std::snprintf(text, sizeof text, "%.*s: %d %s arguments given, %d to %d expected.\n",
                  name ? static_cast<int>(len) : 0, name ? name : "", count, what, *lo, *hi);
    raise(number, text);
    return 0;
}

} // namespace

extern "C" {

int32_t checkrhs_(const char *name, const int32_t *minimum, const int32_t *maximum,
                  unsigned long name_length) {
    return count_test(name, name_length, com_.input_count, minimum, maximum, "input",
                      standin::input_count_error);
}

int32_t checklhs_(const char *name, const int32_t *minimum, const int32_t *maximum,
                  unsigned long name_length) {
    return count_test(name, name_length, com_.output_count, minimum, maximum, "output",
                      standin::output_count_error);
}

int32_t putlhsvar_(void) {
    auto &s = standin::detail::state();
    try {
        std::vector<standin::Variable> out;
        for (int k = 1; k <= com_.output_count && k <= HOST_OUTPUT_SLOTS; ++k) {
            const auto it = s.slots.find(intersci_.slot[k - 1]);
            if (it == s.slots.end()) {
                raise(standin::output_missing,
                      "putlhsvar: output #" + std::to_string(k) + " names no variable.\n");
                return 0;
            }
            // the call ends with the hand-over, so the variable moves to the caller; a position
            // named by two slots is copied for the first of them
            bool named_again = false;
            for (int j = k + 1; j <= com_.output_count && j <= HOST_OUTPUT_SLOTS; ++j)
                named_again = named_again || intersci_.slot[j - 1] == intersci_.slot[k - 1];
            if (named_again) out.push_back(it->second->value);
            else out.push_back(std::move(it->second->value));
        }
        s.handed = std::move(out);
        s.handed_over = true;
        return 1;
    } catch (...) {
        raise(standin::output_missing, "putlhsvar: no memory for the outputs.\n");
        return 0;
    }
}

int32_t sci_gateway_without_putlhsvar(const char *name, host_gateway_function function) {
    auto &s = standin::detail::state();
    s.gateway_ran = true;
    s.gateway_name = name ? name : "";
    const host_api_context *ctx = standin::detail::api_context ? *standin::detail::api_context : nullptr;
    s.context_name = ctx && ctx->function_name ? ctx->function_name : "";
    s.gateway_function = reinterpret_cast<const void *>(function);
    if (function == nullptr) return 0;
    s.gateway_return = function(name, name ? std::strlen(name) : 0);
    return s.gateway_return;
}

}
