// Accuracy of the log-likelihood's gradient: against dense long double formulas for n <= 500
// (KMS rho = 0.9 and 0.999, Matern 3/2 with nuggets, a Gaussian kernel with nuggets down to a
// condition number of about 1e8, real and complex), and against central differences of the value at n = 2000.
//
//   loglik_accuracy dense [n...]     normwise relative errors of l, dl/dc (both routes),
//                                    dl/dG (reverse mode) and dl/dy
//   loglik_accuracy fd [n]           directional central differences
#include "quorvel.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using cl = std::complex<long double>;
using cd = std::complex<double>;

// the first column c of each case, complex: modulated by e^(0.3 i k), Hermitian, still definite
std::vector<cd> column(const std::string &name, uint32_t n, bool cx) {
    std::vector<cd> c(n);
    for (uint32_t k = 0; k < n; ++k) {
        double v;
        // The test rfind(prefix, 0) == 0 asks whether the name starts with the prefix. The number
        // after "kms" is the ratio of successive entries: atof stops at the first character that
        // is no part of a number, so "kms0.9" gives 1, 0.9, 0.81 and so on. A name that matches
        // neither prefix falls to the Matern branch.
        if (name.rfind("kms", 0) == 0) {
            v = std::pow(std::atof(name.c_str() + 3), k);
        } else if (name.rfind("gauss", 0) == 0) { // exp(-(k/10)^2/2): its spectrum falls fast
            v = std::exp(-0.5 * (k / 10.0) * (k / 10.0));
        } else {
            const double t = std::sqrt(3.0) * k / 10.0;
            v = (1 + t) * std::exp(-t);
        }
        // The phase turns R into D R D^H with D the diagonal of e^(0.3 i k). D is unitary, so the
        // complex case keeps the eigenvalues of the real one.
        c[k] = cx ? std::polar(v, 0.3 * k) : cd(v, 0.0);
    }
    const std::size_t plus = name.find('+'); // "<kernel>+<nugget>"
    if (plus != std::string::npos) c[0] += std::atof(name.c_str() + plus + 1);
    c[0] = cd(c[0].real(), 0.0);
    return c;
}

// Real values stay one double each; complex ones become re, im pairs, so n entries give 2n
// doubles. normwise reads this layout back, and the difference directions in fd_case index it.
std::vector<double> flat(const std::vector<cd> &z, bool cx) {
    std::vector<double> f;
    for (const cd &e : z) {
        f.push_back(e.real());
        if (cx) f.push_back(e.imag());
    }
    return f;
}

// The root of the summed squared errors over that of the summed squared references: std::norm is
// the squared modulus, hence the one root at the end. The length comes from want, so got must hold
// as many doubles, or twice as many when cx. A reference of zeros would divide by zero.
double normwise(const std::vector<double> &got, const std::vector<cl> &want, bool cx) {
    long double num = 0, den = 0;
    for (std::size_t e = 0; e < want.size(); ++e) {
        const cl g = cx ? cl(got[2 * e], got[2 * e + 1]) : cl(got[e], 0);
        num += std::norm(g - want[e]);
        den += std::norm(want[e]);
    }
    return static_cast<double>(std::sqrt(num / den));
}

struct result {
    double ll, logdet;
    std::vector<double> d, dy;
    int32_t code;
};

result toeplitz(const std::vector<double> &c, uint32_t n, bool cx, const std::vector<double> &y,
                uint32_t method, bool gradient) {
    result r{0, 0, std::vector<double>(c.size()), std::vector<double>(y.size()), 0};
    // The pointers lead into r, which must outlive the call. Without gradient both gradient
    // pointers are null, and r.d and r.dy keep their zeros.
    quorvel_structured_loglik_out out{&r.ll, &r.logdet, gradient ? r.d.data() : nullptr,
                                      gradient ? r.dy.data() : nullptr, nullptr, nullptr};
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 1;
    o.method = method;
    r.code = quorvel_toeplitz_loglik(c.data(), n, cx, 1, n, y.data(), 1, n, 0, &out, &o);
    return r;
}

