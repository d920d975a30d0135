/*
 * The host's variable API, as a plug-in sees it.  Every call takes the current API context
 * (pvApiCtx) first.  Calls that find, type, read or create a variable return an error record
 * whose number is 0 on success; printError raises the failure a record holds.
 *
 * Variables live at host positions: the inputs of the current call at 1..input count, outputs
 * created by the plug-in above them.  All storage handed out belongs to the host and lives until
 * the call ends; the plug-in releases none of it.
 *
 *   host_variable *F;  int32_t type;
 *   host_api_error e = getVarAddressFromPosition(pvApiCtx, 1, &F);
 *   if (e.number == 0) e = getVarType(pvApiCtx, F, &type);
 *   if (e.number != 0) { printError(&e, 0); return -1; }
 */
#ifndef HOST_API_H
#define HOST_API_H

#include <stdint.h>

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The API context of the call being run; its first member names the running function. */
struct host_api_context {
    const char *function_name;
};
HOST_EXPORT extern struct host_api_context *pvApiCtx;

/* Host type codes. */
#define HOST_TYPE_MATRIX 1 /* matrix of doubles, real or complex */
#define HOST_TYPE_SPARSE 5 /* sparse matrix of doubles, real or complex */

/* The error record: number 0 means success; otherwise `message` holds the host's text, ending in
 * a newline. */
#define HOST_API_MESSAGE 256
typedef struct host_api_error {
    int32_t number;
    char message[HOST_API_MESSAGE];
} host_api_error;

/* Handle of a host variable. */
typedef struct host_variable host_variable;

/* The handle of the variable at `position`. */
HOST_EXPORT host_api_error getVarAddressFromPosition(struct host_api_context *ctx, int32_t position,
                                                     host_variable **address);
/* Its type code (HOST_TYPE_*). */
HOST_EXPORT host_api_error getVarType(struct host_api_context *ctx, const host_variable *address,
                                      int32_t *type);
/* Nonzero for a complex variable; 0 for a real one and for a handle that names nothing. */
HOST_EXPORT int32_t isVarComplex(struct host_api_context *ctx, const host_variable *address);

/* A real sparse matrix, row-compressed: row_counts (rows entries), then per stored entry, rows in
 * order, its 1-based column number and its value (nonzeros entries each). */
HOST_EXPORT host_api_error getSparseMatrix(struct host_api_context *ctx, const host_variable *address,
                                           int32_t *rows, int32_t *columns, int32_t *nonzeros,
                                           int32_t **row_counts, int32_t **column_indices,
                                           double **values);
/* A complex sparse matrix: as getSparseMatrix, the imaginary parts in their own array. */
HOST_EXPORT host_api_error getComplexSparseMatrix(struct host_api_context *ctx,
                                                  const host_variable *address, int32_t *rows,
                                                  int32_t *columns, int32_t *nonzeros,
                                                  int32_t **row_counts, int32_t **column_indices,
                                                  double **real_values, double **imaginary_values);

/* A real matrix of doubles, column-major.  The storage is private to the call: writing it never
 * changes the caller's variable.  A complex matrix is refused. */
HOST_EXPORT host_api_error getMatrixOfDouble(struct host_api_context *ctx, const host_variable *address,
                                             int32_t *rows, int32_t *columns, double **data);
/* A matrix of doubles as interleaved (real, imaginary) pairs, column-major; a real matrix gives
 * imaginary parts +0.0.  The array is the host's and is released when the call ends. */
HOST_EXPORT host_api_error getComplexZMatrixOfDouble(struct host_api_context *ctx,
                                                     const host_variable *address, int32_t *rows,
                                                     int32_t *columns, double **pairs);

/* A new real (or complex) rows-by-columns matrix at `position`, zero-filled, with writable
 * storage (two arrays for a complex one).  The position must be free and above the inputs, and
 * rows*columns at most 2^30: the host's workspace is bounded. */
HOST_EXPORT host_api_error allocMatrixOfDouble(struct host_api_context *ctx, int32_t position,
                                               int32_t rows, int32_t columns, double **data);
HOST_EXPORT host_api_error allocComplexMatrixOfDouble(struct host_api_context *ctx, int32_t position,
                                                      int32_t rows, int32_t columns,
                                                      double **real_data, double **imaginary_data);

/* Raises the failure held in `record` (its number and message).  `flag` is unused; pass 0. */
HOST_EXPORT int32_t printError(host_api_error *record, int32_t flag);

#ifdef __cplusplus
}
#endif

#endif /* HOST_API_H */
