/*
 * The host's core interface, as a plug-in sees it: the count tests, the hand-over of the outputs,
 * the wrapper that runs a gateway function, and the two shared blocks of the current call.
 *
 * Usage from a gateway function:
 *   static const int32_t lo = 4, hi = 5;
 *   if (!checkrhs_(name, &lo, &hi, strlen(name))) return 0;   -- the host has reported it
 *   ... create outputs at positions com_.input_count + 1, ...
 *   intersci_.slot[0] = com_.input_count + 1;                   -- output 1 is that variable
 *   putlhsvar_();
 */
#ifndef HOST_CORE_H
#define HOST_CORE_H

#include <stdint.h>

#if defined(__GNUC__)
#define HOST_EXPORT __attribute__((visibility("default")))
#else
#define HOST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A gateway function: runs one host-level function under the name it was called by.  Only the
 * name is meaningful; name_length is its length in bytes. */
typedef int32_t (*host_gateway_function)(const char *name, unsigned long name_length);

/* com_: the current call, as the host set it up before calling the plug-in's entry. */
struct host_call_block {
    int32_t function_index; /* 1-based row of the plug-in's gateway table */
    int32_t input_count;    /* inputs given, at host positions 1..input_count */
    int32_t output_count;   /* outputs asked for */
};
HOST_EXPORT extern struct host_call_block com_;

/* intersci_: the output slots.  slot[k-1] is the host position of the variable that the host
 * returns as output k; 0 names nothing.  Cleared by the host before each call. */
#define HOST_OUTPUT_SLOTS 8
struct host_output_block {
    int32_t slot[HOST_OUTPUT_SLOTS];
};
HOST_EXPORT extern struct host_output_block intersci_;

/* Count tests: nonzero when com_'s input (checkrhs_) or output (checklhs_) count lies in
 * [*minimum, *maximum]; otherwise the host raises its own error and the result is 0.  The name
 * is the first name_length bytes of `name`. */
HOST_EXPORT int32_t checkrhs_(const char *name, const int32_t *minimum, const int32_t *maximum,
                              unsigned long name_length);
HOST_EXPORT int32_t checklhs_(const char *name, const int32_t *minimum, const int32_t *maximum,
                              unsigned long name_length);

/* Hands the variables named in output slots 1..output_count to the caller.  Nonzero on success;
 * 0 (with an error raised) when a slot names no variable. */
HOST_EXPORT int32_t putlhsvar_(void);

/* Runs `function` under `name` and returns what it returned; the hand-over of the outputs is
 * left to the gateway function. */
HOST_EXPORT int32_t sci_gateway_without_putlhsvar(const char *name, host_gateway_function function);

#ifdef __cplusplus
}
#endif

#endif /* HOST_CORE_H */