void dense_case(const std::string &name, uint32_t n, bool cx) {
    const std::vector<cd> c = column(name, n, cx);
    // The seed depends on n and the kind alone, so all kernels of one size and kind meet the same
    // y.
    std::mt19937_64 rng(n + (cx ? 7 : 0));
    std::normal_distribution<double> normal;
    std::vector<cd> y(n);
    for (cd &e : y) e = cd(normal(rng), cx ? normal(rng) : 0.0);
    // The factor of the Gaussian exponent: 1/2 for real data, 1 for circular complex data. It
    // scales the value, W and dl/dy alike.
    const long double mu = cx ? 1.0L : 0.5L;
    // long double: R, its Cholesky factor, x, R^-1
    std::vector<cl> R(std::size_t{n} * n), L(std::size_t{n} * n, cl(0));
    // Column-major: row i runs fastest.
    auto at = [n](uint32_t i, uint32_t j) { return i + std::size_t{j} * n; };
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            R[at(i, j)] = i >= j ? cl(c[i - j].real(), c[i - j].imag()) : std::conj(cl(c[j - i].real(), c[j - i].imag()));
    // Cholesky column by column: column j needs the finished columns 0 .. j-1. R must be positive
    // definite, since a negative d would give a NaN root that spreads through the whole reference.
    // As det R is the product of the squared diagonal, each column adds 2 log L(j,j).
    long double logdet = 0;
    for (uint32_t j = 0; j < n; ++j) {
        long double d = R[at(j, j)].real();
        for (uint32_t t = 0; t < j; ++t) d -= std::norm(L[at(j, t)]);
        const long double ljj = std::sqrt(d);
        L[at(j, j)] = ljj;
        logdet += 2 * std::log(ljj);
        for (uint32_t i = j + 1; i < n; ++i) {
            cl s = R[at(i, j)];
            for (uint32_t t = 0; t < j; ++t) s -= L[at(i, t)] * std::conj(L[at(j, t)]);
            L[at(i, j)] = s / ljj;
        }
    }
    // Forward through L, then back through L^H. b is a copy and is overwritten in place, so the
    // caller's right-hand side survives. The diagonal of L is real, so the second sweep divides by
    // it without conjugation.
    auto solve = [&](std::vector<cl> b) { // R^-1 b
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t t = 0; t < i; ++t) b[i] -= L[at(i, t)] * b[t];
            b[i] /= L[at(i, i)];
        }
        // The decrement after the test makes the unsigned index run n-1 .. 0 and stop without
        // wrapping into the loop.
        for (uint32_t i = n; i-- > 0;) {
            for (uint32_t t = i + 1; t < n; ++t) b[i] -= std::conj(L[at(t, i)]) * b[t];
            b[i] /= L[at(i, i)];
        }
        return b;
    };
    std::vector<cl> yl(n);
    for (uint32_t i = 0; i < n; ++i) yl[i] = cl(y[i].real(), y[i].imag());
    const std::vector<cl> x = solve(yl);
    std::vector<cl> Rinv(std::size_t{n} * n);
    // Largest absolute column sums of R and of its inverse, the 1-norms; their product is the
    // printed cond1.
    long double rnorm = 0, inorm = 0;
    for (uint32_t j = 0; j < n; ++j) {
        std::vector<cl> e(n, cl(0));
        e[j] = 1;
        const std::vector<cl> col = solve(e);
        long double cs = 0, rs = 0;
        for (uint32_t i = 0; i < n; ++i) {
            Rinv[at(i, j)] = col[i];
            cs += std::abs(col[i]);
            rs += std::abs(R[at(i, j)]);
        }
        inorm = std::max(inorm, cs);
        rnorm = std::max(rnorm, rs);
    }
    long double quad = 0;
    // R is Hermitian, so y^H R^-1 y is real in exact arithmetic and taking the real part drops
    // rounding only.
    for (uint32_t i = 0; i < n; ++i) quad += (std::conj(yl[i]) * x[i]).real();
    const long double lp = n * std::log(cx ? 3.14159265358979323846264L : 2 * 3.14159265358979323846264L);
    const long double ll = -mu * (quad + logdet + lp);
    // W = mu (x x^H - R^-1); dl/dc_j = (j ? 2 : 1) sum_i W(i+j, i); dl/dG = 2 S G J, S(i,j) =
    // sum_k W(i+k, j+k) for the down-shift
    std::vector<cl> W(std::size_t{n} * n), dc(n), dy(n);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) W[at(i, j)] = mu * (x[i] * std::conj(x[j]) - Rinv[at(i, j)]);
    // c_j stands on the j-th diagonal below the main one and, conjugated, above it, hence the
    // factor 2 for j > 0. With n = 3 and j = 1 the sum is W(1,0) + W(2,1). c_0 is real, so its
    // derivative keeps no imaginary part.
    for (uint32_t j = 0; j < n; ++j) {
        cl s = 0;
        for (uint32_t i = 0; i + j < n; ++i) s += W[at(i + j, i)];
        dc[j] = (j == 0 ? 1.0L : 2.0L) * s;
        if (j == 0 || !cx) dc[j] = cl(dc[j].real(), 0);
        dy[j] = -2 * mu * x[j];
    }
    std::vector<cl> S(std::size_t{n} * n);
    // Running backwards, each entry finds S(i+1, j+1) ready, which makes the sums along the
    // diagonals cost n^2 steps in all. For n = 3, S(0,1) = W(0,1) + S(1,2) = W(0,1) + W(1,2).
    for (uint32_t i = n; i-- > 0;)
        for (uint32_t j = n; j-- > 0;)
            S[at(i, j)] = W[at(i, j)] + (i + 1 < n && j + 1 < n ? S[at(i + 1, j + 1)] : cl(0));
    const std::vector<double> cf = flat(c, cx), yf = flat(y, cx);
    std::vector<double> G(2 * n * (cx ? 2 : 1));
    quorvel_toeplitz_generator(cf.data(), n, cx, G.data());
    // The product 2 S G J with J = diag(1, -1): the second column takes the minus sign.
    std::vector<cl> dG(2 * std::size_t{n});
    for (uint32_t col = 0; col < 2; ++col) {
        // [a b] for c_0 > 0: column 0 positive
        for (uint32_t i = 0; i < n; ++i) {
            cl s = 0;
            for (uint32_t u = 0; u < n; ++u) {
                const std::size_t e = u + std::size_t{col} * n;
                s += S[at(i, u)] * (cx ? cl(G[2 * e], G[2 * e + 1]) : cl(G[e], 0));
            }
            dG[i + std::size_t{col} * n] = (col == 0 ? 2.0L : -2.0L) * s;
        }
    }
    // The two routes to the same gradient, printed under "levinson" and "reverse".
    const result lev = toeplitz(cf, n, cx, yf, QUORVEL_METHOD_AUTO, true);
    const result rev = toeplitz(cf, n, cx, yf, QUORVEL_METHOD_SCHUR, true);
    std::vector<double> gG(G.size()), gy(yf.size());
    double gl = 0;
    {
        const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
        const quorvel_generator Gd = {n, 1, 1, cx ? 1u : 0u, G.data(), n, 1, 0};
        quorvel_loglik_out out{};
        out.loglik = &gl;
        out.dG = gG.data();
        out.dY = gy.data();
        quorvel_loglik(&F, &Gd, yf.data(), 1, n, 0, &out, nullptr);
    }
    const double lref = static_cast<double>(ll);
    std::printf("%-14s %4u %-7s %8.1e | %8.1e %8.1e %8.1e | %8.1e %8.1e %8.1e | %8.1e %8.1e\n",
                name.c_str(), n, cx ? "complex" : "real", static_cast<double>(rnorm * inorm),
                std::fabs(lev.ll - lref) / std::fabs(lref), normwise(lev.d, dc, cx),
                normwise(lev.dy, dy, cx), std::fabs(rev.ll - lref) / std::fabs(lref),
                normwise(rev.d, dc, cx), normwise(rev.dy, dy, cx), normwise(gG, dG, cx),
                normwise(gy, dy, cx));
}

