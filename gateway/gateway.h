/* The plug-in travik_c: its entry, which the host calls, and the gateway function of ldl_gs. */
#ifndef TRAVIK_C_GATEWAY_H
#define TRAVIK_C_GATEWAY_H

#include <stdint.h>

#define TRAVIK_C_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* [L, d] = ldl_gs(F, G, p, q [, m]).  Returns 0 on success (and when a count test refused the
 * call), -k after a failure on input k (an F that is not strictly lower triangular, or inf or NaN
 * in F or G, among them), 1 after a memory failure, 2 after a zero leading minor or a factor
 * that overflowed (inf or NaN in L); every failure is reported through the host. */
TRAVIK_C_EXPORT int32_t sci_ldl_gs(const char *name, unsigned long name_length);

/* Runs the gateway-table row named by the host's current function index; always 0. */
TRAVIK_C_EXPORT int32_t travik_c_(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAVIK_C_GATEWAY_H */
