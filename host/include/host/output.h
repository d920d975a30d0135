/* The host's error output: Scierror raises a host error with a number and a printf-formatted
 * message, which the caller of the host-level function receives. */
#ifndef HOST_OUTPUT_H
#define HOST_OUTPUT_H

#include <stdint.h>

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

HOST_EXPORT int32_t Scierror(int32_t number, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif /* HOST_OUTPUT_H */