// directional central differences of the value (the forward pass) against the gradient
void fd_case(const std::string &name, uint32_t n, bool cx) {
    const std::vector<cd> c = column(name, n, cx);
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal;
    std::vector<cd> y(n);
    for (cd &e : y) e = cd(normal(rng), cx ? normal(rng) : 0.0);
    const std::vector<double> cf = flat(c, cx), yf = flat(y, cx);
    std::vector<double> ec(cf.size()), ey(yf.size());
    // Each entry moves in proportion to its size, and the added 1e-3 lets a zero entry move too.
    // For complex data, entry 1 is the imaginary part of c_0; it stays put so that the diagonal
    // remains real.
    for (std::size_t e = 0; e < ec.size(); ++e)
        ec[e] = (cx && e == 1) ? 0.0 : 1e-3 * normal(rng) * std::fabs(cf[e] + 1e-3);
    for (double &e : ey) e = normal(rng);
    // The direction is drawn before this loop, so both methods are held against the same
    // difference quotient.
    for (uint32_t method : {QUORVEL_METHOD_AUTO, QUORVEL_METHOD_SCHUR}) {
        const result g = toeplitz(cf, n, cx, yf, method, true);
        // The slope is the plain dot product of gradient and direction, with real and imaginary
        // parts as separate real variables.
        double slope = 0;
        for (std::size_t e = 0; e < ec.size(); ++e) slope += g.d[e] * ec[e];
        for (std::size_t e = 0; e < ey.size(); ++e) slope += g.dy[e] * ey[e];
        // The quotient's truncation error shrinks as h^2, while the rounding of the two values
        // grows as 1/h.
        const double h = 1e-4;
        std::vector<double> cp = cf, cm = cf, yp = yf, ym = yf;
        for (std::size_t e = 0; e < ec.size(); ++e) {
            cp[e] += h * ec[e];
            cm[e] -= h * ec[e];
        }
        for (std::size_t e = 0; e < ey.size(); ++e) {
            yp[e] += h * ey[e];
            ym[e] -= h * ey[e];
        }
        // the value by the forward pass on the Toeplitz generator
        auto value = [&](const std::vector<double> &cc, const std::vector<double> &yy) {
            std::vector<double> G(2 * n * (cx ? 2 : 1));
            quorvel_toeplitz_generator(cc.data(), n, cx, G.data());
            const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
            const quorvel_generator Gd = {n, 1, 1, cx ? 1u : 0u, G.data(), n, 1, 0};
            double l = 0;
            quorvel_loglik_out out{};
            out.loglik = &l;
            quorvel_loglik(&F, &Gd, yy.data(), 1, n, 0, &out, nullptr);
            return l;
        };
        const double fd = (value(cp, yp) - value(cm, ym)) / (2 * h);
        std::printf("%-14s %5u %-7s %-9s slope %.10e  fd %.10e  rel %.1e\n", name.c_str(), n,
                    cx ? "complex" : "real", method == QUORVEL_METHOD_SCHUR ? "reverse" : "levinson",
                    slope, fd, std::fabs(fd - slope) / std::fabs(slope));
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "dense";
    const char *cases[] = {"kms0.9",      "kms0.999",    "matern+1e-2", "matern+1e-6",
                           "gauss+1e-4", "gauss+1e-6", "gauss+2.5e-7"};
    if (mode == "dense") {
        std::printf("%-14s %4s %-7s %8s | %-26s | %-26s | %-17s\n", "case", "n", "kind", "cond1",
                    "levinson: l dc dy", "reverse: l dc dy", "general: dG dy");
        // The second condition runs the body once with n = 500 when no size is given; with sizes,
        // it runs once for each.
        for (int a = 2; a < argc || a == 2; ++a) {
            const uint32_t n = argc > a ? static_cast<uint32_t>(std::atol(argv[a])) : 500;
            for (const char *name : cases)
                for (bool cx : {false, true}) dense_case(name, n, cx);
        }
    } else {
        // Any mode other than "dense" comes here. No n x n matrix is formed on this side, so n can
        // be larger than in the dense comparison.
        const uint32_t n = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 2000;
        for (const char *name : {"kms0.9", "matern+1e-2"})
            for (bool cx : {false, true}) fd_case(name, n, cx);
    }
    return 0;
}
