// The demo: ldl_gs on the demo matrix, the engine's call timed, and dsytrf.
#include "demo.hpp"

#include "call.hpp"
#include "status.hpp"
#include "dense_ldlt.hpp"
#include "residual.hpp"
#include "structure.hpp"

#include <cstdio>
#include <optional>
#include <vector>

namespace ldlgs {

namespace {

// A demo residual above this is not small.
constexpr double small_residual = 30.0;
// A dense call that had less than this share of its threads' processor time ran on a busy
// machine: its time says more about the other work than about dsytrf.
constexpr double busy_share = 0.8;

void print_dense(const DenseLdlt &dense) {
    if (!dense.ran) {
        std::printf("dsytrf     not run: %s\n", dense.why_not.c_str());
        return;
    }
    std::printf("dsytrf     %.3g s  (dense LDL^T of the same matrix, OpenBLAS, %d thread%s)%s\n",
                dense.seconds, dense.threads, dense.threads == 1 ? "" : "s",
                dense.info > 0 ? "  [D exactly singular]" : "");
    if (dense.threads < dense.asked)
        std::printf("           of %d threads asked: no more processors, or no more address space "
                    "(ulimit -v), for the others\n", dense.asked);
    if (dense.processor_share() < busy_share)
        std::printf("           the machine was busy: the call had %.0f %% of its threads' "
                    "processor time, so this time is longer than on an idle machine\n",
                    100.0 * dense.processor_share());
}

} // namespace

int demo(const DemoOptions &o) {
    const int n = o.n;
    const std::vector<double> t = demo_column(n);
    const Matrix c{n, 1, false, t, {}};
    const Sparse F = down_shift(n);
    const Matrix G = toeplitz_generator(c);
    const Matrix one{1, 1, false, {1.0}, {}};

    std::printf("ldlgs demo: the symmetric indefinite Toeplitz matrix t(k) = 2^-k + 4*[k = %d],\n"
                "            from its generator with p = q = 1 and F = down-shift\n", n / 2);
    const Call call = run_ldl_gs({F, G, one, one}, Threads{});
    if (call.raised) {
        std::fputs(call.message.c_str(), stderr);
        return raised_status;
    }

    std::vector<double> T = dense_toeplitz(t);
    const DenseLdlt dense = dense_ldlt(T, n, o.dense_threads);
    T = std::vector<double>();
    const std::optional<double> r = scaled_residual(F, G, 1, 1, call.L, call.d);

    long positive = 0;
    for (double s : call.d.re) positive += s > 0;
    std::printf("n          %d\n", n);
    std::printf("p, q       1, 1\n");
    std::printf("steps      %d\n", call.L.cols);
    std::printf("inertia    %ld positive, %ld negative\n", positive, static_cast<long>(call.d.re.size()) - positive);
    std::printf("ldl_gs     %.3g s  (the engine's call)\n", call.seconds);
    print_dense(dense);
    if (r)
        std::printf("residual   %.3g  (estimate of ||L*diag(d)*L^H - R||_F / (n*||R||_F*eps) from 4 "
                    "random probes)\n", *r);
    return r && *r < small_residual ? success : raised_status;
}

} // namespace ldlgs
