// The pivoted path against the recursion's one pass (time) and against dense LAPACK (accuracy).
//   pivoted time   [n ...]   seconds per solve, median of 5, at one thread
//   pivoted accuracy         forward errors of both solves against a refined reference
#include "interface/solve_paths.hpp"
#include "quorvel.h"

#include <lapacke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;
using vec = std::vector<double>;

// Builds Toeplitz and block Toeplitz systems in generator form, then either times the pivoted
// solve against the one-pass recursion or measures its forward error beside dense LAPACK. A
// problem holds G, and H only where the second generator differs; an empty H stands for the
// Hermitian case, in which the first p columns count as plus and the other q as minus. The solvers
// work on copies of the generators and draw the same right-hand side again on each call, so
// repeated runs and the dense reference all see one system. The accuracy path rebuilds R from the
// generator itself, so both solves answer for the same matrix.
struct problem {
    std::string family;
    uint32_t n = 0, p = 1, q = 1, b = 1;
    bool complex = false;
    vec G, H;
};

// Entry i is uniform in (-1, 1) times (1 + i)^-decay, so decay 0 leaves all entries of order one
// and 0.5 shrinks entry 99 tenfold.
vec column_of(uint32_t n, bool complex, uint64_t seed, double lead, double decay) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    vec c(n * (complex ? 2 : 1));
    for (uint32_t i = 0; i < n; ++i) {
        const double s = std::pow(1.0 + i, -decay);
        // Complex values are interleaved, and entry 0 gets a zero imaginary part because a
        // Hermitian diagonal must be real.
        if (complex) c[2 * i] = u(rng) * s, c[2 * i + 1] = i ? u(rng) * s : 0.0;
        else c[i] = u(rng) * s;
    }
    // Set after the loop, so a different lead leaves the random draws of the other entries
    // unchanged.
    c[0] = lead;
    return c;
}

// Keeps the defaults p = q = b = 1 and an empty H, hence two generator columns, one plus and one
// minus.
problem toeplitz(const std::string &family, const vec &c, uint32_t n, bool complex) {
    problem P;
    P.family = family;
    P.n = n;
    P.complex = complex;
    P.G.resize(std::size_t{n} * 2 * (complex ? 2 : 1));
    quorvel_toeplitz_generator(c.data(), n, complex, P.G.data());
    return P;
}

problem pair(const std::string &family, uint32_t n, bool complex, uint64_t seed) {
    problem P;
    P.family = family;
    P.n = n;
    P.p = 2;
    P.q = 0;
    P.complex = complex;
    // The column and the row come from different seeds but share the lead 0.2, so they agree on
    // the corner entry that belongs to both.
    const vec c = column_of(n, complex, seed, 0.2, 0.5), r = column_of(n, complex, seed + 1, 0.2, 0.5);
    P.G.resize(std::size_t{n} * 2 * (complex ? 2 : 1));
    P.H.resize(P.G.size());
    quorvel_toeplitz_pair_generator(c.data(), r.data(), n, complex, P.G.data(), P.H.data());
    return P;
}

// Sorts five wall-clock times and takes the middle one. The callables passed in also copy the
// generators and draw the right-hand side, so that work is counted for both solvers.
double seconds(const std::function<void()> &f) {
    std::vector<double> t;
    for (int rep = 0; rep < 5; ++rep) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

// The fixed seed makes this a function of the problem's size and kind alone; accuracy_row relies
// on that to get the same b that pivoted solves for.
vec rhs(const problem &P) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    vec B(std::size_t{P.n} * (P.complex ? 2 : 1));
    for (double &x : B) x = u(rng);
    return B;
}

vec pivoted(const problem &P, bool inertia, double *logdet = nullptr) {
    quorvel_operator F{QUORVEL_OPERATOR_SHIFT, P.b, nullptr, nullptr, nullptr, nullptr};
    // Copies, because the call receives writable pointers while P is used again by later
    // repetitions; B goes in as the right-hand side and comes back as the solution.
    vec G = P.G, H = P.H, B = rhs(P);
    double ld = 0.0, sg[2];
    uint32_t in2[2];
    quorvel_trust t;
    quorvel_status s;
    quorvel::solve::slice_in in{&F, P.n, P.p, P.q, P.complex, G.data(), H.empty() ? nullptr : H.data()};
    quorvel::solve::slice_out out{B.data(), 1, P.n, &ld, sg, inertia ? in2 : nullptr, nullptr, &t, &s};
    quorvel::solve::pivoted_slice(in, out, 1);
    if (logdet) *logdet = ld;
    return B;
}

