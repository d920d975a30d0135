// The one-pass forward substitution of the reference transcription, with C++ linkage: the oracle
// of the optimised quorvel_real_forward / quorvel_complex_forward, and the engine's own where
// the reference is the engine.  Arguments as the exported functions (threads has no use here).
#pragma once

#include <cstdint>

namespace quorvel::reference {

std::int32_t real_forward(const std::int32_t *counts, const std::int32_t *cols, const double *vals,
                          double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n,
                          std::uint32_t m, double *B, std::uint32_t k, std::uint32_t ldb,
                          double *diag, double *d);
std::int32_t complex_forward(const std::int32_t *counts, const std::int32_t *cols, const double *re,
                             const double *im, double *G, std::uint32_t p, std::uint32_t q,
                             std::uint32_t n, std::uint32_t m, double *B, std::uint32_t k,
                             std::uint32_t ldb, double *diag, double *d);

} // namespace quorvel::reference
