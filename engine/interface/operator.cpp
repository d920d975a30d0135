// F's descriptor (CSR, shift or banded) into the engine's row counts and 1-based columns.
#include "interface.hpp"

#include <cstdint>

namespace quorvel::iface {

// The shift by b: rows b..n-1 hold a one in column j - b; a CSR (banded) F: its row lengths and
// columns, each column within 0..n-1 and, unless trusted, below the diagonal (and at most b
// below it for a banded F).  The values go to the engine as they stand.
int32_t make_operator(const quorvel_operator *F, uint32_t n, bool complex, bool trust,
                      engine_operator &out) {
    if (!out.counts.reserve(n)) return QUORVEL_NO_MEMORY;
    int32_t *const counts = out.counts.get();
    if (F->form == QUORVEL_OPERATOR_SHIFT) {
        const uint64_t b = F->b, nnz = b < n ? n - b : 0;
        if (!out.cols.reserve(nnz) || !out.ones.reserve(nnz)) return QUORVEL_NO_MEMORY;
        for (uint32_t j = 0; j < n; ++j) counts[j] = j >= b ? 1 : 0;
        for (uint64_t e = 0; e < nnz; ++e) {
            out.cols.get()[e] = static_cast<int32_t>(e + 1); // row b + e, 0-based column e
            out.ones.get()[e] = 1.0;
        }
        out.re = out.ones.get();
        out.im = nullptr;
    } else {
        const int64_t *const rowptr = F->rowptr;
        if (rowptr == nullptr || rowptr[0] != 0) return QUORVEL_INVALID;
        for (uint32_t j = 0; j < n; ++j) {
            const int64_t len = rowptr[j + 1] - rowptr[j];
            if (rowptr[j + 1] < rowptr[j] || len > INT32_MAX) return QUORVEL_INVALID;
            counts[j] = static_cast<int32_t>(len);
        }
        const uint64_t nnz = static_cast<uint64_t>(rowptr[n]);
        if (nnz > 0 && (F->col == nullptr || F->re == nullptr)) return QUORVEL_INVALID;
        if (!out.cols.reserve(nnz)) return QUORVEL_NO_MEMORY;
        const bool banded = F->form == QUORVEL_OPERATOR_BANDED;
        for (uint32_t j = 0; j < n; ++j)
            for (int64_t e = rowptr[j]; e < rowptr[j + 1]; ++e) {
                const int32_t c = F->col[e];
                if (c < 0 || static_cast<uint32_t>(c) >= n) return QUORVEL_INVALID;
                if (!trust && (static_cast<uint32_t>(c) >= j ||
                               (banded && j - static_cast<uint32_t>(c) > F->b)))
                    return QUORVEL_INVALID;
                out.cols.get()[e] = c + 1;
            }
        out.re = F->re;
        out.im = F->im;
        if (complex && F->im == nullptr) {
            if (!out.zeros.reserve(nnz)) return QUORVEL_NO_MEMORY;
            for (uint64_t e = 0; e < nnz; ++e) out.zeros.get()[e] = 0.0;
            out.im = out.zeros.get();
        }
    }
    if (complex && out.im == nullptr) { // the shift under a complex G
        const uint64_t nnz = F->b < n ? n - F->b : 0;
        if (!out.zeros.reserve(nnz)) return QUORVEL_NO_MEMORY;
        for (uint64_t e = 0; e < nnz; ++e) out.zeros.get()[e] = 0.0;
        out.im = out.zeros.get();
    }
    return QUORVEL_OK;
}

} // namespace quorvel::iface
