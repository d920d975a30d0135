// The division floor: vector divisions back to back, eight independent chains so that the
// divider's throughput, not its latency, sets the pace.  Without reassociation (the project's
// flags) the compiler keeps every division.
#include "division_floor.hpp"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

typedef double lanes8 __attribute__((vector_size(64)));
typedef double lanes4 __attribute__((vector_size(32)));

constexpr int chains = 8;

// `vectors` divisions of V spread over the chains; the quotients are kept so that none is dropped
template <class V> inline __attribute__((always_inline)) double divide(std::uint64_t vectors) {
    const V zero = {};
    V q[chains], d = zero + 1.0000001;
    for (int c = 0; c < chains; ++c) q[c] = zero + (1.0 + c);
    for (std::uint64_t k = 0; k < vectors; k += chains)
        for (int c = 0; c < chains; ++c) q[c] = q[c] / d; // each quotient the next one's input
    double sum = 0.0;
    for (int c = 0; c < chains; ++c) sum += q[c][0];
    return sum;
}

__attribute__((target("avx512f"))) double divide8(std::uint64_t vectors) {
    return divide<lanes8>(vectors);
}
__attribute__((target("avx2"))) double divide4(std::uint64_t vectors) {
    return divide<lanes4>(vectors);
}

} // namespace

double division_floor(std::uint64_t divisions, int reps) {
    __builtin_cpu_init();
    const bool wide = __builtin_cpu_supports("avx512f");
    const std::uint64_t vectors = (divisions + (wide ? 7 : 3)) / (wide ? 8 : 4);
    double best = 1e30;
    volatile double sink = 0.0;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        sink = sink + (wide ? divide8(vectors) : divide4(vectors));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace bench
