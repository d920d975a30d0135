// Matrix Market files as host variables: a `coordinate` file becomes a sparse matrix, an `array`
// file a matrix of doubles.  The reader is strict: anything the format does not define is refused
// with a message that names the file and, for a parse error, the line.
#pragma once

#include "file_error.hpp"
#include "frontend.hpp"

#include <cstdio>
#include <string>

namespace ldlgs {

namespace mm {

// Reads `path`.  Banner `%%MatrixMarket matrix coordinate|array real|integer|complex|pattern
// general|symmetric|hermitian|skew-symmetric` (qualifiers in any letter case), comment lines
// starting with %, the size line, then exactly the declared entries, one per line.  Blank lines
// are ignored.  Symmetric, hermitian and skew-symmetric files hold the lower triangle (skew: the
// strict lower triangle) and are expanded to the full matrix: a(j,i) = a(i,j), conj(a(i,j)) or
// -a(i,j).  A `pattern` file gives values 1.  Coordinate entries with the same position add up;
// the sparse result lists the rows in order and, within a row, the columns in increasing order.
// Memory grows with the entries actually read, never with what the header declares.
// Throws FileError.
standin::Variable read(const std::string &path);

// Writes M to `out` as an `array` file: `real general`, or `complex general` for a complex M;
// column-major, one entry per line, each value in the shortest form that reads back to the same
// double.  Returns false when a write failed.
bool write_array(std::FILE *out, const standin::Matrix &M);

} // namespace mm
} // namespace ldlgs
