// Matrix Market files as the tool's matrices: a `coordinate` file becomes a sparse matrix, an `array`
// file a matrix of doubles.  The reader is strict: anything the format does not define is refused
// with a message that names the file and, for a parse error, the line.
#pragma once

#include "file_error.hpp"
#include "matrix.hpp"
#include "matrix_view.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ldlgs {

namespace mm {

// What the caller needs the file to hold; anything else is refused with the file and line.
enum class Kind { any, sparse, full };
enum class Triangle {
    any,
    strictly_lower, // every stored entry (i, j) has i > j: an operator F of the recursion
};

struct Expect {
    const char *role = nullptr;   // the argument the file is, for messages ("F", "G", "C")
    Kind kind = Kind::any;
    Triangle triangle = Triangle::any;
    // more rows than this are refused at the size line, before anything is allocated;
    // `why_limit` says where the limit comes from and what to do instead
    std::uint64_t max_rows = UINT64_MAX;
    std::string why_limit;
};

// No line of the format needs more than a few dozen characters; a longer one (a file without
// line ends, /dev/zero) is refused as soon as it passes this length.
constexpr std::size_t max_line = 1 << 16;

// Reads `path` as `expect` says.  Banner `%%MatrixMarket matrix coordinate|array real|integer|complex|pattern
// general|symmetric|hermitian|skew-symmetric` (qualifiers in any letter case), comment lines
// starting with % (after the banner, anywhere), the size line, then exactly the declared
// entries, one per line; lines end in LF or CR LF.  Blank lines are ignored.  Symmetric, hermitian and skew-symmetric files hold the lower triangle (skew: the
// strict lower triangle) and are expanded to the full matrix: a(j,i) = a(i,j), conj(a(i,j)) or
// -a(i,j).  A `pattern` file gives values 1.  Coordinate entries with the same position add up;
// the sparse result lists the rows in order and, within a row, the columns in increasing order.
// Memory grows with the entries actually read, never with what the header declares.
// Throws FileError.
Variable read(const std::string &path, const Expect &expect = {});

// Writes M to `out` as an `array` file: `real general`, or `complex general` for a complex M;
// column-major, one entry per line, each value in the shortest form that reads back to the same
// double.  Returns false when a write failed.  `written`, when given, is called now and then
// with the number of entries written so far.
bool write_array(std::FILE *out, const MatrixView &M,
                 const std::function<void(std::size_t)> &written = {});

} // namespace mm
} // namespace ldlgs
