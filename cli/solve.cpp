// ldlgs solve: x = R^-1 B for one or more right-hand sides, through the factor of ldl_gs: R^-1 = L^-H diag(d) L^-1, two triangular solves over all columns, the
// signs between them, so that an indefinite R is solved right.
#include "forward_commands.hpp"

#include "call.hpp"
#include "status.hpp"
#include "call_report.hpp"
#include "command_inputs.hpp"
#include "factor_scan.hpp"
#include "output_files.hpp"
#include "residual.hpp"
#include "trust_report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace ldlgs {

namespace {

using cplx = std::complex<double>;

template <class T> T element(const MatrixView &M, std::size_t k) {
    if constexpr (std::is_same_v<T, double>) {
        return M.re[k];
    } else {
        return cplx(M.re[k], M.complex ? M.im[k] : 0.0);
    }
}

template <class T> T conj_of(T v) {
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else {
        return std::conj(v);
    }
}

// B <- L^-1 B, column by column: y_j = b_j / L(j,j), then b_r -= L(r,j) y_j below it
template <class T> void lower_solve(std::size_t n, std::size_t k, const T *L, T *B) {
    for (std::size_t c = 0; c < k; ++c) {
        T *b = B + c * n;
        for (std::size_t j = 0; j < n; ++j) {
            const T *col = L + j * n;
            const T y = b[j] / col[j];
            b[j] = y;
            for (std::size_t r = j + 1; r < n; ++r) b[r] -= col[r] * y;
        }
    }
}

// B <- L^-H B, from the last row up: x_j = (b_j - sum_{r>j} conj(L(r,j)) x_r) / conj(L(j,j))
template <class T> void adjoint_solve(std::size_t n, std::size_t k, const T *L, T *B) {
    for (std::size_t c = 0; c < k; ++c) {
        T *b = B + c * n;
        for (std::size_t j = n; j-- > 0;) {
            const T *col = L + j * n;
            T s = b[j];
            for (std::size_t r = j + 1; r < n; ++r) s -= conj_of(col[r]) * b[r];
            b[j] = s / conj_of(col[j]);
        }
    }
}

// x = L^-H diag(d) L^-1 B, as an n x k matrix
template <class T>
Matrix solve_with(const MatrixView &L, const Matrix &d, const MatrixView &B) {
    const std::size_t n = static_cast<std::size_t>(B.rows), k = static_cast<std::size_t>(B.cols);
    std::vector<T> Lt(n * n), X(n * k);
    for (std::size_t i = 0; i < Lt.size(); ++i) Lt[i] = element<T>(L, i);
    for (std::size_t i = 0; i < X.size(); ++i) X[i] = element<T>(B, i);
    lower_solve(n, k, Lt.data(), X.data()); // Y = L^-1 B
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < n; ++i) X[i + j * n] *= d.re[i]; // diag(d) Y
    adjoint_solve(n, k, Lt.data(), X.data()); // x = L^-H diag(d) Y
    Matrix x{B.rows, B.cols, !std::is_same_v<T, double>, std::vector<double>(n * k), {}};
    if (x.complex) x.im.resize(n * k);
    for (std::size_t i = 0; i < X.size(); ++i) {
        x.re[i] = std::real(X[i]);
        if (x.complex) x.im[i] = std::imag(X[i]);
    }
    return x;
}

bool all_finite(const Matrix &M) {
    for (const std::vector<double> *part : {&M.re, &M.im})
        for (const double v : *part)
            if (!std::isfinite(v)) return false;
    return true;
}

// the e of 2^e >= max |v| over v[first, first+count) of both parts (0 for zeros)
int exponent_of(const std::vector<double> &re, const std::vector<double> &im, std::size_t first,
                std::size_t count) {
    double most = 0.0;
    for (const std::vector<double> *part : {&re, &im})
        for (std::size_t k = first; k < first + count && !part->empty(); ++k)
            most = std::fmax(most, std::fabs((*part)[k]));
    int e = 0;
    if (most > 0.0 && std::isfinite(most)) std::frexp(most, &e);
    return e;
}

