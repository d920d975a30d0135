// The host's variable API over the call state: handles are the addresses of the call's slots,
// readers hand out the slots' own (call-private) storage, and every failure is an error record.
#include "state.hpp"

#include <host/api.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
// Serves a plug-in's reads and allocations from the state of the current call. The fallible entry
// points go through enter, which matches the context against this pointer and can inject a fault;
// readers then resolve the handle to a slot and test its kind, while create adds a new slot.
// Success is a record with number 0, and output pointers mean something only then. The front end
// sets this pointer before it runs the plug-in's entry, and clears the slots and interleaved
// copies afterwards, so no address obtained here outlives the call.
HOST_EXPORT struct host_api_context *pvApiCtx = nullptr;
}

namespace {

using standin::Matrix;
using standin::Sparse;
using standin::detail::Slot;
using standin::detail::state;

// Runs at static initialization and gives the core library the address of pvApiCtx, not its value,
// so the wrapper there sees whatever context the front end sets later. The core tests the
// registered address for null before following it.
const struct register_context {
    register_context() { standin::detail::api_context = &pvApiCtx; }
} registered;

host_api_error ok() {
    host_api_error e;
    e.number = 0;
    e.message[0] = '\0';
    return e;
}

// The text is itself a printf format with room for one %d, filled from arg; a text without it
// ignores arg. For example, "no variable at position %d" with arg 7 and operation
// getVarAddressFromPosition gives "getVarAddressFromPosition: no variable at position 7." and a
// newline. Both steps cut an overlong text instead of overrunning the buffer.
host_api_error failure(int number, const char *operation, const char *text, int arg = 0) {
    host_api_error e;
    e.number = number;
    char what[160];
    std::snprintf(what, sizeof what, text, arg);
    std::snprintf(e.message, sizeof e.message, "%s: %s.\n", operation, what);
    return e;
}

// The slot behind a handle of the current call, or null.  A handle from another call, or one
// that never came from getVarAddressFromPosition, names nothing.
Slot *slot_of(const host_variable *address) {
    // The address is only compared, not dereferenced, until it equals that of a live slot, so a
    // stale pointer can be looked up without touching freed memory.
    for (auto &entry : state().slots)
        if (reinterpret_cast<const host_variable *>(entry.second.get()) == address)
            return entry.second.get();
    return nullptr;
}

// The checks every call starts with: the call's own context, the test's fault, a live handle.
host_api_error enter(const char *op, host_api_context *ctx) {
    // A null context is refused even when pvApiCtx is null too, which is the state the front end
    // sets up for its null_context fault.
    if (ctx == nullptr || ctx != pvApiCtx)
        return failure(standin::no_variable, op, "no API context of the current call");
    // injected_fault counts each query per operation name, so an entry point must pass through
    // enter exactly once, or the nth occurrence would no longer be its nth call.
    if (standin::detail::injected_fault(op))
        return failure(standin::injected, op, "failure injected by the test");
    return ok();
}

host_api_error find(const char *op, host_api_context *ctx, const host_variable *address,
                    Slot *&slot) {
    host_api_error e = enter(op, ctx);
    if (e.number) return e;
    slot = slot_of(address);
    if (slot == nullptr) return failure(standin::no_variable, op, "the handle names no variable");
    return ok();
}

// the variable behind `address`, which must be a Kind
template <class Kind>
host_api_error of_kind(const char *op, host_api_context *ctx, const host_variable *address,
                       Kind *&value, const char *expected) {
    Slot *slot = nullptr;
    host_api_error e = find(op, ctx, address, slot);
    if (e.number) return e;
    value = std::get_if<Kind>(&slot->value);
    if (value == nullptr) return failure(standin::wrong_kind, op, expected);
    return ok();
}

// The pointers lead into the slot's own vectors, so writes through them change the call's copy and
// not the caller's input. The count fits 32 bits because the front end refuses inputs with more
// than 0x7fffffff stored entries.
host_api_error read_sparse(const char *op, host_api_context *ctx, const host_variable *address,
                           bool complex, int32_t *rows, int32_t *columns, int32_t *nonzeros,
                           int32_t **row_counts, int32_t **column_indices, double **re,
                           double **im) {
    Sparse *F = nullptr;
    host_api_error e = of_kind(op, ctx, address, F, "a sparse matrix expected");
    if (e.number) return e;
    // Complexity must match exactly in both directions, so a caller has to ask isVarComplex first
    // and pick the reader from the answer.
    if (F->complex != complex)
        return failure(standin::wrong_kind, op,
                       complex ? "a complex sparse matrix expected" : "a real sparse matrix expected");
    if (!rows || !columns || !nonzeros || !row_counts || !column_indices || !re || (complex && !im))
        return failure(standin::wrong_kind, op, "an output address is null");
    *rows = F->rows;
    *columns = F->cols;
    *nonzeros = static_cast<int32_t>(F->columns.size());
    *row_counts = F->counts.data();
    *column_indices = F->columns.data();
    *re = F->re.data();
    if (complex) *im = F->im.data();
    return ok();
}

// The host's memory is bounded like any workspace: one array of a variable holds at most 2^30
// doubles (8 GiB, a full factor of order 32768).  A larger request is refused rather than left
// to the system's overcommit.
constexpr std::size_t max_elements = std::size_t{1} << 30;

host_api_error create(const char *op, host_api_context *ctx, int32_t position, int32_t rows,
                      int32_t columns, bool complex, double **re, double **im) {
    host_api_error e = enter(op, ctx);
    if (e.number) return e;
    auto &s = state();
    if (!re || (complex && !im)) return failure(standin::not_created, op, "an output address is null");
    // Inputs hold positions 1 to input_count, so with five inputs the first free one is 6. The
    // count compared is the number of variables really stored, not com_.input_count, which a test
    // may override.
    if (position <= s.input_count || s.slots.count(position))
        return failure(standin::not_created, op, "position %d is not free", position);
    // Must precede the casts below, where a negative size would turn into a huge unsigned one.
    if (rows < 0 || columns < 0)
        return failure(standin::not_created, op, "a negative size at position %d", position);
    // Each factor is widened before multiplying: 46341 x 46341 is 2147488281, already past the
    // 32-bit signed range.
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (count > max_elements) {
        // Built by hand because failure formats a single integer and this message needs three.
        host_api_error too_large;
        too_large.number = standin::not_created;
        std::snprintf(too_large.message, sizeof too_large.message,
                      "%s: too large a variable for position %d: %d x %d doubles, more than the "
                      "2^30 (8 GiB) one variable holds; ask for fewer columns.\n",
                      op, position, rows, columns);
        return too_large;
    }
    const auto start = std::chrono::steady_clock::now();
    // No exception may leave through the C interface, so a failed allocation becomes a record, and
    // the unfinished slot is freed on the way out.
    try {
        auto slot = std::make_unique<Slot>();
        Matrix M;
        M.rows = rows;
        M.cols = columns;
        M.complex = complex;
        M.re.assign(count, 0.0);
        if (complex) M.im.assign(count, 0.0);
        slot->value = std::move(M);
        // Addresses are taken from the matrix in its final place; moving the unique_ptr into the
        // map afterwards does not relocate it.
        Matrix &stored = std::get<Matrix>(slot->value);
        *re = stored.re.data();
        if (complex) *im = stored.im.data();
        s.slots[position] = std::move(slot);
        s.allocation_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
        return failure(standin::not_created, op, "no memory for position %d", position);
    }
    return ok();
}

} // namespace

