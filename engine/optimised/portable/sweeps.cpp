// The real p = q = 1 sweeps in the compiler's generic vectors of 4 doubles (and of 8, not
// chosen), which it maps onto whatever vector registers the processor has.
#if !defined(__x86_64__)
#include "pair_step.hpp"
#include "real_kind.hpp"

namespace quorvel {

void sweep8(const pair_sweep &S, bool rx, bool ry, bool rotate, bool stream) {
    sweep_lanes<lanes8>(S, rx, ry, rotate, stream);
}

void sweep4(const pair_sweep &S, bool rx, bool ry, bool rotate, bool stream) {
    sweep_lanes<lanes4>(S, rx, ry, rotate, stream);
}

double shift8(const shift_sweep &S, bool rx, bool ry, bool rotate, bool stream) {
    return shift_lanes<lanes8>(S, rx, ry, rotate, stream);
}

double shift4(const shift_sweep &S, bool rx, bool ry, bool rotate, bool stream) {
    return shift_lanes<lanes4>(S, rx, ry, rotate, stream);
}

vector_unit the_vector_unit() { return vector_unit::four; }

} // namespace quorvel
#endif
