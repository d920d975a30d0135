// The step of a breakdown, from the engine run directly.
#include "breakdown.hpp"

#include <quorvel.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace ldlgs {

namespace {

bool finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

constexpr int engine_stopped = 2; // the J-norm of the current row was zero or NaN

} // namespace

std::optional<Breakdown> stopped_at(const std::vector<double> &Gw, const double *d,
                                    const EngineShape &shape) {
    const std::size_t n = static_cast<std::size_t>(shape.n);
    const std::size_t w = static_cast<std::size_t>(shape.p + shape.q);
    Breakdown b;
    while (b.step < shape.m && d[static_cast<std::size_t>(b.step)] != 0.0) ++b.step;
    if (b.step == shape.m) return std::nullopt;
    // the J-norm as the engine forms it: one running sum, + over the positive part, - over the
    // negative part, in column order
    const std::size_t i = static_cast<std::size_t>(b.step);
    double s = 0.0;
    for (std::size_t c = 0; c < w; ++c) {
        const double re = shape.complex ? Gw[2 * (i + c * n)] : Gw[i + c * n];
        const double im = shape.complex ? Gw[2 * (i + c * n) + 1] : 0.0;
        b.row_finite = b.row_finite && finite(re) && finite(im);
        const double a2 = shape.complex ? re * re + im * im : re * re;
        s = c < static_cast<std::size_t>(shape.p) ? s + a2 : s - a2;
    }
    b.j_norm = s;
    return b;
}

bool Breakdown::overflow() const { return !row_finite || !finite(j_norm); }

std::optional<Breakdown> find_breakdown(const Sparse &F, const Matrix &G, int p,
                                        int q, int m) try {
    const std::size_t n = static_cast<std::size_t>(F.rows);
    const bool complex = F.complex || G.complex;
    // d starts as zeros: the engine writes d(i) = +-1 as the last thing of step i, so the first
    // zero left is the step it stopped at
    std::vector<double> d(static_cast<std::size_t>(m), 0.0), L(n * static_cast<std::size_t>(m));
    std::vector<double> Gw = interleaved(G, complex); // the engine's generator
    int code = 0;
    if (!complex) {
        code = real_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), Gw.data(), p, q,
                           static_cast<uint32_t>(n), static_cast<uint32_t>(m), L.data(), d.data());
    } else {
        const std::vector<double> zeros(F.complex ? 0 : F.re.size(), 0.0);
        std::vector<double> L_im(L.size());
        code = complex_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(),
                              F.complex ? F.im.data() : zeros.data(), Gw.data(), p, q,
                              static_cast<uint32_t>(n), static_cast<uint32_t>(m), L.data(),
                              L_im.data(), d.data());
    }
    if (code != engine_stopped) return std::nullopt;
    return stopped_at(Gw, d.data(), EngineShape{static_cast<int>(n), m, p, q, complex});
} catch (const std::bad_alloc &) {
    return std::nullopt;
}

} // namespace ldlgs
