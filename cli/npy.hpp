// NumPy's .npy format (version 1.0) for results: what numpy.load, and SciPy with it, read as it
// stands, with no parsing of text.
#pragma once

#include "matrix.hpp"
#include "matrix_view.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ldlgs {

// Writes M as a .npy file: dtype '<f8' (real) or '<c16' (complex, the parts interleaved as
// NumPy keeps them), shape (rows, cols), fortran_order True, so that the column-major data go
// out as they lie in memory; a `vector` (d, one column) gets the shape (rows,), as NumPy gives a
// vector.  Returns false when a write failed.  `written` as for mm::write_array.
bool write_npy(std::FILE *out, const MatrixView &M, bool vector = false,
               const std::function<void(std::size_t)> &written = {});

// Reads a .npy file of float64 or complex128 values, C or Fortran order, shape (n,) (a column) or
// (r, c).  More than `max_rows` rows are refused from the header, before anything is allocated,
// with `why_limit`; memory grows with the values the file holds.  Throws FileError.
Matrix read_npy(const std::string &path, std::uint64_t max_rows, const std::string &why_limit);

} // namespace ldlgs
