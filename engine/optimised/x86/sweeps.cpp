// The real p = q = 1 sweeps built for AVX-512 and for AVX2, and the choice of the unit when the
// library first needs it.
#if defined(__x86_64__)
#include "pair_step.hpp"
#include "real_kind.hpp"

namespace quorvel {

// Compiled for AVX-512F whatever the build's baseline, so it may run only where the_vector_unit()
// gives eight; elsewhere its instructions fault.
__attribute__((target("avx512f"))) void sweep8(const pair_sweep &S, bool rx, bool ry, bool rotate,
                                               bool stream) {
    sweep_lanes<lanes8>(S, rx, ry, rotate, stream);
}

__attribute__((target("avx2"))) void sweep4(const pair_sweep &S, bool rx, bool ry, bool rotate,
                                            bool stream) {
    sweep_lanes<lanes4>(S, rx, ry, rotate, stream);
}

__attribute__((target("avx512f"))) double shift8(const shift_sweep &S, bool rx, bool ry,
                                                 bool rotate, bool stream) {
    return shift_lanes<lanes8>(S, rx, ry, rotate, stream);
}

__attribute__((target("avx2"))) double shift4(const shift_sweep &S, bool rx, bool ry, bool rotate,
                                              bool stream) {
    return shift_lanes<lanes4>(S, rx, ry, rotate, stream);
}

// The processor is asked once, on the first call, and concurrent first callers wait for that
// answer; later calls, such as those from put_lines, just read it.
vector_unit the_vector_unit() {
    static const vector_unit unit = [] {
        __builtin_cpu_init();
        // Widest first: a processor with AVX-512F also reports AVX2, so the reverse order would
        // never give eight. One with AVX but not AVX2 gets none.
        return __builtin_cpu_supports("avx512f") ? vector_unit::eight
               : __builtin_cpu_supports("avx2")  ? vector_unit::four
                                                 : vector_unit::none;
    }();
    return unit;
}

} // namespace quorvel
#endif
