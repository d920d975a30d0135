// The gateway table of travik_c and its entry: the host calls travik_c_ with the function index of
// the row to run; the entry names the row in the API context and has the host's wrapper run it.
#include "gateway.h"

#include <host/api.h>
#include <host/core.h>

namespace {

struct gateway_row {
    int32_t (*wrapper)(const char *name, host_gateway_function function);
    host_gateway_function function;
    const char *name;
};

// row k answers to function index k (1-based)
const gateway_row gateway_table[] = {
    {sci_gateway_without_putlhsvar, sci_ldl_gs, "ldl_gs"},
};
constexpr int32_t gateway_rows = sizeof gateway_table / sizeof gateway_table[0];

} // namespace

extern "C" int32_t travik_c_(void) {
    if (com_.input_count < 0) com_.input_count = 0;
    const int32_t index = com_.function_index;
    if (index < 1 || index > gateway_rows) return 0; // no such row: nothing to run
    const gateway_row &row = gateway_table[index - 1];
    if (row.wrapper == nullptr) return 0;
    if (pvApiCtx == nullptr) return 0; // no context to name the function in
    pvApiCtx->function_name = row.name;
    row.wrapper(row.name, row.function);
    return 0;
}
