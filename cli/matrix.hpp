// The matrices the tool reads, builds and hands to the library: full (column-major, the real and
// the imaginary parts apart) and sparse (row-compressed, 1-based columns, as ldl_gs takes F).
#pragma once

#include <variant>
#include <vector>

namespace ldlgs {

// rows x cols doubles, column-major; a complex matrix keeps its imaginary parts in `im`, a real
// one has `im` empty.
struct Matrix {
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<double> re, im;
};

// counts[j] stored entries in row j, then per stored entry, rows in order, its 1-based column and
// its value (im empty for a real matrix).
struct Sparse {
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<int> counts;
    std::vector<int> columns;
    std::vector<double> re, im;
};

using Variable = std::variant<Matrix, Sparse>;

} // namespace ldlgs
