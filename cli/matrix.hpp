// The matrices the tool reads, builds and hands to the library: full (column-major, the real and
// the imaginary parts apart) and sparse (row-compressed, 1-based columns, as ldl_gs takes F).
#pragma once

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

namespace ldlgs {

// A full matrix: column-major values, real parts in `re` and, when `complex`, imaginary parts in
// `im` (empty otherwise).
struct Matrix {
    Matrix() = default;
    Matrix(int r, int c, bool cx, std::vector<double> real, std::vector<double> imag)
        : rows(r), cols(c), complex(cx), re(std::move(real)), im(std::move(imag)) {}
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<double> re, im;
};

// F's layout as ldl_gs takes it: per row its count of stored entries, then the 1-based columns
// and the values of all entries row after row.
struct Sparse {
    std::vector<int> counts, columns;
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<double> re, im;
};

using Variable = std::variant<Matrix, Sparse>;

// M's values as the library takes them: doubles, or interleaved (re, im) pairs when `complex`
// (a real M then with zero imaginary parts).
inline std::vector<double> interleaved(const Matrix &M, bool complex) {
    if (!complex) return M.re;
    std::vector<double> out(2 * M.re.size());
    for (std::size_t k = 0; k < M.re.size(); ++k) {
        out[2 * k] = M.re[k];
        out[2 * k + 1] = M.complex ? M.im[k] : 0.0;
    }
    return out;
}

// A rows x cols matrix from the library's values (pairs when `complex`).
inline Matrix from_values(int rows, int cols, bool complex, const std::vector<double> &v) {
    Matrix M{rows, cols, complex, {}, {}};
    if (!complex) {
        M.re = v;
        return M;
    }
    M.re.resize(v.size() / 2);
    M.im.resize(v.size() / 2);
    for (std::size_t k = 0; k < M.re.size(); ++k) {
        M.re[k] = v[2 * k];
        M.im[k] = v[2 * k + 1];
    }
    return M;
}

} // namespace ldlgs