// x = L^-H diag(d) L^-1 B in the plain order; where that overflows, the same solve of
// 2^-e_j b_j with L' = 2^-l L (both exact), x_j = 2^(e_j - 2l) x'_j: R^-1 = 4^-l R'^-1.  The
// scaling runs only where the plain order gave inf or NaN, so x keeps its bits everywhere else.
Matrix solve_scaled_where_needed(const MatrixView &L, const Matrix &d, const Matrix &B) {
    const bool cx = L.complex || B.complex;
    Matrix x = cx ? solve_with<cplx>(L, d, B) : solve_with<double>(L, d, B);
    if (all_finite(x)) return x;
    const std::size_t n = static_cast<std::size_t>(B.rows), k = static_cast<std::size_t>(B.cols);
    Matrix Ls{L.rows, L.cols, L.complex, std::vector<double>(L.re, L.re + L.size()), {}};
    if (L.complex) Ls.im.assign(L.im, L.im + L.size());
    const int l = exponent_of(Ls.re, Ls.im, 0, Ls.re.size());
    for (std::vector<double> *part : {&Ls.re, &Ls.im})
        for (double &v : *part) v = std::ldexp(v, -l);
    Matrix Bs = B;
    std::vector<int> e(k);
    for (std::size_t j = 0; j < k; ++j) {
        e[j] = exponent_of(B.re, B.im, j * n, n);
        for (std::vector<double> *part : {&Bs.re, &Bs.im})
            for (std::size_t i = 0; i < n && !part->empty(); ++i)
                (*part)[i + j * n] = std::ldexp((*part)[i + j * n], -e[j]);
    }
    x = cx ? solve_with<cplx>(Ls, d, Bs) : solve_with<double>(Ls, d, Bs);
    for (std::size_t j = 0; j < k; ++j)
        for (std::vector<double> *part : {&x.re, &x.im})
            for (std::size_t i = 0; i < n && !part->empty(); ++i)
                (*part)[i + j * n] = std::ldexp((*part)[i + j * n], e[j] - 2 * l);
    return x;
}

// the target is the tool's standard output: "-", or a path that leads to the same file
bool goes_to_standard_output(const Target &t) {
    if (t.way == Way::standard_output) return true;
    struct stat a, b;
    return fstat(STDOUT_FILENO, &a) == 0 && stat(t.final_path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int solve(const std::vector<Variable> &inputs, const Matrix &B,
          const Target *x_target, SolveCheck check, Threads threads) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    const bool checked = check == SolveCheck::residual_and_growth;
    if (x_target != nullptr) // x is n x k, complex where L or B is
        check_size(*x_target, B.rows, B.cols, F.complex || G.complex || B.complex);
    const Call f = run_ldl_gs(inputs, threads);
    if (f.raised) {
        report_raised(f, inputs);
        if (checked) std::printf("residual   not computed: ldl_gs raised an error\n");
        return raised_status;
    }
    const FactorScan &scan = f.scan;
    if (!scan.finite) {
        report_nonfinite(scan.row, scan.column, scan.value, F, G);
        return raised_status;
    }
    const auto start = std::chrono::steady_clock::now();
    const Matrix x = solve_scaled_where_needed(f.L, f.d, B);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!all_finite(x)) { // beyond the doubles even scaled: no answer, and nothing written
        std::fflush(stdout);
        std::fprintf(stderr, "ldlgs: x = R^-1 B holds inf or NaN (beyond the range of doubles); "
                             "no result written\n");
        return raised_status;
    }
    if (x_target == nullptr) {
        std::printf("n          %d\n", F.rows);
        std::printf("k          %d\n", B.cols);
        print_inertia(f.d);
        std::printf("ldl_gs     %.3g s  (the engine's call; %s)\n", f.seconds,
                    threads_said(threads).c_str());
        std::printf("solve      %.3g s  (two triangular solves over all columns)\n", seconds);
    }
    bool residual_failed = false;
    if (checked) {
        const std::optional<double> r =
            solve_residual(F, G, converted(inputs[2]), converted(inputs[3]), B, x);
        residual_failed = r && std::isnan(*r);
        if (residual_failed)
            std::printf("residual   nan  (R*x - b holds inf or NaN: x is not vouched for)\n");
        else if (r)
            std::printf("residual   %.3g  (max over the columns of ||R*x - b||_2 / "
                        "(||R||_F*||x||_2*n*eps), ||R||_F estimated from %d random probes)\n",
                        *r, residual_probes);
        else
            std::printf("residual   not computed: F is not nilpotent, so R - F*R*F^H = G*J*G^H "
                        "defines R by no finite sum\n");
        print_growth(scan, F.rows);
    }
    // the trust goes where the summary goes: not into an x written to standard output
    if (x_target == nullptr || !goes_to_standard_output(*x_target)) print_trust(f.trust);
    std::fflush(stdout);
    if (untrusted(f.trust)) { // an x that may be wrong is not written
        warn_untrusted(f.trust, x_target != nullptr ? "x (not written)" : "x");
        return untrusted_status;
    }
    if (x_target != nullptr) write_results_showing_progress({Result{x_target, x}});
    if (residual_failed) return residual_status;
    return success;
}

} // namespace ldlgs
