// A Problem as the host's variables: F as a sparse matrix, G as a matrix of doubles with separate
// real and imaginary parts, p, q and m as 1-by-1 matrices; and the comparison of two host
// variables bit for bit that every test of the plug-in (the fuzz target's too) uses.
#pragma once

#include "frontend.hpp"
#include "problems.hpp"

namespace hardening {

inline standin::Matrix scalar(double x) { return standin::Matrix{1, 1, false, {x}, {}}; }

// F_complex / G_complex choose the kinds independently of how P was made; a real part is taken
// from P's real parts.
inline std::vector<standin::Variable> host_inputs(const Problem &P, bool F_complex, bool G_complex,
                                                  bool with_m) {
    const Shape &s = P.s;
    standin::Sparse F;
    F.rows = F.cols = static_cast<int>(s.n);
    F.complex = F_complex;
    F.counts.assign(P.counts.begin(), P.counts.end());
    F.columns.assign(P.cols.begin(), P.cols.end());
    F.re = P.re;
    if (F_complex) F.im = P.im.empty() ? std::vector<double>(P.re.size(), 0.125) : P.im;
    standin::Matrix G;
    G.rows = static_cast<int>(s.n);
    G.cols = static_cast<int>(s.p + s.q);
    G.complex = G_complex;
    const std::size_t count = static_cast<std::size_t>(s.n) * (s.p + s.q);
    for (std::size_t k = 0; k < count; ++k) {
        G.re.push_back(P.complex ? P.G[2 * k] : P.G[k]);
        if (G_complex) G.im.push_back(P.complex ? P.G[2 * k + 1] : 0.0);
    }
    std::vector<standin::Variable> in{F, G, scalar(s.p), scalar(s.q)};
    if (with_m) in.push_back(scalar(s.m));
    return in;
}

inline bool same_variable(const standin::Variable &a, const standin::Variable &b) {
    if (a.index() != b.index()) return false;
    if (const auto *x = std::get_if<standin::Matrix>(&a)) {
        const auto &y = std::get<standin::Matrix>(b);
        return x->rows == y.rows && x->cols == y.cols && x->complex == y.complex &&
               same_bits(x->re, y.re) && same_bits(x->im, y.im);
    }
    const auto &x = std::get<standin::Sparse>(a);
    const auto &y = std::get<standin::Sparse>(b);
    return x.rows == y.rows && x.cols == y.cols && x.complex == y.complex && x.counts == y.counts &&
           x.columns == y.columns && same_bits(x.re, y.re) && same_bits(x.im, y.im);
}

} // namespace hardening
