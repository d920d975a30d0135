// A matrix of doubles read without owning it: a matrix the tool read or built, or a factor in its own
// memory.  The writers, the checks and the residual read results through it.
#pragma once

#include "matrix.hpp"

#include <cstddef>

namespace ldlgs {

struct MatrixView {
    int rows = 0, cols = 0;
    bool complex = false;
    const double *re = nullptr; // rows*cols doubles, column-major
    const double *im = nullptr; // the same for a complex matrix, else null

    MatrixView() = default;
    MatrixView(int r, int c, bool cx, const double *real, const double *imag)
        : rows(r), cols(c), complex(cx), re(real), im(cx ? imag : nullptr) {}
    // a matrix as it stands (implicit: wherever a result is read, a matrix will do)
    MatrixView(const Matrix &M)
        : MatrixView(M.rows, M.cols, M.complex, M.re.data(), M.im.data()) {}

    std::size_t size() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }
};

} // namespace ldlgs
