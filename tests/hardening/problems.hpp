// Small factorization problems shared by the hardening tests: an operator F in the host's
// row-compressed layout and a generator G, real or complex, of a given shape.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace hardening {

enum class Op { shift, none, lower2 };
enum class Sign { pos, neg };

struct Shape {
    std::uint32_t n, p, q, m;
};

struct Problem {
    Shape s;
    bool complex;
    std::vector<std::int32_t> counts, cols;
    std::vector<double> re, im; // F's values; im empty for a real F
    std::vector<double> G;      // n*(p+q) doubles, or 2*n*(p+q) interleaved
};

inline std::string name(const Shape &s, bool complex, Op op, Sign sign) {
    const char *ops[] = {"shift", "none", "lower2"};
    return std::string(complex ? "complex" : "real") + " n=" + std::to_string(s.n) +
           " p=" + std::to_string(s.p) + " q=" + std::to_string(s.q) + " m=" + std::to_string(s.m) +
           " F=" + ops[static_cast<int>(op)] + (sign == Sign::pos ? " R>0" : " R<0");
}

// F: the down-shift (row j holds column j, 1-based, for j >= 1), no entries at all, or two entries
// per row from row 2 on, stored out of column order (columns j-1 and 1, 1-based).
inline void make_operator(Problem &P, Op op) {
    const std::uint32_t n = P.s.n;
    P.counts.assign(n, 0);
    auto put = [&](std::uint32_t row, std::int32_t col, double v) {
        ++P.counts[row];
        P.cols.push_back(col);
        P.re.push_back(v);
        if (P.complex) P.im.push_back(0.25 * v);
    };
    for (std::uint32_t j = 1; j < n; ++j) {
        if (op == Op::shift) put(j, static_cast<std::int32_t>(j), 1.0);
        if (op == Op::lower2) {
            put(j, static_cast<std::int32_t>(j), 0.5);
            if (j >= 2) put(j, 1, 0.25);
        }
    }
}

// G of the Hermitian Toeplitz matrix T with first column c_k = e^{0.3ik}/(k+1) (real: 1/(k+1)),
// positive definite: T - Z T Z^H = g0 g0^H - g1 g1^H with g0 = c/sqrt(c0), g1 = (0, c1, ...)/sqrt(c0).
// g0 goes to column 0 and g1 to column p+q-1 (R = T with the shift), or the other way round
// (R = -T); the other columns hold small random entries.  With only one part, g0 stands in its
// outer column and g1 is dropped (R definite or negative definite with the shift).
inline Problem make_problem(Shape s, bool complex, Op op, Sign sign, std::uint64_t seed = 1) {
    Problem P{s, complex, {}, {}, {}, {}, {}};
    make_operator(P, op);
    const std::uint32_t w = s.p + s.q, n = s.n;
    const std::size_t width = complex ? 2 : 1;
    P.G.assign(width * n * w, 0.0);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> small(-0.01, 0.01);
    for (double &x : P.G) x = small(rng);
    if (w == 0) return P;
    auto set = [&](std::uint32_t r, std::uint32_t c, double re, double im) {
        const std::size_t at = r + static_cast<std::size_t>(c) * n;
        if (complex) {
            P.G[2 * at] = re;
            P.G[2 * at + 1] = im;
        } else {
            P.G[at] = re;
        }
    };
    std::uint32_t c0 = 0, c1 = w - 1;
    if (sign == Sign::neg) std::swap(c0, c1);
    const bool both = s.p > 0 && s.q > 0;
    if (!both) c0 = s.p > 0 ? 0 : w - 1;
    for (std::uint32_t r = 0; r < n; ++r) {
        const double mag = 1.0 / (r + 1.0), ph = complex ? 0.3 * r : 0.0;
        set(r, c0, mag * std::cos(ph), mag * std::sin(ph));
        if (both) {
            if (r == 0)
                set(r, c1, 0.0, 0.0);
            else
                set(r, c1, mag * std::cos(ph), mag * std::sin(ph));
        }
    }
    return P;
}

// NaN-tolerant bitwise equality of two arrays of doubles
inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return false;
    }
    return true;
}

} // namespace hardening
