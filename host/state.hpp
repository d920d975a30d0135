// The state of the one call the stand-in host is running, shared by its three libraries and its
// front end.  It lives in the core library; the others reach it through state().
#pragma once

#include "frontend.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#define STANDIN_SHARED __attribute__((visibility("default")))

struct host_api_context;

namespace standin::detail {

// One host variable.  Its address is the handle the variable API hands out.
struct Slot {
    Variable value;
};

struct CallState {
    int input_count = 0;                           // positions 1..input_count are inputs
    std::map<int, std::unique_ptr<Slot>> slots;    // host position -> variable
    std::vector<std::unique_ptr<double[]>> pairs;  // interleaved arrays handed out this call

    // what the call raised; the first error is kept, all are counted
    bool raised = false;
    int error_number = 0;
    std::string message;
    int messages = 0;

    // what the wrapper saw and what putlhsvar_ handed over
    bool gateway_ran = false;
    int gateway_return = 0;
    std::string gateway_name, context_name;
    const void *gateway_function = nullptr;
    bool handed_over = false;
    std::vector<Variable> handed;

    // time spent creating the outputs: the host's allocation and zero-filling of their storage
    double allocation_seconds = 0.0;

    // fault injection: the occurrence-th call of `fail_operation` fails
    std::string fail_operation;
    int fail_occurrence = 0;
    std::map<std::string, int> calls;
};

STANDIN_SHARED CallState &state();

// Records a raised host error: the call's first error is the one reported back.
STANDIN_SHARED void raise(int number, const std::string &message);

// Counts a call of `operation`; true when the test asked for this call to fail.
STANDIN_SHARED bool injected_fault(const char *operation);

// Where the variable-API library keeps pvApiCtx; it registers the address when it is loaded, so
// the core library can read the context without depending on the library above it.
STANDIN_SHARED extern host_api_context **api_context;

// Forgets everything of the previous call.
STANDIN_SHARED void reset();

} // namespace standin::detail