// the recursion's one pass (L^-1 b with the pivots), what its solve costs at the least
void recursion(const problem &P) {
    // The shift by b in row-compressed form with 1-based columns: the first b rows are empty. For
    // n = 4 and b = 2 the counts are 0, 0, 1, 1 and the columns 1, 2.
    std::vector<int32_t> counts(P.n, 0), cols;
    for (uint32_t i = P.b; i < P.n; ++i) counts[i] = 1, cols.push_back(static_cast<int32_t>(i - P.b + 1));
    vec ones(cols.size(), 1.0), zeros(cols.size(), 0.0);
    vec G = P.G, B = rhs(P), diag(P.n * 2), d(P.n);
    if (P.complex)
        quorvel_complex_forward(counts.data(), cols.data(), ones.data(), zeros.data(), G.data(), P.p,
                                P.q, P.n, P.n, B.data(), 1, P.n, diag.data(), d.data(), 1);
    else
        quorvel_real_forward(counts.data(), cols.data(), ones.data(), G.data(), P.p, P.q, P.n, P.n,
                             B.data(), 1, P.n, diag.data(), d.data(), 1);
}

// a Hermitian block Toeplitz matrix with K x K blocks, T_0 = 4 I + small, the rest decaying
problem block(uint32_t K, uint32_t N, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // T is the first block row, K x KN by columns. The integer division c / K below gives one
    // divisor per block: with K = 2, columns 0 and 1 are divided by 1, columns 2 and 3 by 2.
    vec T(std::size_t{K} * K * N);
    for (uint32_t c = 0; c < K * N; ++c)
        for (uint32_t i = 0; i < K; ++i) T[i + std::size_t{c} * K] = u(rng) / (1.0 + c / K);
    // Makes the first block symmetric by mirroring its upper triangle. Upper entries are written
    // back onto themselves, so working in place never reads a changed value.
    for (uint32_t i = 0; i < K; ++i)
        for (uint32_t j = 0; j < K; ++j)
            T[i + std::size_t{j} * K] = i == j ? 4.0 : T[std::min(i, j) + std::size_t{std::max(i, j)} * K];
    problem P;
    P.family = "block Toeplitz K = " + std::to_string(K);
    P.n = K * N;
    P.p = P.q = K;
    P.b = K;
    P.G.resize(std::size_t{P.n} * 2 * K);
    quorvel_block_toeplitz_generator(T.data(), K, N, K, 0, P.G.data());
    return P;
}

// the dense R of the problem: R(i,j) = (G S H^H)(i,j) + R(i-b, j-b)
std::vector<cd> dense(const problem &P) {
    const uint32_t n = P.n, r = P.p + P.q;
    auto at = [&](const vec &X, uint32_t i, uint32_t t) {
        const std::size_t k = i + std::size_t{t} * n;
        return P.complex ? cd(X[2 * k], X[2 * k + 1]) : cd(X[k], 0.0);
    };
    std::vector<cd> R(std::size_t{n} * n);
    // Column by column, so the entry b up and b left is already final when it is added.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            cd s = 0.0;
            // The minus sign applies only when H is empty; with two generators each column adds,
            // since the signs are already within G and H.
            for (uint32_t t = 0; t < r; ++t)
                s += at(P.G, i, t) * (P.H.empty() && t >= P.p ? -1.0 : 1.0) *
                     std::conj(at(P.H.empty() ? P.G : P.H, j, t));
            if (i >= P.b && j >= P.b) s += R[(i - P.b) + std::size_t{j - P.b} * n];
            R[i + std::size_t{j} * n] = s;
        }
    return R;
}

std::vector<cd> as_complex(const problem &P, const vec &x) {
    std::vector<cd> v(P.n);
    for (uint32_t i = 0; i < P.n; ++i) v[i] = P.complex ? cd(x[2 * i], x[2 * i + 1]) : cd(x[i], 0.0);
    return v;
}

// Largest entrywise error relative to the largest entry of the reference.
double error(const std::vector<cd> &x, const std::vector<cd> &ref) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) num = std::fmax(num, std::abs(x[i] - ref[i])), den = std::fmax(den, std::abs(ref[i]));
    return num / den;
}