extern "C" {

host_api_error getVarAddressFromPosition(host_api_context *ctx, int32_t position,
                                         host_variable **address) {
    const char *op = "getVarAddressFromPosition";
    host_api_error e = enter(op, ctx);
    if (e.number) return e;
    // Uses find because operator[] would insert an empty slot for an unknown position.
    const auto it = state().slots.find(position);
    if (it == state().slots.end())
        return failure(standin::no_variable, op, "no variable at position %d", position);
    if (address == nullptr) return failure(standin::no_variable, op, "the output address is null");
    *address = reinterpret_cast<host_variable *>(it->second.get());
    return ok();
}

host_api_error getVarType(host_api_context *ctx, const host_variable *address, int32_t *type) {
    const char *op = "getVarType";
    Slot *slot = nullptr;
    host_api_error e = find(op, ctx, address, slot);
    if (e.number) return e;
    if (type == nullptr) return failure(standin::no_variable, op, "the output address is null");
    *type = std::holds_alternative<Sparse>(slot->value) ? HOST_TYPE_SPARSE : HOST_TYPE_MATRIX;
    return ok();
}

// There is no error channel here: a wrong context or unknown handle reads as real. The call
// bypasses enter, so it is neither counted nor open to fault injection.
int32_t isVarComplex(host_api_context *ctx, const host_variable *address) {
    if (ctx == nullptr || ctx != pvApiCtx) return 0;
    const Slot *slot = slot_of(address);
    if (slot == nullptr) return 0;
    return std::visit([](const auto &v) { return v.complex ? 1 : 0; }, slot->value);
}

host_api_error getSparseMatrix(host_api_context *ctx, const host_variable *address, int32_t *rows,
                               int32_t *columns, int32_t *nonzeros, int32_t **row_counts,
                               int32_t **column_indices, double **values) {
    return read_sparse("getSparseMatrix", ctx, address, false, rows, columns, nonzeros, row_counts,
                       column_indices, values, nullptr);
}

host_api_error getComplexSparseMatrix(host_api_context *ctx, const host_variable *address,
                                      int32_t *rows, int32_t *columns, int32_t *nonzeros,
                                      int32_t **row_counts, int32_t **column_indices,
                                      double **real_values, double **imaginary_values) {
    return read_sparse("getComplexSparseMatrix", ctx, address, true, rows, columns, nonzeros,
                       row_counts, column_indices, real_values, imaginary_values);
}

host_api_error getMatrixOfDouble(host_api_context *ctx, const host_variable *address, int32_t *rows,
                                 int32_t *columns, double **data) {
    const char *op = "getMatrixOfDouble";
    Matrix *M = nullptr;
    host_api_error e = of_kind(op, ctx, address, M, "a matrix of doubles expected");
    if (e.number) return e;
    // a complex value is not silently cut to its real part: the reader refuses it
    if (M->complex) return failure(standin::wrong_kind, op, "a real matrix expected, a complex one given");
    if (!rows || !columns || !data) return failure(standin::wrong_kind, op, "an output address is null");
    *rows = M->rows;
    *columns = M->cols;
    *data = M->re.data();
    return ok();
}

// Unlike the real reader, this takes either complexity and fills a real matrix's imaginary parts
// with 0. The result is a copy: real parts 1, 2 and imaginary parts 3, 4 become 1, 3, 2, 4, and
// writes to it do not reach the slot.
host_api_error getComplexZMatrixOfDouble(host_api_context *ctx, const host_variable *address,
                                         int32_t *rows, int32_t *columns, double **pairs) {
    const char *op = "getComplexZMatrixOfDouble";
    Matrix *M = nullptr;
    host_api_error e = of_kind(op, ctx, address, M, "a matrix of doubles expected");
    if (e.number) return e;
    if (!rows || !columns || !pairs) return failure(standin::wrong_kind, op, "an output address is null");
    const std::size_t count = M->re.size();
    try {
        std::unique_ptr<double[]> z(new double[2 * count + 1]); // + 1: never a null array
        for (std::size_t k = 0; k < count; ++k) {
            z[2 * k] = M->re[k];
            z[2 * k + 1] = M->complex ? M->im[k] : 0.0;
        }
        *pairs = z.get();
        // The list owns each array through its pointer, so growing the list leaves arrays handed
        // out earlier where they are.
        state().pairs.push_back(std::move(z)); // the host's, released when the call ends
    } catch (...) {
        return failure(standin::wrong_kind, op, "no memory for the interleaved copy");
    }
    *rows = M->rows;
    *columns = M->cols;
    return ok();
}

host_api_error allocMatrixOfDouble(host_api_context *ctx, int32_t position, int32_t rows,
                                   int32_t columns, double **data) {
    return create("allocMatrixOfDouble", ctx, position, rows, columns, false, data, nullptr);
}

host_api_error allocComplexMatrixOfDouble(host_api_context *ctx, int32_t position, int32_t rows,
                                          int32_t columns, double **real_data,
                                          double **imaginary_data) {
    return create("allocComplexMatrixOfDouble", ctx, position, rows, columns, true, real_data,
                  imaginary_data);
}

// Any record passed here marks the call as raised, whatever its number, and the front end then
// hands back no outputs. Only the first error's number and message are kept; later ones just add
// to the message count.
int32_t printError(host_api_error *record, int32_t) {
    if (record == nullptr) {
        standin::detail::raise(standin::no_variable, "printError: no error record.\n");
        return 0;
    }
    // The record comes from the caller, and raise reads the message up to its terminator, so one
    // is forced into the last byte.
    record->message[HOST_API_MESSAGE - 1] = '\0';
    standin::detail::raise(record->number, record->message);
    return 0;
}

}
