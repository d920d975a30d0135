// The checks of the descriptors every call of the interface makes, and the options it reads.
#include "interface.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel::iface {

namespace {

// the fields of `options` that its size covers, over the defaults
bool read_options(const quorvel_options *options, call_options &o) {
    o = call_options{};
    if (options == nullptr) return true;
    const uint32_t size = options->size;
    if (size == 0) return false;
    const auto covers = [size](std::size_t offset, std::size_t bytes) {
        return size >= offset + bytes;
    };
    if (covers(offsetof(quorvel_options, threads), sizeof(uint32_t))) o.threads = options->threads;
    if (covers(offsetof(quorvel_options, errors), sizeof(uint32_t))) o.errors = options->errors;
    if (covers(offsetof(quorvel_options, stores), sizeof(uint32_t))) o.stores = options->stores;
    if (covers(offsetof(quorvel_options, flags), sizeof(uint32_t))) o.flags = options->flags;
    if (covers(offsetof(quorvel_options, cancel), sizeof(options->cancel))) o.cancel = options->cancel;
    if (covers(offsetof(quorvel_options, method), sizeof(uint32_t))) o.method = options->method;
    return o.errors <= QUORVEL_ERRORS_NAN && o.stores <= QUORVEL_STORES_STREAMED &&
           o.method <= QUORVEL_METHOD_SUPERFAST &&
           (o.flags & ~(QUORVEL_TRUST_OPERATOR | QUORVEL_CHOLESKY)) == 0;
}

} // namespace

// F's form and width, G's shape and data, m <= n, the options; F's arrays are checked later,
// as they are converted
int32_t check_common(const quorvel_operator *F, const quorvel_generator *G, uint32_t m,
                     const quorvel_options *options, call_options &o) {
    if (F == nullptr || F->form > QUORVEL_OPERATOR_BANDED ||
        (F->form != QUORVEL_OPERATOR_CSR && F->b == 0))
        return 1;
    if (G == nullptr || G->complex > 1 || G->n > INT32_MAX || G->ld < G->n) return 2;
    if (G->complex == 0 && F->form != QUORVEL_OPERATOR_SHIFT && F->im != nullptr) return 1;
    const uint64_t w = uint64_t{G->p} + G->q;
    if (w > UINT32_MAX) return 4;
    if (G->batch > 0 && G->n > 0 && w > 0 && G->data == nullptr) return 2;
    if (m > G->n) return 5;
    if (!read_options(options, o)) return 7;
    return 0;
}

int32_t first_failure(const int32_t *codes, uint64_t count, uint64_t *slice) {
    for (uint64_t s = 0; s < count; ++s)
        if (codes[s] != QUORVEL_OK) {
            *slice = s;
            return codes[s];
        }
    *slice = 0;
    return QUORVEL_OK;
}

} // namespace quorvel::iface
