// The MAT-file format, level 5 (what Octave's load and SciPy's loadmat read as they stand), for
// results: one uncompressed double matrix per file.
#pragma once

#include "matrix.hpp"
#include "matrix_view.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ldlgs {

// The format sizes each part of a matrix in 32 bits: at most this many bytes of real (or
// imaginary) parts, 2^29 entries.
constexpr std::uint64_t mat_max_bytes = 0xFFFFFFF8u;

// Writes M as the variable `name` (a letter, then letters, digits, '_'): a double matrix,
// complex when M is, column-major.  Returns false when a write failed; M must fit
// mat_max_bytes.  `written` as for mm::write_array.
bool write_mat(std::FILE *out, const MatrixView &M, const std::string &name,
               const std::function<void(std::size_t)> &written = {});

} // namespace ldlgs
