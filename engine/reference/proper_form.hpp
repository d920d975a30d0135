// The shape of a proper-form reduction, shared by both number kinds: reflect the positive part of
// row i onto its first column, the negative part onto its last, then one OD rotation of columns
// 0 and p+q-1.  Each kind supplies its own part reflection and rotation, so no rounding is shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::reference {

using builder_fn = void (*)(double *, std::uint32_t);
using od_real_fn = void (*)(double *, double *, double, double, std::uint32_t);
using od_cplx_fn = void (*)(double *, double *, double *, double *, std::uint32_t);

// G(i..n-1, :) <- G(i..n-1, :) * Theta with Theta = H_pos * H_neg * (OD rotation)
template <class Kind, class Od>
void proper_form(double *G, std::uint32_t p, std::uint32_t q, std::uint32_t n, std::uint32_t i,
                 double *v, Od od) {
    Kind::reflect_part(G, n, i, 0, p, v, Kind::householder_first);
    Kind::reflect_part(G, n, i, p, q, v, Kind::householder_last);
    const std::size_t last = static_cast<std::size_t>(p) + q - 1;
    // One column: the reflection has already left row i in proper form, and the rotation would
    // get the same column twice.
    if (last == 0) return;
    Kind::rotate(G, n, i, last, od);
}

} // namespace quorvel::reference
