// The superfast path's transforms: the header-only template by default, FFTW3 as a build option.
#include "fft.hpp"

#ifdef QUORVEL_FFTW
#include <fftw3.h>
#include <mutex>
#else
#include <kissfft.hh>
#endif

namespace quorvel::superfast {

// min { x = 2^a 3^b 5^c : x >= len, a >= 1 }
std::size_t fft_length(std::size_t len) {
    std::size_t best = 2;
    while (best < len)
        best *= 2;
    // 2^a 3^b 5^c: at most log2(len)^2 candidates
    for (std::size_t p5 = 1; p5 < best; p5 *= 5)
        for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
            std::size_t x = 2 * p35;
            while (x < len)
                x *= 2;
            if (x < best)
                best = x;
        }
    return best;
}

#ifdef QUORVEL_FFTW
namespace {
// the planner is shared by the process: one plan made at a time
std::mutex planner_lock;
} // namespace

struct fft_plans::plan {
    std::size_t N;
    bool inverse;
    fftw_plan p;
    plan(std::size_t n, bool inv) : N(n), inverse(inv) {
        cvec a(n), b(n);
        std::lock_guard<std::mutex> hold(planner_lock);
        p = fftw_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftw_complex *>(a.data()),
                             reinterpret_cast<fftw_complex *>(b.data()),
                             inv ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    }
    ~plan() {
        std::lock_guard<std::mutex> hold(planner_lock);
        fftw_destroy_plan(p);
    }
    void run(const cpx *in, cpx *out) const {
        fftw_execute_dft(p, reinterpret_cast<fftw_complex *>(const_cast<cpx *>(in)),
                         reinterpret_cast<fftw_complex *>(out));
    }
};
#else
struct fft_plans::plan {
    std::size_t N;
    bool inverse;
    kissfft<double> k;
    plan(std::size_t n, bool inv) : N(n), inverse(inv), k(n, inv) {}
    void run(const cpx *in, cpx *out) const { k.transform(in, out); }
};
#endif

fft_plans::fft_plans() = default;
fft_plans::~fft_plans() = default;

// the plan of length N and direction, made on first use
fft_plans::plan &fft_plans::get(std::size_t N, bool inverse) {
    for (auto &p : plans_)
        if (p->N == N && p->inverse == inverse)
            return *p;
    plans_.push_back(std::make_unique<plan>(N, inverse));
    return *plans_.back();
}

// buffer `which` of at least N values
cpx *fft_plans::scratch(int which, std::size_t N) {
    if (scratch_[which].size() < N)
        scratch_[which].resize(N);
    return scratch_[which].data();
}

// no plans and no buffers held
void fft_plans::release() {
    plans_.clear();
    scratch_[0] = scratch_[1] = cvec();
}

void fft_plans::forward(const cpx *in, cpx *out, std::size_t N) { get(N, false).run(in, out); }
#ifdef QUORVEL_FFTW
void fft_plans::inverse(cpx *in, cpx *out, std::size_t N) { get(N, true).run(in, out); }
#else
// conj(DFT(conj(x))): the forward plan's twiddles serve both directions (they are the plans'
// memory, N values each); x is conjugated where it lies
void fft_plans::inverse(cpx *in, cpx *out, std::size_t N) {
    for (std::size_t i = 0; i < N; ++i)
        in[i] = std::conj(in[i]);
    get(N, false).run(in, out);
    for (std::size_t i = 0; i < N; ++i)
        out[i] = std::conj(out[i]);
}
#endif

} // namespace quorvel::superfast
