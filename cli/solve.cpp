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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace ldlgs {

namespace {

using cplx = std::complex<double>;

// Probes of the estimate of ||R||_F: E ||R x||^2 = ||R||_F^2 for independent +-1 entries.
constexpr int norm_probes = 4;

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

// ||M(:, col)||_2, scaled so that no square overflows
double norm2(const Matrix &M, std::size_t col) {
    const std::size_t n = static_cast<std::size_t>(M.rows);
    const double re = scaled_norm(M.re.data() + col * n, n);
    return M.complex ? std::hypot(re, scaled_norm(M.im.data() + col * n, n)) : re;
}

// max over the columns of ||R x - b||_2 / (||R||_F ||x||_2 n eps), R applied through the
// displacement equation and ||R||_F estimated from random probes; nothing when F is not nilpotent
std::optional<double> solve_residual(const std::vector<Variable> &inputs,
                                     const Matrix &B, const Matrix &x) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    const int p = converted(inputs[2]), q = converted(inputs[3]);
    const std::optional<Matrix> Rx = displaced_product(F, G, p, q, x);
    if (!Rx) return std::nullopt;
    std::mt19937_64 rng(20261224);
    Matrix probes{B.rows, norm_probes, false, std::vector<double>(static_cast<std::size_t>(B.rows) * norm_probes), {}};
    for (double &v : probes.re) v = (rng() & 1) ? 1.0 : -1.0;
    const Matrix Rp = *displaced_product(F, G, p, q, probes);
    std::vector<double> probe_norms(norm_probes);
    for (int j = 0; j < norm_probes; ++j) probe_norms[static_cast<std::size_t>(j)] = norm2(Rp, j);
    const double norm_R = scaled_norm(probe_norms.data(), norm_probes) / std::sqrt(double(norm_probes));
    const double n = B.rows;
    double worst = 0.0;
    for (int j = 0; j < B.cols; ++j) {
        Matrix r{B.rows, 1, Rx->complex, {}, {}};
        const std::size_t base = static_cast<std::size_t>(j) * B.rows;
        for (int i = 0; i < B.rows; ++i) {
            r.re.push_back(Rx->re[base + i] - B.re[base + i]);
            if (r.complex) r.im.push_back(Rx->im[base + i] - (B.complex ? B.im[base + i] : 0.0));
        }
        const double residual = norm2(r, 0), norm_x = norm2(x, j);
        // a ratio of inf or NaN, or over a vanishing norm, says nothing: NaN, never a small figure
        if (!std::isfinite(residual) || !std::isfinite(norm_R * norm_x) || norm_R * norm_x == 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        worst = std::max(worst, residual / norm_R / norm_x / n / std::numeric_limits<double>::epsilon());
    }
    return worst;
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
    const Matrix x = f.L.complex || B.complex ? solve_with<cplx>(f.L, f.d, B)
                                                       : solve_with<double>(f.L, f.d, B);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (x_target == nullptr) {
        std::printf("n          %d\n", F.rows);
        std::printf("k          %d\n", B.cols);
        print_inertia(f.d);
        std::printf("ldl_gs     %.3g s  (the engine's call; %s)\n", f.seconds,
                    threads_said(threads).c_str());
        std::printf("solve      %.3g s  (two triangular solves over all columns)\n", seconds);
    }
    if (checked) {
        const std::optional<double> r = solve_residual(inputs, B, x);
        if (r && std::isnan(*r))
            std::printf("residual   not computed: R*x - b holds inf or NaN, or R*x or x is zero\n");
        else if (r)
            std::printf("residual   %.3g  (max over the columns of ||R*x - b||_2 / "
                        "(||R||_F*||x||_2*n*eps), ||R||_F estimated from %d random probes)\n",
                        *r, norm_probes);
        else
            std::printf("residual   not computed: F is not nilpotent, so R - F*R*F^H = G*J*G^H "
                        "defines R by no finite sum\n");
        print_growth(scan, F.rows);
    }
    std::fflush(stdout);
    if (x_target != nullptr) write_results_showing_progress({Result{x_target, x}});
    return success;
}

} // namespace ldlgs
