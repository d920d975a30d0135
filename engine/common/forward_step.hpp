// One step of the forward substitution L Y = B, made with column i of L the moment the recursion
// yields it, in the order the exported contract states.  Shared by both engines: a column is read
// through an accessor, so that the staged planes of the optimised engine and the interleaved pivot
// column of the reference go through the same arithmetic.
#pragma once

#include "layout.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Where the substitution goes: B (n x k, leading dimension ldb; complex interleaved), overwritten
// by Y = L^-1 B step by step, and diag(i) = L(i,i) (complex: interleaved pairs).
struct forward_target {
    double *B;
    std::uint32_t k, ldb;
    double *diag;
};

// b(r) = b(r) - L(r,i) * y for r = lo..hi-1, col(r) = L(r, i): one column's update of one
// right-hand side, each row on its own
template <class Column>
void real_forward_update(Column col, double y, double *b, std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t r = lo; r < hi; ++r) b[r] = b[r] - col(r) * y;
}

// col(r) = L(r, i) for r = i..n-1.  diag(i) = L(i,i); for every column b of B:
// y = b(i) / L(i,i), b(i) = y, then b(r) = b(r) - L(r,i) * y for r = i+1..n-1.
template <class Column>
void real_forward_step(Column col, std::uint32_t n, std::uint32_t i, const forward_target &T) {
    const double pivot = col(i);
    T.diag[i] = pivot;
    for (std::uint32_t j = 0; j < T.k; ++j) {
        double *b = T.B + at(0, j, T.ldb);
        const double y = b[i] / pivot;
        b[i] = y;
        real_forward_update(col, y, b, i + 1, n);
    }
}

// b(r) = b(r) - L(r,i) y over complex values for r = lo..hi-1:
// b(r).re = b(r).re - (L.re*y.re - L.im*y.im), b(r).im = b(r).im - (L.re*y.im + L.im*y.re)
template <class Column>
void complex_forward_update(Column col, cplx y, cplx *b, std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t r = lo; r < hi; ++r) {
        const cplx c = col(r);
        b[r].re = b[r].re - (c.re * y.re - c.im * y.im);
        b[r].im = b[r].im - (c.re * y.im + c.im * y.re);
    }
}

// The same over complex values (col(r) a cplx).  With l = L(i,i) and s = l.re*l.re + l.im*l.im:
// y.re = (b.re*l.re + b.im*l.im) / s, y.im = (b.im*l.re - b.re*l.im) / s; then
// b(r).re = b(r).re - (L.re*y.re - L.im*y.im), b(r).im = b(r).im - (L.re*y.im + L.im*y.re).
template <class Column>
void complex_forward_step(Column col, std::uint32_t n, std::uint32_t i, const forward_target &T) {
    const cplx l = col(i);
    T.diag[2 * std::size_t{i}] = l.re;
    T.diag[2 * std::size_t{i} + 1] = l.im;
    const double s = l.re * l.re + l.im * l.im;
    for (std::uint32_t j = 0; j < T.k; ++j) {
        cplx *b = as_cplx(T.B) + at(0, j, T.ldb);
        const cplx y{(b[i].re * l.re + b[i].im * l.im) / s, (b[i].im * l.re - b[i].re * l.im) / s};
        b[i] = y;
        complex_forward_update(col, y, b, i + 1, n);
    }
}

} // namespace quorvel