void accuracy_row(const problem &P) {
    const int n = static_cast<int>(P.n);
    const auto R = dense(P);
    const auto b = as_complex(P, rhs(P));
    // The factorization overwrites LU, so R stays apart for the residuals below.
    std::vector<cd> LU = R, x = b;
    std::vector<lapack_int> ipiv(n);
    LAPACKE_zgetrf(LAPACK_COL_MAJOR, n, n, reinterpret_cast<lapack_complex_double *>(LU.data()), n, ipiv.data());
    auto solve = [&](std::vector<cd> &y) {
        LAPACKE_zgetrs(LAPACK_COL_MAJOR, 'N', n, 1, reinterpret_cast<const lapack_complex_double *>(LU.data()),
                       n, ipiv.data(), reinterpret_cast<lapack_complex_double *>(y.data()), n);
    };
    solve(x);
    // Saved before refinement, so the table shows the plain LAPACK solve.
    const std::vector<cd> lapack = x;
    // the reference: the LAPACK solve refined with residuals in long double
    std::vector<cd> ref = x;
    // Each step forms b - R ref, solves for the correction with the existing factors and adds it.
    for (int it = 0; it < 4; ++it) {
        std::vector<cd> res(n);
        for (int i = 0; i < n; ++i) {
            long double re = b[i].real(), im = b[i].imag();
            for (int j = 0; j < n; ++j) {
                const cd a = R[i + std::size_t(j) * n], y = ref[j];
                // The casts come before the products, so where long double is wider the
                // cancellation happens in that precision; only the finished residual is rounded to
                // double.
                re -= (long double)a.real() * y.real() - (long double)a.imag() * y.imag();
                im -= (long double)a.real() * y.imag() + (long double)a.imag() * y.real();
            }
            res[i] = cd(double(re), double(im));
        }
        solve(res);
        for (int i = 0; i < n; ++i) ref[i] += res[i];
    }
    const auto piv = as_complex(P, pivoted(P, false));
    std::printf("| %s | %u | %.1e | %.1e |\n", P.family.c_str(), P.n, error(piv, ref), error(lapack, ref));
}

} // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "time";
    if (what == "time") {
        std::vector<uint32_t> ns;
        for (int i = 2; i < argc; ++i) ns.push_back(static_cast<uint32_t>(std::atoi(argv[i])));
        if (ns.empty()) ns = {1000, 2000, 4000};
        std::printf("| kind | n | recursion, one pass (s) | pivoted (s) | ratio | pivoted with inertia (s) |\n|---|---|---|---|---|---|\n");
        for (uint32_t n : ns)
            for (bool complex : {false, true}) {
                const problem P = toeplitz("toeplitz", column_of(n, complex, n, 2.0, 0.5), n, complex);
                const double tr = seconds([&] { recursion(P); });
                const double tp = seconds([&] { pivoted(P, false); });
                const double ti = seconds([&] { pivoted(P, true); });
                std::printf("| %s Toeplitz | %u | %.4f | %.4f | %.1f | %.4f |\n", complex ? "complex" : "real",
                            n, tr, tp, tp / tr, ti);
            }
        for (uint32_t n : ns) {
            const problem B2 = block(2, n / 2, n);
            const double tr = seconds([&] { recursion(B2); });
            const double tp = seconds([&] { pivoted(B2, false); });
            const double ti = seconds([&] { pivoted(B2, true); });
            std::printf("| real block Toeplitz, K = 2 | %u | %.4f | %.4f | %.1f | %.4f |\n", n, tr, tp, tp / tr, ti);
            // No recursion time here: recursion passes on G alone and has no place for H.
            const problem NS = pair("non-symmetric", n, false, n);
            std::printf("| real non-symmetric Toeplitz | %u | - | %.4f | - | - |\n", n,
                        seconds([&] { pivoted(NS, false); }));
        }
        return 0;
    }
    std::printf("| family | n | pivoted | dense LAPACK |\n|---|---|---|---|\n");
    // Lead 0.3 with no decay lets the off-diagonal entries outweigh the diagonal, which makes
    // these matrices indefinite.
    for (uint32_t n : {100u, 400u, 1000u}) {
        accuracy_row(toeplitz("random indefinite Toeplitz", column_of(n, false, n, 0.3, 0.0), n, false));
        accuracy_row(toeplitz("complex indefinite Toeplitz", column_of(n, true, n, 0.3, 0.0), n, true));
        accuracy_row(pair("non-symmetric Toeplitz", n, false, n));
    }
    for (uint32_t n : {4u, 400u}) {
        vec c(n, 0.0);
        // The leading 2 x 2 minor is 1 - (1 - 1e-15)^2, about 2e-15, so elimination without
        // pivoting would divide by a tiny pivot at step two. For n = 400 the rest of the column is
        // zero.
        const double head[4] = {1.0, 1.0 - 1e-15, 0.5, 0.2};
        for (uint32_t i = 0; i < 4; ++i) c[i] = head[i];
        accuracy_row(toeplitz("near-singular minor [1, 1-1e-15, 0.5, 0.2]", c, n, false));
    }
    // N counts blocks, so the orders are 100 and 400 for K = 2, 150 and 600 for K = 3.
    for (uint32_t N : {50u, 200u}) accuracy_row(block(2, N, N)), accuracy_row(block(3, N, N + 1));
    {
        // Indefinite already at order two, where the minor is 1 - 4 = -3.
        vec c = {1.0, 2.0, 3.0, 4.0};
        accuracy_row(toeplitz("[1, 2, 3, 4]", c, 4, false));
    }
    return 0;
}
