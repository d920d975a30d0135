/* The host headers compile as plain C: the plug-in side of the interface stays a C ABI. */
#include <host/api.h>
#include <host/core.h>
#include <host/output.h>

int32_t host_headers_compile_as_c(void) {
    host_gateway_function f = 0;
    struct host_call_block c = {1, 4, 2};
    host_api_error e = {0, {0}};
    return (int32_t)(f == 0) + c.input_count + e.number + HOST_TYPE_SPARSE + HOST_OUTPUT_SLOTS;
}
